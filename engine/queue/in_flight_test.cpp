#include <gtest/gtest.h>

#include "engine/queue/in_flight.hpp"
#include "engine/test_support/engine_fixture.hpp"

// The cases name only the fields they are about; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace corvane::engine {
namespace {

struct InFlight : EngineFixture, ::testing::Test {
    void insert(const std::string& id, const std::string& wire, const std::string& state,
                std::int64_t age_ms, std::optional<std::int64_t> completed_age = std::nullopt,
                std::optional<std::string> ack = std::nullopt, bool reviewed = false,
                std::optional<std::string> est = std::nullopt) {
        auto now = clock->now_ms();
        auto db = engine->db.lock();
        ASSERT_TRUE(db->run("INSERT INTO commands (id, source, wire, state, created_at, completed_at, ack, "
                            "reviewed_at, in_flight_est) VALUES (?1, 's', ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                            id, wire, state, now - age_ms,
                            completed_age ? std::optional<std::int64_t>(now - *completed_age) : std::nullopt,
                            ack, reviewed ? std::optional<std::int64_t>(now) : std::nullopt, est));
    }
    std::vector<std::string> ids() {
        auto r = in_flight_orders(*engine);
        EXPECT_TRUE(r);
        std::vector<std::string> out;
        for (const auto& o : *r) out.push_back(o.id);
        return out;
    }
};

TEST_F(InFlight, WhichOrdersAreStillOnTheirWay) {
    InFlight& f = *this;
    const std::int64_t min = 60'000;
    f.insert("placed_old", "BUY|EURUSD|0.1|100|0|1|c", "placed", 120 * min);
    f.insert("queued_old", "BUY|EURUSD|0.1|100|0|1|c", "queued", 31 * min);
    f.insert("queued", "SELL|EURUSD|0.2", "queued", min);
    f.insert("done4", "BUY|EURUSD|0.1|100|0|1|c", "done", 10 * min, 4 * min);
    f.insert("done6", "BUY|EURUSD|0.1|100|0|1|c", "done", 10 * min, 6 * min);
    f.insert("unknown_reviewed", "BUY|EURUSD|0.1|100|0|1|c", "unknown", min, std::nullopt, std::nullopt, true);
    f.insert("modify", "MODIFY|1|2|-1", "queued", min);
    f.insert("no_lots", "BUY|EURUSD|0|100|0|1|c", "queued", min);
    f.insert("acked", "BUY|EURUSD|0.1|100|0|1|c", "done", 2 * min, min, "OK|TICKET|77|ACCOUNT|123");
    f.insert("refused", "BUY|EURUSD|0.1|100|0|1|c", "unknown", 2 * min, std::nullopt, "ERR|ORDER|x|TICKET|77|ACCOUNT|123");
    EXPECT_EQ(f.ids(), (std::vector<std::string>{"placed_old", "done4", "acked",
                                                 "refused", "queued"}));
    auto all = *in_flight_orders(*f.engine);
    auto find = [&](const std::string& id) {
        return *std::find_if(all.begin(), all.end(), [&](const InFlightOrder& o) { return o.id == id; });
    };
    EXPECT_EQ(find("queued").sl_points, 0u);
    EXPECT_EQ(find("acked").ticket, 77);
    EXPECT_EQ(find("acked").account, "123");
    EXPECT_EQ(find("refused").ticket, std::nullopt);
    EXPECT_EQ(find("refused").account, "123");
    EXPECT_EQ(find("placed_old").kind, InFlightKind::Placed);

    // Seen in the book: left out; an in-memory estimate wins over the stored one.
    {
        std::lock_guard lk(f.engine->seen_in_book.mu);
        f.engine->seen_in_book.value.insert("placed_old");
        f.engine->seen_in_book.value.insert("gone");
    }
    store_estimate(*f.engine, "queued", Estimate{.account = "9", .risk = 5.0, .at_ms = f.clock->now_ms()});
    all = *in_flight_orders(*f.engine);
    EXPECT_EQ(all.size(), 4u);
    EXPECT_EQ(f.engine->seen_in_book.value, (std::set<std::string, std::less<>>{"placed_old"}));
    EXPECT_EQ(find("queued").risk, 5.0);
    EXPECT_EQ(find("queued").account, "9");
}

TEST(InFlightEstimate, StoredFormAndReading) {
    Estimate e{.account = "1", .risk = 2.5, .margin = std::nan(""), .base = "EUR", .at_ms = 9};
    EXPECT_EQ(estimate_json(e),
              R"({"v":1,"account":"1","risk":2.5,"margin":null,"notional":null,"base":"EUR","profit":"",)"
              R"("margin_ccy":"","calc":"","cap":null,"at_ms":9})");
    e.point = 0.01;
    auto back = read_estimate(estimate_json(e));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->point, 0.01);
    EXPECT_EQ(read_estimate(R"({"risk":1,"x":2})")->risk, 1.0);
    EXPECT_FALSE(read_estimate(R"({"risk":1,"risk":2})"));
    EXPECT_FALSE(read_estimate(R"({"risk":"a"})"));
    EXPECT_FALSE(read_estimate("[]"));
}

TEST(InFlightBook, MatchingMergeAndNote) {
    std::vector<InFlightOrder> orders(5);
    const char* sides[] = {"BUY", "SELL", "BUY", "SELL", "BUY"};
    const char* syms[] = {"EURUSD", "GBPUSD", "USDJPY", "EURUSD", "EURUSD"};
    const double lots[] = {0.1, 0.2, 1, 0.3, 0.4};
    for (int i = 0; i < 5; ++i) {
        orders[i].id = std::string(40, static_cast<char>('a' + i));
        orders[i].side = sides[i];
        orders[i].symbol = syms[i];
        orders[i].lots = lots[i];
    }
    orders[1].ticket = 42;
    std::vector<FieldMap> rows = {{{"TYPE", "BUY"}, {"COMMENT", "qz-" + std::string(28, 'a')}},
                                  {{"TYPE", "SELL"}, {"TICKET", "42"}},
                                  {{"TYPE", "BUY_LIMIT"}, {"COMMENT", "qz-" + std::string(28, 'c')}},
                                  {{"TYPE", "BUY"}, {"RSTAT", "PENDING"}, {"COMMENT", "qz-" + std::string(28, 'd')}}};
    auto book = book_positions(rows);
    EXPECT_EQ(book.size(), 2u);
    std::size_t cursor = 0;
    EXPECT_EQ(next_in_book(orders, cursor, book), orders[0].id);
    EXPECT_EQ(next_in_book(orders, cursor, book), orders[1].id);
    EXPECT_EQ(next_in_book(orders, cursor, book), std::nullopt);

    TerminalSnapshot snap;
    snap.account = "1";
    snap.symbol = "eurusd";
    snap.margin = 100;
    snap.ask = 1.1;
    snap.spec = SymbolSpec{.point = 0.00001, .tick_size = 0.00001, .tick_value = 1, .margin_per_lot = 1000};
    SnapshotRow listed;
    listed.is_market = true;
    listed.ticket = 42;
    snap.rows.push_back(listed);
    orders[4].account = "2";  // another account: never counted
    orders[3].sl_points = 100;
    orders[3].kind = InFlightKind::Done;
    auto merged = merge_inflight_orders(snap, orders, std::nullopt);
    ASSERT_EQ(merged.counted.size(), 3u);  // a (EURUSD), c (USDJPY), d (EURUSD, done); b is listed
    ASSERT_EQ(merged.snapshot.rows.size(), 4u);
    EXPECT_EQ(merged.snapshot.rows[1].ticket, std::nullopt);  // placeholders -1, -2, -3
    EXPECT_NEAR(*merged.snapshot.rows[3].risk, 0.3 * 100, 1e-9);
    EXPECT_EQ(merged.snapshot.margin, std::nullopt);  // USDJPY's margin is unknown
    EXPECT_EQ(inflight_note(merged.counted),
              " (counting 3 order(s) sent moments ago that MetaTrader hasn't listed yet: BUY 0.1 EURUSD, "
              "BUY 1 USDJPY, SELL 0.3 EURUSD)");
    EXPECT_EQ(inflight_note(orders),
              " (counting 5 order(s) sent moments ago that MetaTrader hasn't listed yet: BUY 0.1 EURUSD, "
              "SELL 0.2 GBPUSD, BUY 1 USDJPY and 2 more)");
}

TEST(OrderLog, NewestCommandsFirst) {
    EngineFixture f;
    {
        auto db = f.engine->db.lock();
        ASSERT_TRUE(db->exec("INSERT INTO commands (id, source, wire, state, created_at) VALUES "
                             "('a', 's', 'w', 'done', 1), ('b', 's', 'w', 'done', 2), ('c', 's', 'w', 'done', 2)"));
    }
    auto rows = load_recent_commands(*f.engine, 2);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].id, "c");
    EXPECT_EQ((*rows)[1].id, "b");
    EXPECT_TRUE(load_recent_commands(*f.engine, 0)->empty());
}

}  // namespace
}  // namespace corvane::engine

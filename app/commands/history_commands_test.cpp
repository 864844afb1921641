#include "app/commands/history_commands.hpp"

#include <gtest/gtest.h>

#include "agents/backtest/package/lab_fixture.hpp"
#include "agents/market/bars.hpp"
#include "agents/market/store.hpp"
#include "agents/records/test_db.hpp"

namespace corvane::commands {
namespace {

constexpr std::int64_t kNow = 1'800'000'000'000;

class HistoryDelete : public records::testing::HistoryDbTest {
protected:
    backtest::PriceSet prices = backtest::testing::generated_prices(50);
    void store(std::string_view symbol) {
        auto n = market::store_bars(shared(), symbol, "H1", 5, "MetaTrader", prices.bars, 1000);
        ASSERT_TRUE(n) << n.error().message;
    }
    std::string log_rows() {
        auto g = shared().lock();
        auto v = g->query_text("SELECT group_concat(symbol || ' ' || tf || ' ' || source || ' ' || received || ' ' || "
                               "deleted || ' ' || COALESCE(from_t, 'null') || ' ' || COALESCE(to_t, 'null'), '; ') "
                               "FROM bar_ingest_log WHERE deleted > 0");
        return v && *v ? **v : "";
    }
};

TEST_F(HistoryDelete, RemovesExactlyThatSeriesAndLogsIt) {
    store("EURUSD");
    store("eurusd");
    ASSERT_TRUE(delete_history_series(shared(), "eurusd", "H1", kNow));
    EXPECT_EQ(num("SELECT COUNT(*) FROM bars WHERE symbol = 'EURUSD'"), 50);
    EXPECT_EQ(num("SELECT COUNT(*) FROM bars WHERE symbol = 'eurusd'"), 0);
    EXPECT_EQ(num("SELECT COUNT(*) FROM bar_series"), 1);
    const auto first = *market::parse_mt_time(prices.bars.front().time);
    const auto last = *market::parse_mt_time(prices.bars.back().time);
    EXPECT_EQ(log_rows(), fmt::format("eurusd H1  0 50 {} {}", first, last));
    EXPECT_EQ(num(fmt::format("SELECT COUNT(*) FROM bar_ingest_log WHERE at_ms = {}", kNow)), 1);

    // A series without bars: nothing to log, nothing fails.
    ASSERT_TRUE(delete_history_series(shared(), "GBPUSD", "H1", kNow));
    EXPECT_EQ(num("SELECT COUNT(*) FROM bar_ingest_log WHERE deleted > 0 OR symbol = 'GBPUSD'"), 1);
}

TEST_F(HistoryDelete, MarksAStoredPackageOnThoseBarsChanged) {
    store("EURUSD");
    {
        auto g = shared().lock();
        ASSERT_TRUE(g->run("INSERT INTO backtests (id, created_at, name, symbol, tf, config, summary, result) VALUES "
                           "(7, 0, 'run', 'EURUSD', 'H1', '{}', '{}', '{}')"));
        const auto h = backtest::testing::header_for(prices, "H1", "backtest", 1'700'000'000'000);
        const auto payload = backtest::testing::payload_of(backtest::write_package_header(h),
                                                           backtest::write_package_prices(prices, "H1"));
        ASSERT_TRUE(backtest::testing::insert_stored_package(g.db(), "backtest", 7, h, payload));
    }
    ASSERT_TRUE(delete_history_series(shared(), "EURUSD", "H1", kNow));
    auto g = shared().lock();
    auto v = g->query_text("SELECT state || '|' || missing FROM package_data_checks WHERE owner_id = 7");
    ASSERT_TRUE(v && *v);
    EXPECT_EQ(**v, "changed|50");
}

TEST_F(HistoryDelete, AFailedLogLeavesTheBars) {
    store("EURUSD");
    run("CREATE TRIGGER no_log BEFORE INSERT ON bar_ingest_log BEGIN SELECT RAISE(ABORT, 'log refused'); END");
    auto r = delete_history_series(shared(), "EURUSD", "H1", kNow);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("log refused"), std::string::npos) << r.error().message;
    EXPECT_EQ(num("SELECT COUNT(*) FROM bars"), 50);
    EXPECT_EQ(num("SELECT COUNT(*) FROM bar_series"), 1);

    // The series row refusing to go takes the log row and the bars' deletion back with it.
    run("DROP TRIGGER no_log");
    run("CREATE TRIGGER keep_series BEFORE DELETE ON bar_series BEGIN SELECT RAISE(ABORT, 'kept'); END");
    ASSERT_FALSE(delete_history_series(shared(), "EURUSD", "H1", kNow));
    EXPECT_EQ(num("SELECT COUNT(*) FROM bars"), 50);
    EXPECT_EQ(num("SELECT COUNT(*) FROM bar_ingest_log WHERE deleted > 0"), 0);
}

}  // namespace
}  // namespace corvane::commands

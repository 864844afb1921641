#include "agents/statement/mt5/positions.hpp"

#include <gtest/gtest.h>

namespace corvane::statement {
namespace {

constexpr std::int64_t kT0 = 1709546400000;  // 2024.03.04 10:00:00

DealRow deal(std::int64_t number, int minute, std::string type, std::string direction, double volume,
             std::optional<std::int64_t> position = std::nullopt, std::string symbol = "EURUSD", std::int64_t order = 0) {
    DealRow d;
    d.deal = number;
    d.time_ms = kT0 + minute * 60'000;
    d.type = std::move(type);
    d.direction = std::move(direction);
    d.symbol = std::move(symbol);
    d.volume = volume;
    d.price = 1.1 + number / 1000.0;
    d.order = order ? order : number;
    d.position = position;
    d.location = "Deals, row " + std::to_string(number);
    return d;
}

std::vector<std::string> messages(const GroupedDeals& g) {
    std::vector<std::string> out;
    for (const auto& o : g.outcomes) out.push_back(o.location + ": " + o.message);
    return out;
}

TEST(Mt5Positions, OpenAndFullClose) {
    auto in = deal(1, 0, "buy", "in", 1.0, 10);
    in.commission = -7;
    in.fee = -1;
    in.comment = "entry";
    auto out = deal(2, 5, "sell", "out", 1.0, 10);
    out.commission = -7;
    out.profit = 12.345;
    GroupedDeals g = parse_mt5_deals({in, out}, false, {});
    ASSERT_EQ(g.trades.size(), 1u);
    const auto& t = g.trades[0];
    EXPECT_EQ(t.key, 10);
    EXPECT_EQ(t.position_id, 10);
    EXPECT_EQ(t.deal_id, 2);
    EXPECT_EQ(t.side, "BUY");
    EXPECT_EQ(t.pos_state, "closed");
    EXPECT_TRUE(t.notes.empty());
    EXPECT_DOUBLE_EQ(t.open_price, in.price);
    EXPECT_DOUBLE_EQ(t.commission, -14);
    EXPECT_DOUBLE_EQ(t.fee, -1);
    EXPECT_DOUBLE_EQ(t.profit, 12.35);
    EXPECT_EQ(t.comment, "entry");
    EXPECT_EQ(t.open_ms, kT0);
    EXPECT_EQ(g.open_count, 0u);
}

TEST(Mt5Positions, PartialClosesCarryTheirShare) {
    auto in = deal(1, 0, "buy", "in", 1.0, 10);
    in.commission = -10;
    in.fee = -2;
    GroupedDeals g = parse_mt5_deals({in, deal(2, 1, "sell", "out", 0.4, 10), deal(3, 2, "sell", "out", 0.6, 10)},
                                     false, {});
    ASSERT_EQ(g.trades.size(), 2u);
    EXPECT_EQ(g.trades[0].key, 2);
    EXPECT_EQ(g.trades[0].notes, std::vector<std::string>{"a partial close of position #10"});
    EXPECT_DOUBLE_EQ(g.trades[0].commission, -4);
    EXPECT_DOUBLE_EQ(g.trades[0].fee, -0.8);
    EXPECT_DOUBLE_EQ(g.trades[0].lots, 0.4);
    EXPECT_EQ(g.trades[1].key, 10);
    EXPECT_TRUE(g.trades[1].notes.empty());
    EXPECT_EQ(g.trades[0].pos_state, "closed");
    EXPECT_EQ(g.trades[1].pos_state, "closed");

    GroupedDeals still_open = parse_mt5_deals({in, deal(2, 1, "sell", "out", 0.4, 10)}, false, {});
    ASSERT_EQ(still_open.trades.size(), 1u);
    EXPECT_EQ(still_open.trades[0].key, 2);
    EXPECT_EQ(still_open.trades[0].pos_state, "open");
    EXPECT_EQ(still_open.open_count, 1u);

    // Two opening deals: the first price stays, the volumes add up.
    GroupedDeals two = parse_mt5_deals(
        {deal(1, 0, "buy", "in", 0.5, 10), deal(2, 1, "buy", "in", 0.5, 10), deal(3, 2, "sell", "out", 1.0, 10)}, false,
        {});
    ASSERT_EQ(two.trades.size(), 1u);
    EXPECT_DOUBLE_EQ(two.trades[0].open_price, deal(1, 0, "buy", "in", 0.5).price);
    EXPECT_EQ(two.trades[0].pos_state, "closed");
}

TEST(Mt5Positions, DealsThatCannotBePlaced) {
    struct Case {
        std::string name;
        std::vector<DealRow> deals;
        bool netting;
        std::vector<std::string> outcomes;
        std::size_t trades;
    };
    std::vector<Case> cases = {
        {"before the statement", {deal(5, 0, "sell", "out", 1, 99)}, false,
         {"Deals, row 5: deal #5 closes position #99, whose opening deal is before the statement starts"}, 0},
        {"no volume", {deal(5, 0, "buy", "", 0)}, false, {"Deals, row 5: deal #5: no volume"}, 0},
        {"no direction", {deal(5, 0, "buy", "", 1)}, false, {"Deals, row 5: deal #5: a buy deal with no direction"}, 0},
        {"not opened", {deal(5, 0, "sell", "out", 1)}, false,
         {"Deals, row 5: deal #5 closes a buy position on EURUSD that the statement doesn't open (its opening deal is "
          "probably before the statement starts)"},
         0},
        {"reversal",
         {deal(1, 0, "buy", "in", 1, 10), deal(2, 1, "sell", "inout", 2, 10), deal(3, 2, "buy", "out", 1, 10)}, true,
         {"Deals, row 2: deal #2 reverses position #10 (in/out, a netting account): the journal can't represent a "
          "reversal, so this position is left out",
          "Deals, row 3: deal #2 reverses position #10 (in/out, a netting account): the journal can't represent a "
          "reversal, so this position is left out"},
         0},
        {"over-close", {deal(1, 0, "buy", "in", 1, 10), deal(2, 1, "sell", "out", 1.2, 10)}, false,
         {"Deals, row 2: position #10 is closed by more volume than it opened"}, 0},
        {"same side", {deal(1, 0, "sell", "in", 1, 10), deal(2, 1, "sell", "out", 1, 10)}, false,
         {"Deals, row 2: deal #2 closes position #10 on the same side it opened"}, 0},
        {"two sides", {deal(1, 0, "buy", "in", 1, 10), deal(2, 1, "sell", "in", 1, 10), deal(3, 2, "sell", "out", 1, 10)},
         false, {"Deals, row 3: position #10 has entries on both sides or symbols, which the journal can't represent"}, 0},
        {"no order", {deal(1, 0, "buy", "in", 1, std::nullopt, "EURUSD", -1)}, false,
         {"Deals, row 1: deal #1: neither its order nor its position is given, so it can't be tied to a position"}, 0},
    };
    cases[8].deals[0].order = 0;
    for (const auto& c : cases) {
        GroupedDeals g = parse_mt5_deals(c.deals, c.netting, {});
        EXPECT_EQ(messages(g), c.outcomes) << c.name;
        EXPECT_EQ(g.trades.size(), c.trades) << c.name;
    }
}

TEST(Mt5Positions, HedgingWithoutPositionNumbers) {
    // Two open buys on EURUSD (positions by order 1 and 2), one sell out of 0.5 lots at minute 10.
    std::vector<DealRow> deals = {deal(1, 0, "buy", "in", 0.5), deal(2, 1, "buy", "in", 0.5),
                                  deal(3, 10, "sell", "out", 0.5), deal(4, 20, "sell", "out", 0.5)};
    PositionsTable table;
    table[2] = PositionsRow{kT0 + 10 * 60'000, true, 0.5, 1.0, 1.2, 3.0};
    GroupedDeals tied = parse_mt5_deals(deals, false, table);
    ASSERT_EQ(tied.trades.size(), 2u) << testing::PrintToString(messages(tied));
    EXPECT_EQ(tied.trades[0].position_id, 2);
    EXPECT_EQ(tied.trades[0].notes,
              std::vector<std::string>{
                  "tied to position #2 by the Positions table (the report doesn't link deals to positions)"});
    EXPECT_DOUBLE_EQ(tied.trades[0].sl, 1.0);
    EXPECT_DOUBLE_EQ(tied.trades[0].tp, 1.2);
    EXPECT_EQ(tied.trades[1].position_id, 1);  // the only candidate left

    // No row ties the first close; the Positions row of position 1 ties the second close to it, so that
    // close carries the position's left-out reason.
    PositionsTable later;
    later[1] = PositionsRow{kT0 + 20 * 60'000, true, 0.5, std::nullopt, std::nullopt, 3.0};
    GroupedDeals untied = parse_mt5_deals(deals, false, later);
    EXPECT_TRUE(untied.trades.empty());
    const std::string reason =
        "a closing deal on EURUSD couldn't be tied to this position or another (#1, #2), so its records aren't certain";
    EXPECT_EQ(messages(untied),
              (std::vector<std::string>{"Deals, row 3: deal #3 closes one of the open buy positions on EURUSD (#1, #2) "
                                        "and the report doesn't say which",
                                        "Deals, row 4: " + reason}));

    // Netting: the first-opened position takes the close, without a note.
    GroupedDeals netting = parse_mt5_deals({deal(1, 0, "buy", "in", 0.5), deal(2, 1, "buy", "in", 0.5),
                                            deal(3, 10, "sell", "out", 1.0)},
                                           true, {});
    ASSERT_EQ(netting.trades.size(), 1u);
    EXPECT_EQ(netting.trades[0].position_id, 1);
    EXPECT_TRUE(netting.trades[0].notes.empty());
}

TEST(Mt5Positions, KeyClashAndOrder) {
    // Position 20's partial close is deal 30, and position 30 closes earlier: the partial is dropped.
    std::vector<DealRow> deals = {deal(20, 0, "buy", "in", 1, 20), deal(30, 1, "buy", "in", 1, 30),
                                  deal(31, 2, "sell", "out", 1, 30), deal(30, 3, "sell", "out", 0.5, 20)};
    deals[3].location = "Deals, row 99";
    GroupedDeals g = parse_mt5_deals(deals, false, {});
    ASSERT_EQ(g.trades.size(), 1u);
    EXPECT_EQ(g.trades[0].key, 30);
    EXPECT_EQ(g.trades[0].deal_id, 31);
    EXPECT_EQ(messages(g), std::vector<std::string>{"Deals, row 99: its key #30 is also another record's (a deal "
                                                    "number equal to a position number); left out rather than merged"});

    // Same time: ascending deal number decides.
    GroupedDeals same_time =
        parse_mt5_deals({deal(9, 0, "sell", "out", 1, 5), deal(5, 0, "buy", "in", 1, 5)}, false, {});
    EXPECT_EQ(same_time.trades.size(), 1u);
}

}  // namespace
}  // namespace corvane::statement

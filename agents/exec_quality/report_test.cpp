#include "agents/exec_quality/report.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agents/records/test_db.hpp"

namespace corvane::exec_quality {
namespace {

using Names = std::map<std::int64_t, std::pair<std::string, std::string>>;

TradeExecution row(std::int64_t account, std::string symbol, double net, double costs, double gross) {
    TradeExecution t;
    t.account_id = account;
    t.account_label = "Account " + std::to_string(account);
    t.symbol = std::move(symbol);
    t.net = net;
    t.costs = costs;
    t.gross = gross;
    t.exit_kind = "other";
    t.source = "manual";
    t.order_type = "outside";
    t.strategy_key = "not_recorded";
    t.strategy_label = "Not recorded";
    return t;
}

std::vector<const TradeExecution*> refs(const std::vector<TradeExecution>& rows) {
    std::vector<const TradeExecution*> out;
    for (const auto& r : rows) out.push_back(&r);
    return out;
}

TEST(TradeGroupStats, CurrenciesMoneyAndMeans) {
    const Names names{{7, {"Main", "usd"}}, {8, {"Second", "EUR"}}, {9, {"Nameless", " "}}};
    // One currency: sums in cents, cost share from the rounded figures.
    std::vector<TradeExecution> one{row(7, "EURUSD", 10, 2.5, 12.5), row(7, "EURUSD", -5, 1.0, -4)};
    one[0].spread_cost = 1.5;
    one[0].spread_source = "measured";
    one[0].entry_spread = 1.23;
    one[1].entry_spread = 9.0;
    one[1].spread_source = "estimated";
    one[0].exit_kind = "stop";
    one[0].stop_slip = 1.0;
    one[0].exit_slip = 1.0;
    one[0].exit_slip_money = 0.5;
    one[1].exit_kind = "close";
    auto g = trade_group_stats("all", "All", refs(one), names);
    EXPECT_EQ(g.currency, "USD");
    EXPECT_EQ(g.net, 5.0);
    EXPECT_EQ(g.costs, 3.5);
    EXPECT_EQ(g.gross, 8.5);
    EXPECT_EQ(g.spread, 1.5);
    EXPECT_EQ(g.slippage, 0.0);
    EXPECT_EQ(g.cost_share_pct, 41.2);
    EXPECT_EQ(g.sample, "too_few");
    EXPECT_EQ(g.avg_entry_spread_points, 1.2);  // measured ones only
    EXPECT_EQ(g.spread_measured, 1u);
    EXPECT_EQ(g.spread_estimated, 1u);
    EXPECT_EQ(g.stop_exits, 1u);
    EXPECT_EQ(g.avg_exit_slip_points, 1.0);
    ASSERT_EQ(g.exits.size(), 2u);
    EXPECT_EQ(g.exits[0], (ExitGroup{"stop", "Stop loss", 1, 1, 1.0, 0.5, "adverse_only"}));
    EXPECT_EQ(g.exits[1], (ExitGroup{"close", "Closed by the app", 1, 0, std::nullopt, std::nullopt, "none"}));

    // Two currencies: no money at all; two symbols: no exit averages, counts stay.
    std::vector<TradeExecution> two{row(7, "EURUSD", 10, 1, 11), row(8, "GBPUSD", 10, 1, 11)};
    two[0].exit_slip = 2.0;
    two[0].exit_kind = "close";
    g = trade_group_stats("all", "All", refs(two), names);
    EXPECT_EQ(g.currency, "");
    EXPECT_FALSE(g.net.has_value());
    EXPECT_FALSE(g.cost_share_pct.has_value());
    EXPECT_EQ(g.exit_slip_measured, 1u);
    EXPECT_FALSE(g.avg_exit_slip_points.has_value());
    EXPECT_FALSE(g.exits[0].avg_points.has_value());
    EXPECT_EQ(g.exits[0].sides, "both");

    // An account of unknown currency: money summed, currency empty. All money missing: no share.
    std::vector<TradeExecution> unknown{row(9, "EURUSD", 10, 1, 11)};
    unknown[0].money_missing = true;
    g = trade_group_stats("all", "All", refs(unknown), names);
    EXPECT_EQ(g.currency, "");
    EXPECT_EQ(g.net, 10.0);
    EXPECT_FALSE(g.cost_share_pct.has_value());
    EXPECT_EQ(exec_headline(g, 1), "Costs took 1.00 of 11.00 you made before costs (?%), over 1 closed record. Too few "
                                   "to judge: treat it as an example, not a pattern.");

    // No rows.
    g = trade_group_stats("all", "All", {}, names);
    EXPECT_EQ(g.trades, 0u);
    EXPECT_EQ(g.sample, "too_few");
    EXPECT_FALSE(g.net.has_value());
    EXPECT_TRUE(g.exits.empty());
}

TEST(ExecHeadline, Cases) {
    TradeGroup t;
    t.sample = "small";
    EXPECT_EQ(exec_headline(t, 0), "No closed trades match these filters.");
    EXPECT_EQ(exec_headline(t, 7), "These 7 closed records are in more than one currency, so money isn't added up: "
                                   "group by account to see each one's costs. A small sample: it can change a lot "
                                   "with more trades.");
    t.gross = 200;
    t.costs = 25;
    t.cost_share_pct = 12.5;
    t.currency = "USD";
    t.sample = "ok";
    EXPECT_EQ(exec_headline(t, 30), "Costs took 25.00 USD of 200.00 USD you made before costs (12%), over 30 closed "
                                    "records.");
    t.gross = -3;
    EXPECT_EQ(exec_headline(t, 30), "Before costs these 30 closed records made -3.00 USD; costs added 25.00 USD to "
                                    "that. There was no edge before costs for them to take a share of.");
}

TEST(OrderGroupStats, CountsRatesAndLatency) {
    auto order = [](std::string outcome, std::string state = "done", std::optional<std::int64_t> latency = {}) {
        OrderRow o;
        o.outcome = std::move(outcome);
        o.state = std::move(state);
        o.latency_ms = latency;
        o.order_type = "market";
        return o;
    };
    std::vector<OrderRow> rows{order("filled", "done", 40), order("filled", "done", 10), order("requote", "rejected", 30),
                               order("late", "rejected_late", 20), order("blocked", "blocked"),
                               order("never_sent", "expired")};
    rows[0].fill_state = "partial";
    rows[1].fill_state = "reported";
    std::vector<const OrderRow*> r;
    for (const auto& o : rows) r.push_back(&o);
    auto g = order_group_stats("all", "All", r);
    EXPECT_EQ(g.orders, 6u);
    EXPECT_EQ(g.sent, 4u);
    EXPECT_EQ(g.sample, "too_few");
    EXPECT_EQ(g.rejected, 2u);  // the requote and the late rejection
    EXPECT_EQ(g.requotes, 1u);
    EXPECT_EQ(g.reject_rate_pct, 50.0);
    EXPECT_EQ(g.latency_n, 4u);
    EXPECT_EQ(g.latency_median_ms, 20);
    EXPECT_EQ(g.latency_p90_ms, 40);
    EXPECT_EQ(g.fill_known, 1u);
    EXPECT_EQ(g.partial, 1u);
    EXPECT_EQ(g.partial_rate_pct, 100.0);
    EXPECT_EQ(g.late_or_unknown, 1u);
    EXPECT_EQ(g.blocked, 1u);
    EXPECT_EQ(g.never_sent, 1u);
    rows.push_back(order("filled"));
    r.push_back(&rows.back());
    EXPECT_EQ(order_group_stats("all", "All", r).sample, "small");
    auto empty = order_group_stats("all", "All", {});
    EXPECT_FALSE(empty.reject_rate_pct.has_value());
    EXPECT_FALSE(empty.latency_median_ms.has_value());
}

class ReportDb : public records::testing::HistoryDbTest {};

TEST_F(ReportDb, BreakdownGroupsNotesAndJson) {
    run("INSERT INTO trading_accounts (id, platform, server, login, currency, name, origin, created_ms) VALUES "
        "(7, 'MT5', 'Demo', '70', 'USD', 'Main', 'bridge', 1), (8, 'MT5', 'Live', '80', 'EUR', 'Euro', 'bridge', 2)");
    ExecQualityRows rows;
    rows.trades = {row(7, "GBPUSD", 1, 0, 1), row(8, "EURUSD", 1, 0, 1), row(8, "EURUSD", 1, 0, 1)};
    rows.trades[1].session = "London";
    rows.notes = {"loader note"};
    OrderRow o;
    o.command_id = "c";
    o.outcome = "filled";
    o.state = "done";
    o.order_type = "modify";
    o.session = "Asia";
    o.source_key = "phone";
    o.strategy_key = "not_recorded";
    o.account_label = "Not recorded";
    rows.orders = {o};
    rows.from_ms = 5;
    trade_filter::TradeFilterContext clock;
    auto r = exec_quality_breakdown(shared(), {"All trades"}, clock, rows, 0);
    EXPECT_EQ(r.trades, 3u);
    EXPECT_FALSE(r.total.gross.has_value());
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_EQ(r.notes[0], "Mixed currencies: these trades are in EUR and USD, so money figures (net result, profit "
                          "factor, expectancy, averages, drawdown, balance and percentages) aren't added up: nothing "
                          "is converted. Choose one account in \"Viewing\" to see them; counts, win rate and R are "
                          "shown.");
    EXPECT_EQ(r.notes[1], "loader note");
    ASSERT_EQ(r.groups.at("account").size(), 2u);
    EXPECT_EQ(r.groups.at("account")[0].key, "8");  // the larger group first
    EXPECT_EQ(r.groups.at("account")[0].net, 2.0);
    EXPECT_EQ(r.groups.at("account")[0].currency, "EUR");
    EXPECT_EQ(r.groups.at("symbol")[0].label, "EURUSD");
    EXPECT_EQ(r.groups.at("session")[0].key, "unknown");
    EXPECT_EQ(r.groups.at("session")[0].label, "Session unknown (broker clock not measured)");
    EXPECT_EQ(r.order_groups.at("symbol")[0].key, "none");
    EXPECT_EQ(r.order_groups.at("source")[0].label, "Your phone");
    EXPECT_EQ(r.order_groups.at("order_type")[0].label, "Stop / target change");

    auto j = nlohmann::ordered_json::parse(exec_quality_report_json(r));
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"trades", "total", "groups", "orders_total", "order_groups",
                                              "orders_truncated", "headline", "drift", "drift_unmeasured", "notes",
                                              "order_notes", "filter_text", "scope", "from_ms", "to_ms"}));
    std::vector<std::string> dims;
    for (auto it = j["groups"].begin(); it != j["groups"].end(); ++it) dims.push_back(it.key());
    EXPECT_EQ(dims, (std::vector<std::string>{"account", "order_type", "session", "source", "strategy", "symbol"}));
    EXPECT_TRUE(j["total"]["net"].is_null());
    EXPECT_EQ(j["from_ms"], 5);
    EXPECT_TRUE(j["to_ms"].is_null());
    EXPECT_EQ(j["scope"]["all"], true);

    // Empty rows: every dimension present with an empty list.
    auto empty = exec_quality_breakdown(shared(), {}, clock, {}, 0);
    EXPECT_EQ(empty.headline, "No closed trades match these filters.");
    EXPECT_TRUE(empty.groups.at("strategy").empty());
    EXPECT_TRUE(empty.order_groups.at("account").empty());
    EXPECT_TRUE(empty.notes.empty());
}

}  // namespace
}  // namespace corvane::exec_quality

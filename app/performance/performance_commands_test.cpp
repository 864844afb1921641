// The performance and execution-quality commands through the dispatcher's frame on a real
// history.db, without an engine (MetaTrader not connected); exports into a temporary home folder.
#include "app/performance/performance_commands.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/performance/exec_quality_commands.hpp"
#include "app/test_support/command_db.hpp"
#include "app/test_support/process.hpp"
#include "core/time/time.hpp"
#include "platform/opener/opener.hpp"
#include "platform/paths/paths.hpp"

namespace corvane::performance_app {
namespace {

namespace fs = std::filesystem;
constexpr std::int64_t kNow = 1741100000000;  // 2025-03-04 14:53:20 UTC

class PerformanceCommands : public test_support::CommandDbTest {
protected:
    void SetUp() override {
        CommandDbTest::SetUp();
        set_local_zone("UTC");
        opener::set_record_only(true);
        home = dir_ / "home";
        paths::set_home_resolver([this] { return std::optional<fs::path>(home); });
        PerformanceCommandsContext c;
        c.figures.history_db = db;
        c.figures.trading_account = [] { return std::string(); };
        c.figures.now_ms = [this] { return now; };
        c.data_dir = dir_;
        register_performance_commands(dispatcher, c);
        register_exec_quality_commands(dispatcher, c);
        run(R"sql(
INSERT INTO trading_accounts (id, platform, server, login, currency, origin, created_ms, offset_s, name, info) VALUES
  (7, 'MT5', 'Demo', '70', 'USD', 'bridge', 10, 7200, 'Main',
   '{"account":"70","broker":"Example","server":"Demo","currency":"USD","balance":1000,"seen_ms":1741000000000}'),
  (9, 'MT5', 'Demo', '90', 'EUR', 'bridge', 20, 7200, 'Second', NULL);
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, profit,
  swap, commission, open_ms, close_ms, source, seen_ms, status) VALUES
  (1, 7, 'mt5_close', 101, 'EURUSD', 'BUY', 0.1, 1.1, 1.102, 1.099, 10, 0, -1, 1740996000000, 1740999600000, 'app', 5, 'active'),
  (2, 7, 'mt5_close', 102, '=CMD', 'SELL', 0.2, 1.1, 1.105, 0, -5, 0, 0, 1741017600000, 1741021200000, '', 5, 'active'),
  (3, 9, 'mt5_close', 103, 'GBPUSD', 'BUY', 1, 1.3, 1.31, 0, 20, 0, 0, 1741046400000, 1741053600000, 'app', 5, 'active');
)sql");
    }
    void TearDown() override {
        paths::set_home_resolver({});
        set_local_zone("");
        CommandDbTest::TearDown();
    }
    std::int64_t now = kNow;
    fs::path home;
};

TEST_F(PerformanceCommands, StatisticsAnswerEveryKeyInOrderWithTheBalanceNote) {
    const std::string answer = call("performance_stats", {{"filter", {{"symbols", {"EURUSD"}}}}});
    ASSERT_TRUE(answer.starts_with(R"({"from_ms":null,"to_ms":null,"currency":"USD","trades":1,)")) << answer;
    EXPECT_TRUE(answer.ends_with(R"(,"account_known":false})")) << answer.substr(answer.size() - 200);
    const Json stats = call_json("performance_stats", {{"filter", Json::object()}});
    EXPECT_EQ(stats.size(), 53u);
    EXPECT_EQ(stats["trades"], 3);
    EXPECT_TRUE(stats["mixed_currency"].get<bool>());
    bool noted = false;
    for (const auto& n : stats["notes"])
        noted = noted || n.get<std::string>().find("today's balance is the one last seen (3 Mar 2025 11:06), as "
                                                   "MetaTrader isn't connected to it now.") != std::string::npos;
    EXPECT_TRUE(noted) << stats["notes"].dump();
    EXPECT_EQ(stats["points"][0]["playbook"], nullptr);
    EXPECT_EQ(stats["points"][0]["attribution"], "not_recorded");

    const auto none = call_json("performance_stats", {{"filter", {{"symbols", {"XAUUSD"}}}}});
    EXPECT_EQ(none["trades"], 0);
    EXPECT_TRUE(none["best"].is_null());
    EXPECT_TRUE(none["points"].empty());

    const std::string pre = "!invalid args `filter` for command `performance_stats`: ";
    EXPECT_EQ(call("performance_stats"), pre + "command performance_stats missing required key filter");
    EXPECT_EQ(call("performance_stats", {{"filter", {{"period", nullptr}}}}),
              pre + "invalid type: null, expected a string");
    EXPECT_EQ(call("performance_stats", {{"filter", {{"period", "7x"}}}}), "!unknown period 7x");
}

TEST_F(PerformanceCommands, ExportWritesThePageAndTheTradesWithTheChosenColumns) {
    const Json filter = {{"symbols", {"EURUSD", "=CMD"}}};
    const auto answer =
        call_json("performance_export", {{"filter", filter}, {"options", {{"title", "Q1 Review: EURUSD & GBPUSD"}}}});
    const fs::path html = answer["html_path"].get<std::string>();
    EXPECT_EQ(html, home / "Downloads" / "q1-review-eurusd-gbpusd-performance-2025-03-04.html");
    EXPECT_EQ(answer["trades"], 2);
    EXPECT_TRUE(fs::exists(html));
    EXPECT_EQ(opener::recorded_reveals().back(), html.string());
    const std::string hidden = test_support::read_file(answer["csv_path"].get<std::string>());
    EXPECT_TRUE(hidden.starts_with("open_time,close_time,symbol,side,placed_by,open_price,close_price,hours,r,"
                                   "return_pct,playbook,playbook_version,compliance,account,strategy_name,"
                                   "strategy_kind,strategy_version,attribution\n"))
        << hidden;
    EXPECT_NE(hidden.find(",'=CMD,SELL,"), std::string::npos) << hidden;
    EXPECT_EQ(hidden.find("Main"), std::string::npos);  // accounts hidden: the private label only

    const auto shown = call_json("performance_export", {{"filter", filter}, {"options", {"", true, true}}});
    EXPECT_EQ(shown["html_path"], (home / "Downloads" / "trading-performance-2025-03-04.html").string());
    const std::string csv = test_support::read_file(shown["csv_path"].get<std::string>());
    EXPECT_TRUE(csv.starts_with("ticket,open_time,close_time,symbol,side,placed_by,open_price,close_price,hours,r,"
                                "return_pct,lots,net,playbook,"))
        << csv;
    EXPECT_NE(csv.find("\n101,2025-03-03 10:00,2025-03-03 11:00,EURUSD,BUY,"), std::string::npos) << csv;
    // Two currencies: no money columns even when asked.
    const auto mixed = call_json("performance_export", {{"filter", Json::object()}, {"options", {"mixed", true, true}}});
    EXPECT_EQ(test_support::read_file(mixed["csv_path"].get<std::string>()).find(",lots,net,"), std::string::npos);

    EXPECT_EQ(call("performance_export", {{"filter", {{"symbols", {"XAUUSD"}}}}, {"options", Json::object()}}),
              "!there are no closed trades in this period and filter to report on");
    EXPECT_EQ(call("performance_export", {{"filter", filter}, {"options", {"a", true, true, false}}}),
              "!invalid args `options` for command `performance_export`: invalid length 4, expected struct "
              "ReportOptions with 3 elements");
    fs::create_directories(home / "Downloads" / "blocked-performance-2025-03-04-trades.csv");
    EXPECT_EQ(call("performance_export", {{"filter", filter}, {"options", {{"title", "blocked"}}}}),
              "!could not write " + (home / "Downloads" / "blocked-performance-2025-03-04-trades.csv").string() +
                  ": Is a directory (os error 21)");
    EXPECT_TRUE(fs::exists(home / "Downloads" / "blocked-performance-2025-03-04.html"));
}

TEST_F(PerformanceCommands, TheExportDateIsTheLocalDateOfOneClockReading) {
    now = 1741132799000;  // 2025-03-04 23:59:59 UTC, already 5 March east of the date line
    set_local_zone("Pacific/Kiritimati");
    const auto answer = call_json("performance_export", {{"filter", Json::object()}, {"options", {{"title", "day"}}}});
    EXPECT_EQ(answer["html_path"], (home / "Downloads" / "day-performance-2025-03-05.html").string());
    EXPECT_NE(test_support::read_file(answer["html_path"].get<std::string>()).find("5 Mar 2025"), std::string::npos);
}

TEST_F(PerformanceCommands, ExecutionQualityWithoutAnEngineMeasuresTheTradesAndExportsThem) {
    const auto view = call_json("exec_quality", {{"filter", {{"outcomes", {"win"}}, {"date_field", "open"}}}});
    const std::vector<std::string> keys{"trades", "total", "groups", "orders_total", "order_groups", "orders_truncated",
                                        "headline", "drift", "drift_unmeasured", "notes", "order_notes",
                                        "filter_text", "scope", "from_ms", "to_ms"};
    EXPECT_EQ(view.size(), keys.size());
    for (const auto& k : keys) EXPECT_TRUE(view.contains(k)) << k;
    EXPECT_EQ(view["trades"], 2);
    EXPECT_EQ(view["orders_truncated"], false);
    ASSERT_FALSE(view["order_notes"].empty());
    EXPECT_EQ(view["order_notes"][0],
              "Orders use the date, symbol, side, source, session, account and strategy conditions; these apply to "
              "closed trades only: outcome and net result, open date (orders use the time they were sent).");
    bool exit_note = false;
    for (const auto& n : view["notes"]) exit_note = exit_note || n.get<std::string>().starts_with("Exit slippage is measured on 0 of 2 exits:");
    EXPECT_TRUE(exit_note) << view["notes"].dump();

    const auto files = call_json("exec_quality_export", {{"filter", Json::object()}});
    EXPECT_EQ(files["trades_path"], (home / "Downloads" / "execution-quality-2025-03-04-trades.csv").string());
    EXPECT_EQ(files["trades"], 3);
    EXPECT_EQ(files["orders"], 0);
    const std::string trades = test_support::read_file(files["trades_path"].get<std::string>());
    EXPECT_TRUE(trades.starts_with("trade_id,account,ticket,symbol,side,lots,open_time,close_time,session,strategy,"));
    EXPECT_NE(trades.find("\n1,"), std::string::npos);
    EXPECT_LT(trades.find("\n1,"), trades.find("\n3,"));
    EXPECT_NE(trades.find(",'=CMD,SELL,0.2,"), std::string::npos) << trades;
    EXPECT_TRUE(test_support::read_file(files["orders_path"].get<std::string>())
                    .starts_with("command_id,sent_utc,order_source,order_type,symbol,side,account,session_utc,"));
    EXPECT_EQ(call("exec_quality_export", {{"filter", {{"symbols", {"XAUUSD"}}}}}),
              "!there are no closed trades or orders in this period and filter to export");
}

}  // namespace
}  // namespace corvane::performance_app

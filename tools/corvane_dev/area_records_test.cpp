#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/backtest_model/fingerprint.hpp"
#include "agents/records_db/open.hpp"
#include "core/sqlite/sqlite.hpp"
#include "tools/fixtures/journal_fixture.hpp"
#include "tools/corvane_dev/dev.hpp"
#include "tools/corvane_dev/dev_testing.hpp"

namespace corvane::dev {
namespace {

namespace fs = std::filesystem;

std::string fixture(const std::string& name) {
    return std::string(CORVANE_TESTDATA_DIR) + "/agents/backtest_model/testdata/" + name;
}

std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(CorvaneDevRecords, StrategyConfigInBothKeyOrdersAndItsRefusals) {
    const std::string text = R"({"symbol":"EURUSD","signals":[{"id":"rsi","params":{"period":14}}],"threshold":1})";
    auto compact = run({"records", "strategy-config", "read"}, text);
    ASSERT_EQ(compact.status, kOk) << compact.err;
    auto value = run({"records", "strategy-config", "value", "-"}, text);
    ASSERT_EQ(value.status, kOk);
    EXPECT_TRUE(compact.out.starts_with(R"({"name":"Custom strategy","symbol":"EURUSD","timeframe":"H1",)")) << compact.out;
    EXPECT_TRUE(value.out.starts_with(R"({"combine":"score","costs":{)")) << value.out;
    // Each form read back gives the same compact text.
    EXPECT_EQ(run({"records", "strategy-config", "read"}, compact.out).out, compact.out);
    EXPECT_EQ(run({"records", "strategy-config", "read"}, value.out).out, compact.out);

    auto refused = run({"records", "strategy-config", "read"}, R"({"signals":[{"weight":2}]})");
    EXPECT_EQ(refused.status, kRefused);
    EXPECT_EQ(refused.err, "missing field `id` at line 1 column 24\n");
    auto twice = run({"records", "strategy-config", "read"}, R"({"exits":{"tp_r":1,"tp_r":2}})");
    EXPECT_EQ(twice.status, kRefused);
    EXPECT_EQ(twice.err, "duplicate field `tp_r` at line 1 column 25\n");
    EXPECT_EQ(run({"records", "strategy-config", "read"}, R"({"exits":[]} [])").err,
              "trailing characters at line 1 column 14\n");
    EXPECT_EQ(run({"records", "strategy-config", "read"}, R"({"costs":7})").err,
              "invalid type: integer `7`, expected struct Costs at line 1 column 10\n");
}

TEST(CorvaneDevRecords, FingerprintsAndDifferences) {
    auto dir = fs::temp_directory_path() / "corvane-dev-records-test";
    fs::create_directories(dir);
    std::ofstream(dir / "a.json") << R"({"name":"a","exits":{"sl_atr":1.5},"signals":[{"id":"x"}]})";
    std::ofstream(dir / "b.json") << R"({"name":"b","exits":{"sl_atr":2},"signals":[{"id":"x"},{"id":"y"}]})";
    std::ofstream(dir / "c.json") << R"({"name":"c","timeframe":"h1 ","signals":[{"id":"x"}],"costs":{"spread_points":1}})";
    std::ofstream(dir / "bad.txt") << "not json";
    auto fp = [&](const char* f) { return run({"records", "strategy-config", "fingerprint", (dir / f).string()}); };
    EXPECT_EQ(fp("a.json").out, fp("c.json").out);
    EXPECT_NE(fp("a.json").out, fp("b.json").out);
    EXPECT_EQ(fp("a.json").out.size(), 65u);
    auto bad = fp("bad.txt");
    EXPECT_EQ(bad.status, kOk);
    EXPECT_EQ(bad.out, backtest_model::behaviour_fingerprint(Json(nullptr)) + "\n");
    EXPECT_EQ(run({"records", "strategy-config", "diff", (dir / "a.json").string(), (dir / "b.json").string()}).out,
              "exits.sl_atr, signals (count)\n");
    EXPECT_EQ(run({"records", "strategy-config", "diff", (dir / "a.json").string(), (dir / "c.json").string()}).out, "\n");
    EXPECT_EQ(run({"records", "strategy-config", "diff", (dir / "a.json").string()}).status, kUsage);
    EXPECT_EQ(run({"records", "strategy-config", "read", (dir / "missing.json").string()}).status, kRefused);
    fs::remove_all(dir);
}

TEST(CorvaneDevRecords, BacktestResultCheckAndSummary) {
    auto current = run({"records", "backtest-result", "check", fixture("result_current.json")});
    EXPECT_EQ(current.status, kOk) << current.err;
    EXPECT_EQ(current.out, read(fixture("result_current.json")) + "\n");

    auto legacy = run({"records", "backtest-result", "check", fixture("result_legacy.json")});
    EXPECT_EQ(legacy.status, kOk) << legacy.err;
    EXPECT_TRUE(legacy.out.ends_with(R"("overfit":null,"sim_version":0,"data_hash":null})"
                                     "\n"));

    auto unreadable = run({"records", "backtest-result", "check", fixture("result_unreadable.json")});
    EXPECT_EQ(unreadable.status, kRefused);
    EXPECT_EQ(unreadable.err, "missing field `verdict` at line 17 column 1\n");

    // A float written as null where it was not finite: the reader's sentence and the path.
    auto dir = fs::temp_directory_path() / "corvane-dev-result-test";
    fs::create_directories(dir);
    std::string text = read(fixture("result_current.json"));
    text.replace(text.find(R"("sortino":0.0)"), 13, R"("sortino":null)");
    std::ofstream(dir / "nan.json") << text;
    auto nan = run({"records", "backtest-result", "check", (dir / "nan.json").string()});
    EXPECT_EQ(nan.status, kRefused);
    EXPECT_TRUE(nan.err.starts_with("invalid type: null, expected f64 at line 1 column ")) << nan.err;
    EXPECT_TRUE(nan.err.ends_with("\nstats.sortino isn't a finite number (written as null)\n")) << nan.err;
    fs::remove_all(dir);

    auto summary = run({"records", "backtest-result", "summary", fixture("result_current.json")});
    EXPECT_EQ(summary.status, kOk);
    EXPECT_TRUE(summary.out.starts_with(R"({"oos":{"expectancy_r":-1.05,)")) << summary.out;
    EXPECT_TRUE(summary.out.ends_with(R"("verdict":"Inconclusive: too few trades to tell."})"
                                      "\n"));
}

// A data folder with two accounts and two trades whose R comes from a recorded first stop (1) and
// from the trade's own stop (2).
fs::path report_folder(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto db = records::open_history_db(dir / "history.db");
    EXPECT_TRUE(db) << db.error().message;
    auto done = db->exec(R"sql(
INSERT INTO trading_accounts (id, platform, server, login, currency, origin, created_ms) VALUES
  (7, 'MT5', 'Demo', '70', 'USD', 'bridge', 10), (9, 'MT4', 'Live', '90', 'USD', 'bridge', 20);
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, profit,
  swap, commission, open_ms, close_ms, source, seen_ms, status) VALUES
  (1, 7, 'mt5_close', 1, 'EURUSD', 'BUY', 1, 1.1, 1.11, 0, 10, -1, -0.5, 1000, 2000, 'app', 5, 'active'),
  (2, 9, 'mt5_close', 2, 'GBPUSD', 'SELL', 1, 1.3, 1.29, 1.305, -4, 0, 0, 1100, 1500, '', 5, 'active'),
  (3, 9, 'mt5_close', 3, 'GBPUSD', 'SELL', 1, 1.3, 1.29, 1.305, -4, 0, 0, 1100, 1600, '', 5, 'withdrawn');
INSERT INTO managed_trades (ticket, initial_sl, initial_risk, first_seen_ms, account_id) VALUES (1, 1.095, 0, 0, 7);
)sql");
    EXPECT_TRUE(done) << done.error().message;
    return dir;
}

TEST(CorvaneDevRecords, TradesScopeAndBalancesOverADataFolder) {
    const fs::path dir = report_folder("dev_records_reports");
    const std::string d = dir.string();
    const auto before = read((dir / "history.db").string());

    auto all = run({"records", "trades", "--data", d});
    ASSERT_EQ(all.status, 0) << all.err;
    // Oldest close first, withdrawn left out; 1's R from the first stop 1.095, 2's from its own stop.
    EXPECT_EQ(all.out,
              "[{\"id\":2,\"account_id\":9,\"ext_kind\":\"mt5_close\",\"ticket\":2,\"symbol\":\"GBPUSD\","
              "\"side\":\"SELL\",\"lots\":1.0,\"open_price\":1.3,\"close_price\":1.29,\"sl\":1.305,\"tp\":0.0,"
              "\"profit\":-4.0,\"swap\":0.0,\"commission\":0.0,\"open_ms\":1100,\"close_ms\":1500,\"magic\":0,"
              "\"comment\":\"\",\"source\":\"\",\"seen_ms\":5,\"r\":2.0,\"origin\":\"manual\"},"
              "{\"id\":1,\"account_id\":7,\"ext_kind\":\"mt5_close\",\"ticket\":1,\"symbol\":\"EURUSD\","
              "\"side\":\"BUY\",\"lots\":1.0,\"open_price\":1.1,\"close_price\":1.11,\"sl\":0.0,\"tp\":0.0,"
              "\"profit\":10.0,\"swap\":-1.0,\"commission\":-0.5,\"open_ms\":1000,\"close_ms\":2000,\"magic\":0,"
              "\"comment\":\"\",\"source\":\"app\",\"seen_ms\":5,\"r\":2.0,\"origin\":\"app\"}]\n");
    auto one = run({"records", "trades", "--data", d, "--accounts", "7"});
    auto parsed = nlohmann::json::parse(one.out);
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0]["id"], 1);

    auto scope = run({"records", "scope", "--data", d, "--accounts", "7"});
    ASSERT_EQ(scope.status, 0) << scope.err;
    auto s = nlohmann::json::parse(scope.out);
    EXPECT_EQ(s["all"], false);
    EXPECT_EQ(s["label"], "MT5 70 \u00b7 Demo");
    ASSERT_EQ(s["accounts"].size(), 1u);
    EXPECT_EQ(s["accounts"][0]["currency"], "USD");
    EXPECT_EQ(nlohmann::json::parse(run({"records", "scope", "--data", d}).out)["all"], true);

    auto bal = run({"records", "balances", "--data", d, "--now", "5000", "--accounts", "7,9"});
    ASSERT_EQ(bal.status, 0) << bal.err;
    auto b = nlohmann::json::parse(bal.out);
    EXPECT_EQ(b["currency"], "USD");
    EXPECT_EQ(b["now_ms"], 5000);
    ASSERT_TRUE(b["accounts"].is_object());
    EXPECT_TRUE(b["accounts"].contains("7") && b["accounts"].contains("9")) << bal.out;

    auto html = run({"records", "html", "--data", d, "--now", "5000", "--title", "Q <1>", "--generated", "today",
                     "--filter-text", "EURUSD & co"});
    ASSERT_EQ(html.status, 0) << html.err;
    EXPECT_TRUE(html.out.starts_with("<!doctype html>")) << html.out.substr(0, 80);
    EXPECT_NE(html.out.find("Q &lt;1&gt;"), std::string::npos);
    EXPECT_EQ(html.out.find("<script"), std::string::npos);

    // Read-only: the database file is unchanged.
    EXPECT_EQ(read((dir / "history.db").string()), before);
    fs::remove_all(dir);
}

TEST(CorvaneDevRecords, ReportArgumentsAndFoldersRefused) {
    const fs::path dir = report_folder("dev_records_refusals");
    const std::string d = dir.string();
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"records", "trades"},
             {"records", "trades", "--data"},
             {"records", "trades", "--data", d, "--accounts", "7,x"},
             {"records", "trades", "--data", d, "--accounts", ""},
             {"records", "trades", "--data", d, "--now", "1"},
             {"records", "scope", "--data", d, "--data", d},
             {"records", "balances", "--data", d},
             {"records", "balances", "--data", d, "--now", "12a"},
             {"records", "html", "--data", d, "--now", "1", "--title", "T"},
             {"records", "stats", "--data", d},
             {"records", "stats", "--data", d, "--now", "1", "--title", "T"},
         }) {
        auto r = run(args);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
        EXPECT_TRUE(r.err.starts_with("usage: ")) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    // Another schema version is refused, never upgraded.
    const fs::path old = dir / "old";
    fs::create_directories(old);
    {
        auto db = sql::Db::open((old / "history.db").string());
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec("PRAGMA user_version = 3"));
    }
    auto refused = run({"records", "trades", "--data", old.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("schema version 3"), std::string::npos) << refused.err;
    EXPECT_EQ(run({"records", "scope", "--data", (dir / "none").string()}).status, 1);
    fs::remove_all(dir);
}

std::string golden(const std::string& name) {
    return read(std::string(CORVANE_TESTDATA_DIR) + "/tools/corvane_dev/testdata/records/" + name);
}

// A data folder seeded with testdata/records/accounts.sql: every account kind, statements (one
// undone, one without a closing balance), cash flows (a credit, one from an undone import, one
// without an import) and trades on both sides of a statement's end.
fs::path accounts_folder() {
    const fs::path dir = fs::temp_directory_path() / ("dev_records_accounts_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto db = records::open_history_db(dir / "history.db");
    EXPECT_TRUE(db) << db.error().message;
    auto done = db->exec(golden("accounts.sql"));
    EXPECT_TRUE(done) << done.error().message;
    return dir;
}

TEST(CorvaneDevRecords, ScopeBalancesAndStatsEqualGoldens) {
    const fs::path dir = accounts_folder();
    const std::string d = dir.string();
    struct Case {
        std::vector<std::string> args;
        const char* golden;
    };
    for (const auto& c : std::vector<Case>{
             {{"scope"}, "scope_all.json"},
             {{"scope", "--accounts", "7"}, "scope_one.json"},
             {{"scope", "--accounts", "10,7,10,99"}, "scope_several.json"},
             {{"scope", "--accounts", "1"}, "scope_legacy.json"},
             {{"balances", "--now", "9000"}, "balances_all.json"},
             {{"balances", "--now", "9000", "--accounts", "7"}, "balances_one.json"},
             {{"balances", "--now", "9000", "--accounts", "7,10"}, "balances_several.json"},
             {{"balances", "--now", "9000", "--accounts", "1"}, "balances_legacy.json"},
             {{"balances", "--now", "9000", "--accounts", "8"}, "balances_statement.json"},
             {{"stats", "--now", "9000", "--accounts", "7", "--from", "1", "--to", "2"}, "stats_empty_period.json"},
             {{"stats", "--now", "9000", "--accounts", "7"}, "stats_one_trade.json"},
         }) {
        std::vector<std::string> args{"records"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--data", d});
        auto r = run(args);
        EXPECT_EQ(r.status, 0) << c.golden << ": " << r.err;
        EXPECT_EQ(r.out, golden(c.golden)) << c.golden;
    }
    fs::remove_all(dir);
}

// The style sheet's declarations are the implementer's; the rest of the document is compared byte
// for byte with the hand-written golden, the style sheet standing as "@STYLE@".
std::string without_style(std::string doc) {
    const auto open = doc.find("<style>");
    const auto close = doc.find("</style>");
    if (open == std::string::npos || close == std::string::npos || close < open) return doc;
    return doc.replace(open + 7, close - open - 7, "@STYLE@");
}

TEST(CorvaneDevRecords, HtmlDocumentsEqualGoldens) {
    const fs::path dir = accounts_folder();
    const std::string d = dir.string();
    // No trades and no period; accounts hidden (filter line redacted), money hidden (note loses its amount).
    auto none = run({"records", "html", "--data", d, "--now", "9000", "--accounts", "9", "--title", "  Q <1> ",
                     "--generated", "18 Dec 2026", "--filter-text", "Symbol \"A&B\"", "--filter-text",
                     "MT5 90 \u00b7 Live"});
    ASSERT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(without_style(none.out), golden("html_no_trades.html"));
    fs::remove_all(dir);
}

// The generated journal history reads end to end: every active trade once, oldest first.
TEST(CorvaneDevRecords, GeneratedHistoryReads) {
    const fs::path dir = fs::temp_directory_path() / ("dev_records_fixture_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    ASSERT_TRUE(fixtures::write_journal_fixture_folder(dir, {.seed = 3, .trades = 60}));
    auto r = run({"records", "trades", "--data", dir.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    auto rows = nlohmann::json::parse(r.out);
    ASSERT_FALSE(rows.empty());
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_LE(rows[i - 1]["close_ms"].get<std::int64_t>(), rows[i]["close_ms"].get<std::int64_t>());
    EXPECT_EQ(run({"records", "html", "--data", dir.string(), "--now", "1800000000000", "--title", "T", "--generated",
                   "G", "--show-money", "--show-account"})
                  .status,
              0);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace corvane::dev

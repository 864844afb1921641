#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/records_db/open.hpp"
#include "engine/db/trading_db.hpp"
#include "tools/corvane_dev/dev.hpp"
#include "tools/corvane_dev/dev_testing.hpp"

namespace corvane::dev {
namespace {

namespace fs = std::filesystem;

// Monday 2024-01-01 09:30 UTC.
const std::string kAt = "1704101400000";

struct Folder {
    fs::path dir = fs::temp_directory_path() / ("dev_exec_" + std::to_string(::getpid()));
    Folder() {
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto db = records::open_history_db(dir / "history.db");
        EXPECT_TRUE(db.has_value());
        EXPECT_TRUE(db->exec("INSERT INTO trading_accounts (id, platform, server, login, currency, origin, created_ms) "
                             "VALUES (7, 'MT5', 'Demo', '555', 'USD', 'bridge', 1);"
                             "INSERT INTO bar_series (symbol, tf, digits, updated_at) VALUES ('EURUSD', 'H1', 4, 1);"
                             "INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, "
                             "open_price, close_price, profit, swap, open_ms, close_ms, seen_ms) VALUES (1, 7, "
                             "'mt5_close', 42, 'EURUSD', 'BUY', 0.1, 1.1000, 1.1010, 10, -0.3, 1704067200000, "
                             "1704240000000, 1)")
                        .has_value());
    }
    ~Folder() { fs::remove_all(dir); }
    std::string write(const std::string& name, const std::string& body) const {
        std::ofstream(dir / name) << body;
        return (dir / name).string();
    }
};

TEST(DevRecordsExec, WritesAndReadsOverADataFolder) {
    Folder f;
    const std::string d = f.dir.string();
    ASSERT_EQ(run({"records", "spread-sample", "--data", d, "--symbol", " eurusd", "--at", kAt, "--spread", "1"}).status, kOk);
    ASSERT_EQ(run({"records", "spread-sample", "--data", d, "--symbol", "EURUSD", "--at", kAt, "--spread", "3"}).status, kOk);
    EXPECT_EQ(run({"records", "spread-sample", "--data", d, "--symbol", "X"}).status, kUsage);
    EXPECT_EQ(run({"records", "spread-profile", "--data", d, "--symbol", "eurusd", "--now", kAt}).out,
              R"({"symbol":"EURUSD","samples":2,"typical":2.0,"worst_routine":2.0,"now":2.0,"by_hour":[)"
              R"({"hour_of_week":9,"n":2,"mean":2.0,"max":3.0}]})"
              "\n");

    const auto fill = f.write("fill.json", R"({"ticket":42,"at_ms":1704067200000,"symbol":"EURUSD","side":"BUY",)"
                                           R"("expected":1.1,"price":1.1002,"slip_points":2.0,"spread_points":1.2,"account_id":7})");
    auto stored = run({"records", "trade-fill", "--data", d, fill});
    ASSERT_EQ(stored.status, kOk) << stored.err;
    const auto bad = f.write("bad.json", R"({"ticket":43,"at_ms":1,"symbol":"X","side":"BUY","expected":1,"price":null,"slip_points":0})");
    auto refused = run({"records", "trade-fill", "--data", d, bad});
    EXPECT_EQ(refused.status, kRefused);
    EXPECT_EQ(refused.err, "The fill can't be recorded: its fill price (NaN) isn't a finite number.\n");
    EXPECT_EQ(run({"records", "fill-summary", "--data", d, "--since", "0"}).out,
              "\"1 order: average slippage 2.0 points against you (1 worse than the quote, 0 better, 0 exact). Worst: "
              "2.0 points on BUY EURUSD.\"\n");

    const auto check = f.write("check.json", R"({"at_ms":1704067100000,"ticket":42,"symbol":"EURUSD","side":"BUY",)"
                                             R"("items":[{"id":"a","rule":"stop","state":"no","detail":""}]})");
    ASSERT_EQ(run({"records", "pretrade-check", "--data", d, check}).status, kOk);
    auto keeping = nlohmann::json::parse(run({"records", "rule-keeping", "--data", d, "--since", "0"}).out);
    EXPECT_EQ(keeping["broken_trades"], 1);
    EXPECT_EQ(keeping["text"], "With every rule kept: 0 trades, +0.00. With a rule broken: 1 trade, +9.70. "
                               "Broken most: \"stop\" (1\u00d7, +9.70).");
    ASSERT_EQ(run({"records", "mood", "--data", d, "--at", kAt, "--mood", "calm"}).status, kOk);

    auto index = nlohmann::json::parse(run({"records", "exec-index", "--data", d}).out);
    EXPECT_EQ(index["fills_by_ticket"]["42"][0]["account_id"], 7);
    EXPECT_EQ(index["account_names"]["7"][1], "USD");
    EXPECT_TRUE(index["read_error"].is_null());

    auto measures = nlohmann::json::parse(run({"records", "exec-measures", "--data", d, "--now", kAt}).out);
    ASSERT_EQ(measures.size(), 1u);
    EXPECT_EQ(measures[0]["spread_source"], "measured");
    EXPECT_EQ(measures[0]["entry_slip"], 2.0);
    EXPECT_EQ(measures[0]["order_type"], "app_market");

    auto facts = nlohmann::json::parse(run({"records", "swap-facts", "--data", d, "--now", "1704240000001"}).out);
    ASSERT_EQ(facts.size(), 1u);
    EXPECT_EQ(facts[0]["charged_nights"], 2.0);  // Monday 00:00 to Wednesday 00:00
}

TEST(DevRecordsExec, OrderRowsOfAnEngineDatabase) {
    Folder f;
    {
        auto db = engine::open_trading_db(f.dir);
        ASSERT_TRUE(db.has_value());
        ASSERT_TRUE(db->exec("INSERT INTO commands (id, source, wire, state, created_at, dispatched_at, completed_at, "
                             "ack) VALUES ('a', 'manual', 'BUY|eurusd|0.1', 'rejected', 1704110400000, 1704110400010, "
                             "1704110400110, 'ERR|136|Off quotes|ACCOUNT|555'), ('b', 'rules', 'CLOSEPARTIAL|42|0.05', "
                             "'done', 1704110400500, 1704110400600, 1704110400700, 'OK|CLOSE|ACCOUNT|555')")
                        .has_value());
    }
    auto rows = run({"records", "order-rows", "--data", f.dir.string(), "--engine-db", (f.dir / "trading.db").string()});
    ASSERT_EQ(rows.status, kOk) << rows.err;
    auto j = nlohmann::json::parse(rows.out);
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0]["command_id"], "b");
    EXPECT_EQ(j[0]["order_type"], "partial_close");
    EXPECT_EQ(j[0]["latency_ms"], 100);
    EXPECT_EQ(j[0]["source_key"], "rules");
    EXPECT_EQ(j[1]["outcome"], "requote");
    EXPECT_EQ(j[1]["reason"], "Off quotes 136");
    EXPECT_EQ(j[1]["account_id"], 7);
    EXPECT_EQ(j[1]["session"], "London + New York");
    auto scoped = nlohmann::json::parse(run({"records", "order-rows", "--data", f.dir.string(), "--engine-db",
                                             (f.dir / "trading.db").string(), "--accounts", "9"})
                                            .out);
    EXPECT_TRUE(scoped.empty());
}


TEST(DevRecordsExec, DriftAndTheReportOverRows) {
    Folder f;
    const std::string d = f.dir.string();
    {
        auto db = records::open_history_db(f.dir / "history.db");
        ASSERT_TRUE(db.has_value());
        ASSERT_TRUE(db->exec("INSERT INTO rules (id, created_at, name, config, symbols, enabled) VALUES (1, 1, 'Tight', "
                             "'{\"costs\":{\"spread_points\":0.5,\"slippage_points\":0}}', '[]', 1);"
                             "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 5) "
                             "INSERT INTO trade_fills (ticket, at_ms, symbol, side, expected, price, slip_points, "
                             "spread_points) SELECT 100 + x, 1704067200000, 'EURUSD', 'BUY', 1, 1, 0, 2.0 FROM n")
                        .has_value());
    }
    auto drift = nlohmann::json::parse(run({"records", "cost-drift", "--data", d, "--now", kAt}).out);
    ASSERT_EQ(drift.size(), 1u);
    EXPECT_EQ(drift[0]["what"], "spread");
    EXPECT_EQ(drift[0]["name"], "Tight");
    EXPECT_EQ(drift[0]["higher"], true);
    EXPECT_EQ(nlohmann::json::parse(run({"records", "swap-drift", "--data", d, "--now", kAt}).out)["notes"][0],
              "EURUSD swap on longs: not measured; 1 of your 1 trade held overnight in the last 30 days could be turned "
              "into points (5 needed).");

    const auto measures = run({"records", "exec-measures", "--data", d, "--now", kAt}).out;
    const auto rows = f.write("rows.json", "{\"trades\":" + measures + ",\"orders\":[{\"command_id\":\"x\",\"outcome\":"
                                           "\"filled\",\"state\":\"done\",\"session\":\"Asia\",\"sent_ms\":5}],"
                                           "\"orders_truncated\":true}");
    auto report = run({"records", "exec-breakdown", "--data", d, "--now", kAt, rows});
    ASSERT_EQ(report.status, kOk) << report.err;
    auto j = nlohmann::json::parse(report.out);
    EXPECT_EQ(j["trades"], 1);
    EXPECT_EQ(j["total"]["currency"], "USD");
    EXPECT_EQ(j["orders_total"]["filled"], 1);
    EXPECT_EQ(j["drift"].size(), 1u);
    EXPECT_EQ(j["orders_truncated"], true);
    EXPECT_EQ(j["order_notes"][0], "Only the newest 20000 orders in this period are read: narrow the period to see older ones.");
    auto csv = run({"records", "order-journal", rows});
    ASSERT_EQ(csv.status, kOk) << csv.err;
    EXPECT_EQ(csv.out.substr(csv.out.find('\n') + 1), "x,1970-01-01 00:00:00,,,,,,Asia,,done,filled,,,,,\n");
}

}  // namespace
}  // namespace corvane::dev

// One MT4 book written by two sources: a started corvane syncs it from the simulated Expert Advisor
// over its bridge, then corvane-dev imports the same book rendered as an MT4 statement into that data
// folder. The statement meets the synced trades as the same trades, with no side conflicts.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <stdlib.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "core/time/time.hpp"
#include "platform/net/loopback_http.hpp"
#include "tools/corvane_dev/dev.hpp"
#include "tools/statement_fixtures/statement_fixtures.hpp"

namespace corvane::dev {
namespace {

using namespace corvane::test_support;
namespace fs = std::filesystem;

struct BookTrade {
    std::int64_t ticket;
    const char* side;
    double profit;
};
constexpr BookTrade kBook[] = {{40001, "BUY", 12.5}, {40002, "SELL", -4.25}, {40003, "BUY", 3}};

// The book as the simulated Expert Advisor's scenario names it.
Json scenario_book() {
    Json deals = Json::array();
    for (const auto& b : kBook)
        deals.push_back({{"ticket", b.ticket}, {"side", b.side}, {"symbol", "EURUSD"}, {"lots", 0.1},
                         {"open_price", 1.09}, {"close_price", 1.1}, {"profit", b.profit}, {"swap", -1},
                         {"commission", -0.5}, {"open_time", "2026.03.02 09:00:00"},
                         {"close_time", "2026.03.02 10:00:00"}, {"comment", "c"}});
    return {{"account", {{"server", "Four-Live"}, {"platform", "MT4"}, {"currency", "USD"}}},
            {"history", {{"hist2", false}, {"deals", deals}}}};
}

// The same book rendered by the fixture builder as an MT4 Detailed Statement.
std::string statement_of_book() {
    statement_fixtures::AccountModel m;
    m.login = "5012345";
    m.currency = "USD";
    const std::int64_t open = utc_ms(CivilTime{2026, 3, 2, 9, 0, 0});
    const std::int64_t close = utc_ms(CivilTime{2026, 3, 2, 10, 0, 0});
    for (const auto& b : kBook) {
        statement_fixtures::Mt4Row r;
        r.ticket = b.ticket;
        r.open_ms = open;
        r.type = std::string(b.side) == "BUY" ? "buy" : "sell";
        r.size = 0.1;
        r.item = "eurusd";
        r.price = 1.09;
        r.close_ms = close;
        r.close_price = 1.1;
        r.commission = -0.5;
        r.swap = -1;
        r.profit = b.profit;
        r.comment = "c";
        m.rows.push_back(r);
    }
    return statement_fixtures::render_mt4_html(m);
}

struct Outcome {
    int status;
    std::string out, err;
};

Outcome dev(std::vector<std::string> args) {
    std::istringstream in;
    std::ostringstream out, err;
    Dev d{in, out, err};
    const int status = dev_main(d, args);
    return {status, out.str(), err.str()};
}

TEST(StatementImportOverSync, Mt4BookSyncedThenImported) {
    const fs::path root = make_process_root("corvane-import-sync");
    const fs::path data = root / "data";
    pid_t app = spawn_process(corvane_args(data), process_env(root, {"CORVANE_TEST_CONTROL=1"}), {"/dev/null"},
                              {root / "app.err"});
    ASSERT_GT(app, 0);
    Gateway gw;
    ASSERT_NO_FATAL_FAILURE(wait_gateway(data, app, root / "app.err", gw));
    const std::string token = gw.token("main");
    auto post = [&](const std::string& path) {
        auto r = net::http_request(gw.port, "POST", path, {{"Authorization", "Bearer " + token}}, "{}");
        if (!r) return std::pair<int, Json>{0, Json()};
        return std::pair<int, Json>{r->status, parse_json(r->body).value_or(Json(r->body))};
    };
    Json st;
    ASSERT_TRUE(eventually([&] {
        st = post("/ipc/get_status").second;
        return st.is_object() && st.value("listen_port", 0) != 0;
    })) << read_file(root / "app.err");
    std::ofstream(root / "scenario.json") << to_json(scenario_book());
    const Json settings = parse_json(read_file(data / "settings.json")).value_or(Json());
    pid_t ea = spawn_process({CORVANE_SIM_EA_BIN, "--url",
                              "http://127.0.0.1:" + std::to_string(st["listen_port"].get<int>()), "--key",
                              settings["api_key"].get<std::string>(), "--login", "5012345", "--poll-ms", "20",
                              "--scenario", (root / "scenario.json").string()},
                             {"PATH=/usr/bin:/bin"}, {root / "ea.out"}, {root / "ea.err"});
    ASSERT_GT(ea, 0);
    ASSERT_TRUE(eventually([&] { return post("/ipc/get_status").second.value("ea_online", false); }))
        << read_file(root / "ea.err");
    auto [code, synced] = post("/test/journal-sync");
    ASSERT_EQ(code, 200) << synced;
    EXPECT_EQ(synced["added"].size(), 3u);
    // corvane holds the folder: the import tool, looking in the same runtime folder, refuses to touch it.
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    std::ofstream(root / "statement.htm") << statement_of_book();
    const std::string file = (root / "statement.htm").string();
    EXPECT_EQ(dev({"statement", "--data-dir", data.string(), "plan", file}).status, kRefused);
    kill_and_reap(ea);
    kill_and_reap(app);

    const std::string mapping = R"({"kind":"existing","account_id":2})";
    auto planned = dev({"statement", "--data-dir", data.string(), "plan", file, "--mapping", mapping});
    ASSERT_EQ(planned.status, kOk) << planned.err;
    const Json plan = parse_json(planned.out).value_or(Json());
    EXPECT_EQ(plan["proposal"]["status"], "login_only");
    EXPECT_EQ(plan["counts"]["new"], 0) << planned.out;
    for (const auto& row : plan["rows"]) {
        EXPECT_TRUE(row["status"] == "duplicate" || row["status"] == "enrich") << row;
        EXPECT_TRUE(row["diffs"].empty()) << row;
    }
    auto applied = dev({"statement", "--data-dir", data.string(), "apply", file, "--mapping", mapping, "--token",
                        plan["token"].get<std::string>()});
    ASSERT_EQ(applied.status, kOk) << applied.err;
    const Json result = parse_json(applied.out).value_or(Json());
    EXPECT_EQ(result["added"], 0);
    EXPECT_EQ(result["matched"], 3);
    EXPECT_EQ(result["reconciliation"], "agrees") << applied.out;
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
}  // namespace corvane::dev

// One MT4 book written by two sources, in both orders: a started corvane syncs it from the simulated
// Expert Advisor over its bridge, and corvane-dev imports the same book rendered as an MT4 statement
// into that data folder. They meet as the same trades, with no side conflicts.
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

// A started corvane with the simulated Expert Advisor holding the book on its bridge.
class BridgeRun {
public:
    explicit BridgeRun(const fs::path& root) : root_(root), data_(root / "data") {}
    ~BridgeRun() { stop(); }
    void start() {
        app_ = spawn_process(corvane_args(data_), process_env(root_, {"CORVANE_TEST_CONTROL=1"}), {"/dev/null"},
                             {root_ / "app.err"});
        ASSERT_GT(app_, 0);
        ASSERT_NO_FATAL_FAILURE(wait_gateway(data_, app_, root_ / "app.err", gw_));
        token_ = gw_.token("main");
        Json st;
        ASSERT_TRUE(eventually([&] {
            st = post("/ipc/get_status").second;
            return st.is_object() && st.value("listen_port", 0) != 0;
        })) << read_file(root_ / "app.err");
        std::ofstream(root_ / "scenario.json") << to_json(scenario_book());
        const Json settings = parse_json(read_file(data_ / "settings.json")).value_or(Json());
        ea_ = spawn_process({CORVANE_SIM_EA_BIN, "--url",
                             "http://127.0.0.1:" + std::to_string(st["listen_port"].get<int>()), "--key",
                             settings["api_key"].get<std::string>(), "--login", "5012345", "--poll-ms", "20",
                             "--scenario", (root_ / "scenario.json").string()},
                            {"PATH=/usr/bin:/bin"}, {root_ / "ea.out"}, {root_ / "ea.err"});
        ASSERT_GT(ea_, 0);
        ASSERT_TRUE(eventually([&] { return post("/ipc/get_status").second.value("ea_online", false); }))
            << read_file(root_ / "ea.err");
    }
    std::pair<int, Json> post(const std::string& path) {
        auto r = net::http_request(gw_.port, "POST", path, {{"Authorization", "Bearer " + token_}}, "{}");
        if (!r) return {0, Json()};
        return {r->status, parse_json(r->body).value_or(Json(r->body))};
    }
    void stop() {
        kill_and_reap(ea_);
        kill_and_reap(app_);
    }

private:
    fs::path root_, data_;
    pid_t app_ = -1, ea_ = -1;
    Gateway gw_;
    std::string token_;
};

class StatementImportOverSync : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = make_process_root("corvane-import-sync");
        data_ = root_ / "data";
        // corvane-dev looks for a running corvane in the same runtime folder.
        ::setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        std::ofstream(root_ / "statement.htm") << statement_of_book();
        file_ = (root_ / "statement.htm").string();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    Json plan(const std::string& mapping) {
        auto planned = dev({"statement", "--data-dir", data_.string(), "plan", file_, "--mapping", mapping});
        EXPECT_EQ(planned.status, kOk) << planned.err;
        return parse_json(planned.out).value_or(Json());
    }
    Json apply(const std::string& mapping, const Json& plan) {
        auto applied = dev({"statement", "--data-dir", data_.string(), "apply", file_, "--mapping", mapping, "--token",
                            plan["token"].get<std::string>()});
        EXPECT_EQ(applied.status, kOk) << applied.err;
        return parse_json(applied.out).value_or(Json());
    }
    fs::path root_, data_;
    std::string file_;
};

TEST_F(StatementImportOverSync, Mt4BookSyncedThenImported) {
    BridgeRun run(root_);
    ASSERT_NO_FATAL_FAILURE(run.start());
    auto [code, synced] = run.post("/test/journal-sync");
    ASSERT_EQ(code, 200) << synced;
    EXPECT_EQ(synced["added"].size(), 3u);
    // corvane holds the folder: the import tool refuses to touch it.
    EXPECT_EQ(dev({"statement", "--data-dir", data_.string(), "plan", file_}).status, kRefused);
    run.stop();

    const std::string mapping = R"({"kind":"existing","account_id":2})";
    const Json p = plan(mapping);
    EXPECT_EQ(p["proposal"]["status"], "login_only");
    EXPECT_EQ(p["counts"]["new"], 0) << p;
    for (const auto& row : p["rows"]) {
        EXPECT_TRUE(row["status"] == "duplicate" || row["status"] == "enrich") << row;
        EXPECT_TRUE(row["diffs"].empty()) << row;
    }
    const Json result = apply(mapping, p);
    EXPECT_EQ(result["added"], 0);
    EXPECT_EQ(result["matched"], 3);
    EXPECT_EQ(result["reconciliation"], "agrees") << result;
}

TEST_F(StatementImportOverSync, Mt4BookImportedThenSynced) {
    {
        // A first start makes the data folder as corvane leaves it.
        BridgeRun first(root_);
        ASSERT_NO_FATAL_FAILURE(first.start());
    }
    const std::string mapping = R"({"kind":"new","server":"Four-Live","login":"","currency":"","name":""})";
    const Json p = plan(mapping);
    EXPECT_EQ(p["counts"]["new"], 3) << p;
    const Json result = apply(mapping, p);
    EXPECT_TRUE(result["account_created"].get<bool>());
    EXPECT_EQ(result["added"], 3);

    BridgeRun run(root_);
    ASSERT_NO_FATAL_FAILURE(run.start());
    auto [code, synced] = run.post("/test/journal-sync");
    ASSERT_EQ(code, 200) << synced;
    EXPECT_TRUE(synced["added"].empty()) << synced;
}

}  // namespace
}  // namespace corvane::dev

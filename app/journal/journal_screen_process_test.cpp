// The journal screen's commands on a started corvane over the gateway: the statistics answer's keys
// in order on a seeded data folder, and the CSV export under $HOME/Downloads shown through the
// recorded reveal, or refused with the system's text when Downloads is a file.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "agents/records_db/open.hpp"
#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "platform/net/loopback_http.hpp"

namespace corvane::journal_app {
namespace {

using namespace corvane::test_support;
namespace fs = std::filesystem;

class JournalScreenOverGateway : public ::testing::Test {
protected:
    void SetUp() override {
        root = make_process_root("corvane-journal-screen");
        data = root / "data";
        fs::create_directories(root / "home");
        app = spawn_process(corvane_args(data), process_env(root, {"CORVANE_TEST_CONTROL=1", "TZ=UTC"}), {"/dev/null"},
                            {root / "app.err"});
        ASSERT_GT(app, 0);
        Gateway gw;
        ASSERT_NO_FATAL_FAILURE(wait_gateway(data, app, root / "app.err", gw));
        port = gw.port;
        token = gw.token("main");
        ASSERT_TRUE(eventually([&] { return post("/ipc/get_status", Json::object()).first == 200; }))
            << read_file(root / "app.err");
    }
    void TearDown() override {
        kill_and_reap(app);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // The status and the answer's text as sent.
    std::pair<int, std::string> post(const std::string& path, const Json& args) {
        auto r = net::http_request(port, "POST", path, {{"Authorization", "Bearer " + token}}, to_json(args));
        if (!r) return {0, ""};
        return {r->status, r->body};
    }
    void seed(const std::string& sql) {
        auto db = records::open_history_connection(data / "history.db");
        ASSERT_TRUE(db.has_value());
        auto r = db->exec(sql);
        ASSERT_TRUE(r.has_value()) << r.error().message;
    }

    fs::path root, data;
    pid_t app = -1;
    std::uint16_t port = 0;
    std::string token;
};

TEST_F(JournalScreenOverGateway, StatsAndExportOverTheGateway) {
    // Recorded before the journal was first opened: in the statistics, never in the queue.
    seed("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, "
         "profit, swap, commission, open_ms, close_ms, source, seen_ms, status) VALUES (1, 1, 'mt5_close', 11, 'EURUSD', "
         "'BUY', 1, 1.1, 1.2, 1.0, 10, 0, 0, strftime('%s','now') * 1000 - 7200000, strftime('%s','now') * 1000 - "
         "3600000, '', 5, 'active');"
         "INSERT INTO journal_entries (trade_id, reason, notes, reviewed_ms, updated_ms) VALUES (1, 'r', '=1+1', 5, 5)");
    const auto [status, stats] = post("/ipc/journal_stats", Json::object());
    ASSERT_EQ(status, 200) << stats;
    EXPECT_TRUE(stats.starts_with(R"({"stats":{"since_ms":)")) << stats;
    EXPECT_NE(stats.find(R"(,"synced_ms":null,"error":null,"to_journal":0,"approach_missing":0})"), std::string::npos)
        << stats;
    EXPECT_NE(stats.find(R"("trades":1,)"), std::string::npos) << stats;

    const auto [ok, path_text] = post("/ipc/journal_export_csv", Json::object());
    ASSERT_EQ(ok, 200) << path_text;
    const std::string path = parse_json(path_text).value_or(Json()).get<std::string>();
    EXPECT_EQ(fs::path(path).parent_path(), root / "home" / "Downloads");
    EXPECT_TRUE(fs::path(path).filename().string().starts_with("trading-journal-"));
    const std::string csv = read_file(path);
    EXPECT_TRUE(csv.starts_with("ticket,symbol,side,lots,")) << csv;
    EXPECT_NE(csv.find(",'=1+1,"), std::string::npos) << csv;
    const auto [shown_status, shown] = post("/test/reveals", Json::object());
    ASSERT_EQ(shown_status, 200);
    EXPECT_EQ(shown, to_json(Json::array({fs::canonical(path).string()})));

    // Downloads as a file: the system's text, nothing written.
    fs::remove_all(root / "home" / "Downloads");
    std::ofstream(root / "home" / "Downloads") << "x";
    const auto [refused, sentence] = post("/ipc/journal_export_csv", Json::object());
    EXPECT_EQ(refused, 400);
    EXPECT_NE(sentence.find("Not a directory"), std::string::npos) << sentence;
}

}  // namespace
}  // namespace corvane::journal_app

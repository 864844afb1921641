// calendar_events and list_feeds of a started corvane, over the gateway like a window calls them, on
// a fresh data folder and on the brief fixture.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "agents/brief/test_fixture.hpp"
#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"
#include "platform/net/loopback_http.hpp"

namespace corvane::commands {
namespace {

using namespace corvane::test_support;
namespace fs = std::filesystem;

class CalendarNewsOverGateway : public ::testing::Test {
protected:
    void SetUp() override { root = make_process_root("corvane-calendar-news"); }
    void TearDown() override {
        kill_and_reap(app);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void start() {
        // The news task stays off: the feed rows show only what the test wrote.
        if (!fs::exists(root / "data/settings.json")) {
            fs::create_directories(root / "data");
            std::ofstream(root / "data/settings.json") << R"({"news":{"enabled":false}})";
        }
        app = spawn_process(corvane_args(root / "data"), process_env(root), {"/dev/null"}, {root / "app.err"});
        ASSERT_GT(app, 0);
        Gateway gw;
        ASSERT_NO_FATAL_FAILURE(wait_gateway(root / "data", app, root / "app.err", gw));
        port = gw.port;
        token = gw.token("main");
        ASSERT_TRUE(eventually([&] { return call("list_feeds").first == 200; })) << read_file(root / "app.err");
    }
    void stop() { kill_and_reap(app); }
    std::pair<int, std::string> call(const std::string& command, const std::string& body = "{}") {
        auto r = net::http_request(port, "POST", "/ipc/" + command, {{"Authorization", "Bearer " + token}}, body);
        if (!r) return {0, {}};
        return {r->status, r->body};
    }
    void sql(const std::string& text) {
        auto db = sql::Db::open((root / "data/history.db").string(), false);
        ASSERT_TRUE(db.has_value());
        auto r = db->exec(text);
        ASSERT_TRUE(r.has_value()) << r.error().message;
    }
    std::vector<std::string> feed_titles() {
        auto [code, body] = call("list_feeds");
        EXPECT_EQ(code, 200) << body;
        std::vector<std::string> out;
        for (const auto& f : parse_json(body).value_or(Json::array())) out.push_back(f["title"].get<std::string>());
        return out;
    }

    fs::path root;
    pid_t app = -1;
    std::uint16_t port = 0;
    std::string token;
};

const std::vector<std::string> kBuiltin = {"Bank of Canada", "Bank of England", "Bank of Japan", "ECB",
                                           "FXStreet",       "Federal Reserve", "ForexLive",     "MarketWatch"};

TEST_F(CalendarNewsOverGateway, FreshStartSeedsTheFeedsAndAnswersAnEmptyCalendar) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(feed_titles(), kBuiltin);
    auto [code, body] = call("list_feeds");
    const Json feeds = parse_json(body).value_or(Json());
    for (const auto& f : feeds) {
        EXPECT_EQ(f["items"], 0);
        EXPECT_EQ(f["builtin"], true);
        EXPECT_EQ(f["enabled"], true);
    }
    EXPECT_EQ(body.rfind(R"([{"id":4,"url":"https://www.bankofcanada.ca/content_type/press-releases/feed/",)"
                         R"("title":"Bank of Canada","enabled":true,"builtin":true,"last_fetch_ms":null,)"
                         R"("last_error":null,"items":0},)",
                         0),
              0u)
        << body;
    EXPECT_EQ(call("calendar_events"), (std::pair<int, std::string>{200, "[]"}));

    // A second start adds nothing; the fixture's switch-off of a built-in feed survives it.
    stop();
    sql(brief::testing::fixture_sql() + "; UPDATE feeds SET enabled = 0 WHERE title = 'ECB';");
    ASSERT_NO_FATAL_FAILURE(start());
    auto titles = feed_titles();
    auto expected = kBuiltin;
    expected.push_back("Desk notes");
    EXPECT_EQ(titles, expected);
    const Json after = parse_json(call("list_feeds").second).value_or(Json());
    EXPECT_EQ(after[3]["enabled"], false);
    EXPECT_EQ(after[8]["last_error"], "HTTP 503");
    EXPECT_EQ(after[8]["items"], 1);

    // The window: 3 hours back, `days` ahead (1..14), low impact and above (holidays left out).
    auto events = [&](const std::string& args) {
        auto [c, b] = call("calendar_events", args);
        EXPECT_EQ(c, 200) << b;
        std::vector<std::string> out;
        for (const auto& e : parse_json(b).value_or(Json::array())) out.push_back(e["title"].get<std::string>());
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(events("{}"), (V{"German Ifo", "CPI m/m", "Retail Sales", "ECB Rate Decision"}));
    EXPECT_EQ(events(R"({"days":0})"), (V{"German Ifo", "CPI m/m"}));
    EXPECT_EQ(events(R"({"days":null})"), events("{}"));
    EXPECT_EQ(events(R"({"days":30})"), (V{"German Ifo", "CPI m/m", "Retail Sales", "ECB Rate Decision"}));
    auto [full_code, full] = call("calendar_events", R"({"days":1})");
    EXPECT_NE(full.find(R"("currency":"USD","title":"CPI m/m","impact":"high","forecast":"0.3%","previous":"0.2%"})"),
              std::string::npos)
        << full;
    EXPECT_EQ(call("calendar_events", R"({"days":"7"})").first, 400);
    // get_brief answers as before.
    EXPECT_EQ(call("get_brief"), (std::pair<int, std::string>{200, "null"}));
}

TEST_F(CalendarNewsOverGateway, SeedingFailureEndsTheStartWithItsAlert) {
    ASSERT_NO_FATAL_FAILURE(start());
    stop();
    sql("DELETE FROM feeds WHERE title = 'ECB'; CREATE TRIGGER no_feeds BEFORE INSERT ON feeds BEGIN SELECT "
        "RAISE(ABORT, 'feeds are read-only here'); END;");
    app = spawn_process(corvane_args(root / "data"), process_env(root), {"/dev/null"}, {root / "app.err"});
    ASSERT_GT(app, 0);
    const int status = wait_exit(app, std::chrono::seconds(30));
    app = -1;
    EXPECT_EQ(status, 1);
    const std::string alert = read_file(root / "data/start-failure.txt");
    EXPECT_NE(alert.find("The built-in news feeds couldn't be written to the records database (history.db): feeds are "
                         "read-only here."),
              std::string::npos)
        << alert << read_file(root / "app.err");
}

}  // namespace
}  // namespace corvane::commands

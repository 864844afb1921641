// The news refresh job of a started corvane over the gateway: loopback feeds admitted by the test
// control, the model answered by the loopback model service (local model server format), the
// events read from /events.
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "core/time/clock.hpp"
#include "core/time/time.hpp"
#include "platform/net/loopback_http.hpp"
#include "tools/fake_feeds/fake_feeds.hpp"
#include "tools/fake_llm_server/fake_llm_server.hpp"

namespace corvane::app {
namespace {

using namespace corvane::test_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class NewsRefreshOverGateway : public ::testing::Test {
protected:
    void SetUp() override { root = make_process_root("corvane-news-refresh"); }
    void TearDown() override {
        kill_and_reap(app);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void start(bool analyze = true) {
        fs::create_directories(root / "data");
        std::ofstream(root / "data/settings.json")
            << fmt::format(R"({{"ai_enabled":false,"news":{{"enabled":false,"analyze":{}}},)"
                           R"("provider":{{"kind":"ollama","base_url":"{}","model":"m"}},)"
                           R"("brief":{{"enabled":false,"symbols":["EURUSD","USDJPY"]}}}})",
                           analyze, llm.base_url());
        app = spawn_process(corvane_args(root / "data"), process_env(root, {"CORVANE_TEST_CONTROL=1"}), {"/dev/null"},
                            {root / "app.err"});
        ASSERT_GT(app, 0);
        Gateway gw;
        ASSERT_NO_FATAL_FAILURE(wait_gateway(root / "data", app, root / "app.err", gw));
        port = gw.port;
        token = gw.token("main");
        ASSERT_TRUE(eventually([&] { return call("list_feeds").first == 200; })) << read_file(root / "app.err");
        ASSERT_EQ(post("/test/net-policy", fmt::format(R"({{"allow":[["127.0.0.1",{}]]}})", feeds.port())).first, 200);
    }
    std::pair<int, std::string> post(const std::string& target, const std::string& body) {
        auto r = net::http_request(port, "POST", target, {{"Authorization", "Bearer " + token}}, body);
        if (!r) return {0, {}};
        return {r->status, r->body};
    }
    std::pair<int, std::string> call(const std::string& command, const std::string& body = "{}") {
        return post("/ipc/" + command, body);
    }
    // The "agent-event" payloads received so far, in order.
    static std::vector<Json> agent_events(const std::string& stream) {
        std::vector<Json> out;
        const std::string tag = "event: agent-event\ndata: ";
        for (auto at = stream.find(tag); at != std::string::npos; at = stream.find(tag, at + 1)) {
            const auto start = at + tag.size();
            out.push_back(parse_json(stream.substr(start, stream.find('\n', start) - start)).value_or(Json()));
        }
        return out;
    }
    std::string wire_feed() {
        const std::int64_t now = now_ms();
        std::string out = "<rss version=\"2.0\"><channel><title>Wire</title>";
        out += fmt::format("<item><guid>g1</guid><title>Fed raises rates by 25bp</title><dc:date>{}</dc:date></item>",
                           rfc3339_ms(now - 60'000));
        out += fmt::format("<item><guid>g2</guid><title>Quarterly earnings beat at a retailer</title><dc:date>{}</dc:date></item>",
                           rfc3339_ms(now - 120'000));
        out += fmt::format("<item><guid>g3</guid><title>Dollar slides as tariffs bite</title><dc:date>{}</dc:date></item>",
                           rfc3339_ms(now - 180'000));
        return out + "</channel></rss>";
    }

    fakes::FakeFeeds feeds{now_ms()};
    fakes::FakeLlmServer llm;
    fs::path root;
    pid_t app = -1;
    std::uint16_t port = 0;
    std::string token;
};

TEST_F(NewsRefreshOverGateway, RefreshAlertsThenUpdatedAndAPastedItemIsAnalysed) {
    feeds.set_feed("/wire.xml", wire_feed());
    fakes::FakeReply reply;
    reply.body = fakes::fake_ollama_reply(
        R"({"items":[{"id":3,"relevant":true,"importance":"high","summary":"Tariffs weigh on the dollar.",)"
        R"("horizon":"days","impacts":[{"symbol":"eurusd","direction":"bullish","magnitude":"high","rationale":"r"},)"
        R"({"symbol":"GBPUSD","direction":"bullish","magnitude":"high","rationale":"off the list"}]}]})");
    reply.delay = 1500ms;
    llm.queue("POST /api/chat", reply);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(call("add_feed", Json{{"url", feeds.url("/wire.xml")}}.dump()).second, "9");
    auto events = net::HttpStream::open(port, "/events", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(events);

    EXPECT_EQ(call("refresh_news"), (std::pair<int, std::string>{200, "null"}));
    EXPECT_EQ(call("refresh_news"), (std::pair<int, std::string>{400, R"("news update already running")"}));
    auto got = events->read_until("\"type\":\"news_updated\"", 30s);
    ASSERT_TRUE(got) << got.error().message;
    ASSERT_NE(got->find("news_updated"), std::string::npos) << *got << read_file(root / "app.err");
    const auto seen = agent_events(*got);
    ASSERT_EQ(seen.size(), 3u) << *got;
    EXPECT_EQ(to_json(seen[0]), to_json(Json::parse(
        R"({"item_id":1,"summary":"rate hike for USD (rated by the app's rules; no AI used).","symbols":["EURUSD","USDJPY"],"title":"Fed raises rates by 25bp","type":"news_alert"})")));
    EXPECT_EQ(seen[1]["item_id"], 3);
    EXPECT_EQ(seen[1]["symbols"], Json::array({"EURUSD"}));
    EXPECT_EQ(seen[2], Json::parse(R"({"type":"news_updated","new_items":3,"error":null})"));
    // The payload keeps its key order on the wire.
    EXPECT_NE(got->find(R"({"type":"news_updated","new_items":3,"error":null})"), std::string::npos);

    const Json items = parse_json(call("list_news", R"({"relevantOnly":false})").second).value_or(Json());
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]["analysis"]["provider"], "rules");
    EXPECT_EQ(items[1]["analysis"]["provider"], "filter");
    EXPECT_EQ(items[2]["analysis"]["provider"], "Ollama");
    EXPECT_EQ(items[2]["analysis"]["impacts"].size(), 1u);
    // MetaTrader is not connected: no price was asked, so no reactions.
    EXPECT_EQ(items[0]["reactions"], Json::array());
    const Json feed_rows = parse_json(call("list_feeds").second).value_or(Json());
    EXPECT_EQ(feed_rows[8]["last_error"], nullptr);
    EXPECT_EQ(feed_rows[8]["items"], 3);
    EXPECT_NE(feed_rows[0]["last_error"], nullptr);  // the built-in feeds are not reached offline

    // One model request with the item the app could not settle, its text as data.
    auto requests = llm.requests();
    ASSERT_EQ(requests.size(), 1u);
    const Json body = parse_json(requests[0].body).value_or(Json());
    const std::string user = body["messages"][1]["content"].get<std::string>();
    EXPECT_EQ(user.substr(0, 33), "<news>\n<item id=\"3\" source=\"Wire\"");
    EXPECT_NE(user.find("\">\nDollar slides as tariffs bite\n\n</item>\n</news>"), std::string::npos) << user;
    EXPECT_EQ(body["messages"][0]["content"].get<std::string>().rfind(
                  "You assess news for a retail FX/CFD trader. Watchlist: EURUSD, USDJPY.\n", 0),
              0u);

    // A pasted item is analysed although the AI is off for the automatic refresh.
    fakes::FakeReply pasted;
    pasted.body = fakes::fake_ollama_reply(
        R"({"items":[{"id":4,"relevant":false,"importance":"low","summary":"Nothing.","horizon":"intraday","impacts":[]}]})");
    llm.queue("POST /api/chat", pasted);
    EXPECT_EQ(call("add_manual_news", R"({"title":"My note on the dollar","text":"Desk chatter","url":""})").second, "4");
    got = events->read_until("\"new_items\":0", 30s);
    ASSERT_TRUE(got && got->find("\"new_items\":0") != std::string::npos) << read_file(root / "app.err");
    EXPECT_EQ(llm.requests().size(), 2u);
    const Json after = parse_json(call("list_news", R"({"relevantOnly":false})").second).value_or(Json());
    EXPECT_EQ(after[0]["source"], "Pasted");
    EXPECT_EQ(after[0]["status"], "analyzed");
    EXPECT_EQ(call("list_news", R"({"relevantOnly":true})").second.find("My note on"), std::string::npos);
}

TEST_F(NewsRefreshOverGateway, AnalysisOffSendsNothingToTheModel) {
    feeds.set_feed("/wire.xml", wire_feed());
    ASSERT_NO_FATAL_FAILURE(start(false));
    ASSERT_EQ(call("add_feed", Json{{"url", feeds.url("/wire.xml")}}.dump()).first, 200);
    auto events = net::HttpStream::open(port, "/events", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(events);
    EXPECT_EQ(call("refresh_news").second, "null");
    auto got = events->read_until("news_updated", 30s);
    ASSERT_TRUE(got && got->find(R"({"type":"news_updated","new_items":3,"error":null})") != std::string::npos)
        << (got ? *got : got.error().message);
    EXPECT_TRUE(llm.requests().empty());
    EXPECT_EQ(agent_events(*got).size(), 1u);
}

}  // namespace
}  // namespace corvane::app

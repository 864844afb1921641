// The news commands of a started corvane over the gateway, with the loopback feeds admitted by the
// test control's address policy.
#include <filesystem>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/test_support/process.hpp"
#include "core/json/json.hpp"
#include "core/time/clock.hpp"
#include "platform/net/loopback_http.hpp"
#include "tools/fake_feeds/fake_feeds.hpp"

namespace corvane::app {
namespace {

using namespace corvane::test_support;
namespace fs = std::filesystem;

class NewsOverGateway : public ::testing::Test {
protected:
    void SetUp() override { root = make_process_root("corvane-news"); }
    void TearDown() override {
        kill_and_reap(app);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void start() {
        app = spawn_process(corvane_args(root / "data"), process_env(root, {"CORVANE_TEST_CONTROL=1"}), {"/dev/null"},
                            {root / "app.err"});
        ASSERT_GT(app, 0);
        Gateway gw;
        ASSERT_NO_FATAL_FAILURE(wait_gateway(root / "data", app, root / "app.err", gw));
        port = gw.port;
        token = gw.token("main");
        ASSERT_TRUE(eventually([&] { return call("list_feeds").first == 200; })) << read_file(root / "app.err");
        auto policy = post("/test/net-policy",
                           fmt::format(R"({{"allow":[["127.0.0.1",{}]],"names":{{"private.example.test":["127.0.0.1"]}}}})",
                                       feeds.port()));
        ASSERT_EQ(policy.first, 200) << policy.second;
    }
    std::pair<int, std::string> post(const std::string& target, const std::string& body) {
        auto r = net::http_request(port, "POST", target, {{"Authorization", "Bearer " + token}}, body);
        if (!r) return {0, {}};
        return {r->status, r->body};
    }
    std::pair<int, std::string> call(const std::string& command, const std::string& body = "{}") {
        return post("/ipc/" + command, body);
    }
    std::string add(const std::string& url) { return call("add_feed", Json{{"url", url}}.dump()).second; }

    fakes::FakeFeeds feeds{now_ms()};
    fs::path root;
    pid_t app = -1;
    std::uint16_t port = 0;
    std::string token;
};

TEST_F(NewsOverGateway, FeedCommands) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string id = add(feeds.url("/atom.xml"));
    ASSERT_EQ(id, "9") << id;
    EXPECT_EQ(add(" " + feeds.url("/atom.xml")), R"("feed already added")");
    EXPECT_EQ(add("http://10.1.2.3/feed"), R"("feed URL refused: the address points at this computer or a private network")");
    EXPECT_EQ(add("https://private.example.test/feed"),
              R"("feed URL refused: the address resolves to this computer or a private network")");
    EXPECT_EQ(add("https://unlisted.example.test/feed").rfind(R"("could not connect: unlisted.example.test has no address)", 0),
              0u);
    EXPECT_EQ(add(feeds.url("/status/503")), R"("HTTP 503")");
    EXPECT_EQ(add(feeds.url("/big")), R"("feed: larger than 5 MB")");
    EXPECT_EQ(add(feeds.url("/page.html")), R"("not a valid RSS/Atom feed: no rss, feed or RDF root element")");
    // The refused names never reached the fake.
    for (const auto& t : feeds.targets()) EXPECT_EQ(t.find("private"), std::string::npos);

    auto [code, list] = call("list_feeds");
    const Json rows = parse_json(list).value_or(Json::array());
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[8]["title"], "Atom Desk");
    EXPECT_EQ(call("set_feed_enabled", R"({"id":9,"enabled":false})").second, "null");
    EXPECT_EQ(parse_json(call("list_feeds").second).value_or(Json())[8]["enabled"], false);
    EXPECT_EQ(call("delete_feed", R"({"id":9})").second, "true");
    EXPECT_EQ(call("delete_feed", R"({"id":1})").second, "false");

    EXPECT_EQ(call("list_news", R"({"relevantOnly":false})").second, "[]");
    EXPECT_EQ(call("list_news", R"({"relevantOnly":true,"limit":-1})"), (std::pair<int, std::string>{400, R"("limit must be 0 or more")"}));
    EXPECT_EQ(call("list_news", R"({})").first, 400);
}

}  // namespace
}  // namespace corvane::app

#include "platform/shell/shell.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/net/loopback_http.hpp"
#include "platform/net/testing/raw_connection.hpp"
#include "platform/shell/event_queue.hpp"

namespace corvane::shell {
namespace {

using net::Headers;

const Asset kAssets[] = {
    {"/index.html", "text/html; charset=utf-8", "<!doctype html><p>hi</p>"},
    {"/app.js", "text/javascript; charset=utf-8", "// js"},
};

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/corvane-shell-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

class GatewayTest : public ::testing::Test {
protected:
    void SetUp() override { start(true); }

    void start(bool test_control, std::chrono::milliseconds keep_alive = std::chrono::seconds(15),
               std::chrono::milliseconds header_timeout = std::chrono::seconds(10), std::size_t max_unvetted = 64) {
        shell.reset();
        ShellOptions o;
        o.keep_alive = keep_alive;
        o.header_timeout = header_timeout;
        o.max_unvetted_connections = max_unvetted;
        o.data_dir = dir.path;
        o.headless = true;
        o.test_control = test_control;
        o.assets = kAssets;
        shell = std::make_unique<Shell>(o);
        ASSERT_TRUE(shell->start_gateway());
        port = shell->port();
    }

    std::string token(std::string_view label) {
        std::string url = shell->window_url(label);
        return url.substr(url.find("token=") + 6);
    }

    Headers bearer(std::string_view label) { return {{"Authorization", "Bearer " + token(label)}}; }
    static Headers with_host(Headers h) {
        h.emplace_back("Host", "evil.example");
        return h;
    }

    net::HttpResponse post(const std::string& target, const Headers& h, const std::string& body = {}) {
        auto r = net::http_request(port, "POST", target, h, body);
        EXPECT_TRUE(r) << r.error().message;
        return r ? *r : net::HttpResponse{};
    }

    TempDir dir;
    std::unique_ptr<Shell> shell;
    std::uint16_t port = 0;
};

TEST_F(GatewayTest, WritesGatewayJsonPrivatelyWithBothWindowUrls) {
    auto file = dir.path / "gateway.json";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto doc = parse_json(text);
    ASSERT_TRUE(doc);
    std::string url = fmt::format("http://127.0.0.1:{}/", port);
    EXPECT_EQ((*doc)["url"], url);
    EXPECT_EQ((*doc)["pid"], static_cast<std::int64_t>(::getpid()));
    EXPECT_EQ((*doc)["windows"]["main"], url + "#token=" + token("main"));
    EXPECT_EQ((*doc)["windows"]["companion"], url + "#companion&token=" + token("companion"));
    EXPECT_NE(token("main"), token("companion"));
    EXPECT_EQ(token("main").size(), 64u);

    shell->stop_gateway();
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(GatewayTest, IpcAnswersByCheckAndResult) {
    shell->set_command_handler([](Invocation inv, Reply reply) {
        if (inv.command == "echo") {
            Json out = Json::object();
            out["label"] = inv.label;
            out["args"] = inv.args;
            out["raw"] = inv.raw ? Json(*inv.raw) : Json();
            reply(out);
        } else if (inv.command == "refuse") {
            reply(fail("max lots must be > 0"));
        } else {
            reply(fail_code(kCommandNotFound, "x"));
        }
    });
    struct Case {
        std::string name;
        Headers headers;
        std::string target;
        std::string body;
        int status;
        std::string answer;
    };
    Headers main = bearer("main");
    auto with = [](Headers h, std::string k, std::string v) {
        h.emplace_back(std::move(k), std::move(v));
        return h;
    };
    const Case cases[] = {
        {"unknown command", main, "/ipc/get_statuz", "", 404, "\"Command get_statuz not found\""},
        {"odd command name", main, "/ipc/a%20b", "", 404, "\"Command a%20b not found\""},
        {"no token", {}, "/ipc/echo", "", 401, ""},
        {"wrong token", {{"Authorization", "Bearer " + std::string(64, 'a')}}, "/ipc/echo", "", 401, ""},
        {"token without scheme", {{"Authorization", token("main")}}, "/ipc/echo", "", 401, ""},
        {"foreign host", with(main, "Host", "evil.example:80"), "/ipc/echo", "", 403, ""},
        {"foreign host on port", with(main, "Host", fmt::format("127.0.0.2:{}", port)), "/ipc/echo", "", 403, ""},
        {"foreign origin", with(main, "Origin", "http://evil.example"), "/ipc/echo", "", 403, ""},
        {"localhost host", with(main, "Host", fmt::format("localhost:{}", port)), "/ipc/echo", "", 200,
         R"({"args":null,"label":"main","raw":null})"},
        {"own origin", with(main, "Origin", fmt::format("http://127.0.0.1:{}", port)), "/ipc/echo", R"({"a":1})", 200,
         R"({"args":{"a":1},"label":"main","raw":null})"},
        {"companion token", bearer("companion"), "/ipc/echo", "", 200,
         R"({"args":null,"label":"companion","raw":null})"},
        {"raw payload", with(main, "Content-Type", "application/octet-stream"), "/ipc/echo", "\x01z", 200,
         "{\"args\":null,\"label\":\"main\",\"raw\":\"\\u0001z\"}"},
        {"bad json", main, "/ipc/echo", "{", 400, ""},
        {"error sentence", main, "/ipc/refuse", "{}", 400, "\"max lots must be > 0\""},
    };
    for (const auto& c : cases) {
        auto r = post(c.target, c.headers, c.body);
        EXPECT_EQ(r.status, c.status) << c.name;
        if (!c.answer.empty()) {
            EXPECT_EQ(r.body, c.answer) << c.name;
        }
        EXPECT_EQ(r.headers.count("access-control-allow-origin"), 0u) << c.name;
    }
}

TEST_F(GatewayTest, WithoutHandlerEveryCommandIsNotFound) {
    auto r = post("/ipc/get_status", bearer("main"));
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "\"Command get_status not found\"");
}

TEST_F(GatewayTest, AsynchronousAnswerArrivesWhenTheHandlerReplies) {
    std::promise<Reply> pending;
    shell->set_command_handler([&](Invocation, Reply reply) { pending.set_value(std::move(reply)); });
    auto answer = std::async(std::launch::async, [&] { return post("/ipc/slow", bearer("main")); });
    Reply reply = pending.get_future().get();
    std::thread([reply] { reply(Json(42)); }).join();
    auto r = answer.get();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "42");
}

TEST_F(GatewayTest, DroppedReplyStillAnswersTheCall) {
    shell->set_command_handler([](Invocation, Reply) {});
    auto r = post("/ipc/lost", bearer("main"));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "\"the command ended without an answer\"");
    shell->set_command_handler([](Invocation, Reply reply) {
        reply(Json(1));
        reply(Json(2));  // a second answer is ignored
    });
    net::HttpConnection c(port);
    EXPECT_EQ(c.request("POST", "/ipc/twice", bearer("main"))->body, "1");
    EXPECT_EQ(c.request("POST", "/ipc/twice", bearer("main"))->body, "1");
}

TEST_F(GatewayTest, KeepAliveConnectionServesManyCalls) {
    shell->set_command_handler([](Invocation inv, Reply reply) { reply(inv.args); });
    net::HttpConnection c(port);
    for (int i = 0; i < 20; ++i) {
        auto r = c.request("POST", "/ipc/echo", bearer("main"), std::to_string(i));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, std::to_string(i));
    }
}

using RawClient = net::testing::RawConnection;

TEST_F(GatewayTest, HalfSentRequestsTimeOutWhileAWindowsKeptConnectionStays) {
    start(true, std::chrono::seconds(15), std::chrono::milliseconds(200));
    shell->set_command_handler([](Invocation inv, Reply reply) { reply(inv.args); });
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    RawClient half_line(port, "POST /ipc/get_sta");
    RawClient half_header(port, "POST /ipc/get_status HTTP/1.1\r\n" + host + "Content-Len");
    RawClient silent(port, "");
    net::HttpConnection window(port);
    ASSERT_EQ(window.request("POST", "/ipc/echo", bearer("main"), "1")->body, "1");
    for (auto* c : {&half_line, &half_header, &silent}) EXPECT_TRUE(c->closed_within(std::chrono::seconds(5)));
    // The window's connection showed its token: it is kept past the header time-out.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto again = window.request("POST", "/ipc/echo", bearer("main"), "2");
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->body, "2");
}

TEST_F(GatewayTest, ConnectionsWithoutATokenAreCappedOldestFirst) {
    start(true, std::chrono::seconds(15), std::chrono::seconds(60), 4);
    shell->set_command_handler([](Invocation inv, Reply reply) { reply(inv.args); });
    net::HttpConnection window(port);
    ASSERT_EQ(window.request("POST", "/ipc/echo", bearer("main"), "1")->body, "1");
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 10; ++i) {
        idle.push_back(std::make_unique<RawClient>(port, "GET / HTTP/1.1\r\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // accepted in this order
    }
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(idle[static_cast<std::size_t>(i)]->closed_within(std::chrono::seconds(5))) << i;
    for (int i = 6; i < 10; ++i)
        EXPECT_FALSE(idle[static_cast<std::size_t>(i)]->closed_within(std::chrono::milliseconds(100))) << i;
    // The window's connection does not count against the cap, and a new call still gets in.
    EXPECT_EQ(window.request("POST", "/ipc/echo", bearer("main"), "2")->body, "2");
    EXPECT_EQ(post("/ipc/echo", bearer("companion"), "3").body, "3");
}

TEST_F(GatewayTest, RefusedRequestsAreAnsweredBeforeTheirBodyIsSent) {
    shell->set_command_handler([](Invocation inv, Reply reply) { reply(inv.args); });
    const std::string ours = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    struct Case {
        const char* name;
        std::string head;
        const char* status;
    };
    const Case cases[] = {
        {"foreign host", "POST /ipc/x HTTP/1.1\r\nHost: evil.example\r\n", "HTTP/1.1 403"},
        {"foreign origin", "POST /ipc/x HTTP/1.1\r\n" + ours + "Origin: http://evil.example\r\n", "HTTP/1.1 403"},
        {"no token", "POST /ipc/x HTTP/1.1\r\n" + ours, "HTTP/1.1 401"},
        {"wrong token", "POST /ipc/x HTTP/1.1\r\n" + ours + "Authorization: Bearer nope\r\n", "HTTP/1.1 401"},
        {"tray body too large", "POST /shell/tray HTTP/1.1\r\n" + ours + "Authorization: Bearer " + token("main") + "\r\n",
         "HTTP/1.1 413"},
        {"beyond every limit", "POST /ipc/x HTTP/1.1\r\n" + ours + "Authorization: Bearer " + token("main") + "\r\n",
         "HTTP/1.1 413"},
    };
    for (const auto& c : cases) {
        std::string length = std::string(c.name) == "beyond every limit" ? "300000000" : "200000000";
        RawClient client(port, c.head + "Content-Type: text/plain\r\nContent-Length: " + length + "\r\n\r\n");
        auto got = client.closed_within(std::chrono::seconds(5));
        ASSERT_TRUE(got) << c.name;
        EXPECT_TRUE(got->starts_with(c.status)) << c.name << ": " << *got;
        EXPECT_NE(got->find("Connection: close"), std::string::npos) << c.name;
    }
    // An authorised call still reads its body.
    EXPECT_EQ(post("/ipc/echo", bearer("main"), std::string("[") + std::string(100'000, ' ') + "1]").body, "[1]");
}

TEST_F(GatewayTest, ServesTheWebUiWithItsSecurityPolicy) {
    auto r = net::http_request(port, "GET", "/");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "<!doctype html><p>hi</p>");
    EXPECT_EQ(r->headers["content-type"], "text/html; charset=utf-8");
    EXPECT_EQ(r->headers["content-security-policy"],
              fmt::format("default-src 'self' http://127.0.0.1:{0}; script-src 'self'; style-src 'self' "
                          "'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self' "
                          "http://127.0.0.1:{0}; object-src 'none'; base-uri 'self'; frame-src 'none'; "
                          "form-action 'none'",
                          port));
    EXPECT_EQ(net::http_request(port, "GET", "/app.js")->body, "// js");
    EXPECT_EQ(net::http_request(port, "GET", "/../etc/passwd")->status, 404);
    EXPECT_EQ(net::http_request(port, "GET", "/", Headers{{"Host", "evil.example"}})->status, 403);
}

TEST_F(GatewayTest, EventsReachConnectedWindowsThenListeners) {
    auto main = net::HttpStream::open(port, "/events", bearer("main"));
    auto companion = net::HttpStream::open(port, "/events", bearer("companion"));
    ASSERT_TRUE(main && companion);
    EXPECT_EQ(main->status(), 200);
    ASSERT_TRUE(main->read_until(": open", std::chrono::seconds(5)));
    ASSERT_TRUE(companion->read_until(": open", std::chrono::seconds(5)));
    // The stream is registered once the header went out; wait for both to be attached.
    for (int i = 0; i < 500 && (shell->window_state("main")->connections == 0 ||
                                shell->window_state("companion")->connections == 0);
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    std::vector<Json> heard;
    shell->listen("tick", [&](const Json& p) { heard.push_back(p); });
    ASSERT_TRUE(shell->emit_event("tick", Json::object({{"n", 1}})));
    ASSERT_TRUE(shell->emit_to_window("companion", "companion-shown"));
    ASSERT_TRUE(shell->emit_event("tick"));

    EXPECT_TRUE(main->read_until("event: tick\ndata: null\n\n", std::chrono::seconds(5)));
    EXPECT_NE(main->received().find("event: tick\ndata: {\"n\":1}\n\n"), std::string::npos);
    EXPECT_EQ(main->received().find("companion-shown"), std::string::npos);
    EXPECT_TRUE(companion->read_until("event: companion-shown\ndata: null\n\n", std::chrono::seconds(5)));
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], Json::object({{"n", 1}}));
    EXPECT_TRUE(heard[1].is_null());

    EXPECT_FALSE(shell->emit_event("bad\nname"));
    EXPECT_TRUE(shell->emit_to_window("nowhere", "tick"));
    EXPECT_EQ(net::HttpStream::open(port, "/events")->status(), 401);
}

TEST_F(GatewayTest, IdleEventStreamGetsKeepAliveComments) {
    start(false, std::chrono::milliseconds(20));
    auto stream = net::HttpStream::open(port, "/events", bearer("main"));
    ASSERT_TRUE(stream);
    auto got = stream->read_until(": keep-alive\n\n: keep-alive\n\n", std::chrono::seconds(10));
    EXPECT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->find("event:"), std::string::npos);
}

TEST_F(GatewayTest, ClosedPageIsNoLongerCounted) {
    {
        auto stream = net::HttpStream::open(port, "/events", bearer("main"));
        ASSERT_TRUE(stream && stream->read_until(": open", std::chrono::seconds(5)));
        for (int i = 0; i < 1000 && shell->window_state("main")->connections != 1; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(shell->window_state("main")->connections, 1);
    }
    for (int i = 0; i < 1000 && shell->window_state("main")->connections != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(shell->window_state("main")->connections, 0);
    EXPECT_TRUE(shell->emit_event("after-close"));
}

TEST_F(GatewayTest, TestControlShowsStateAndInjectsEvents) {
    std::vector<std::string> seen;
    shell->set_window_event_handler([&](const WindowEvent& e) {
        seen.push_back(e.label + " " + e.kind);
        return true;  // keep the window
    });
    shell->show_window("main");
    auto r = post("/test/window-event", bearer("main"), R"({"label":"main","event":"close-requested"})");
    EXPECT_EQ(r.status, 200);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "main close-requested");
    shell->record_notification("Title", "Body");
    auto state = net::http_request(port, "GET", "/test/state", bearer("main"));
    auto doc = parse_json(state->body);
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["windows"]["main"]["visible"], true);
    EXPECT_EQ((*doc)["windows"]["companion"]["visible"], false);
    EXPECT_EQ((*doc)["activation_policy"], "regular");
    EXPECT_EQ((*doc)["notifications"][0]["title"], "Title");
    EXPECT_EQ(net::http_request(port, "GET", "/test/state")->status, 401);
    EXPECT_EQ(net::http_request(port, "GET", "/test/state", with_host(bearer("main")))->status, 403);
}

TEST(ShellTest, TestControlIsAbsentUnlessSwitchedOn) {
    TempDir dir;
    ShellOptions o;
    o.data_dir = dir.path;
    o.assets = kAssets;
    Shell shell(o);
    ASSERT_TRUE(shell.start_gateway());
    std::string url = shell.window_url("main");
    Headers h{{"Authorization", "Bearer " + url.substr(url.find("token=") + 6)}};
    EXPECT_EQ(net::http_request(shell.port(), "GET", "/test/state", h)->status, 404);
}

TEST(ShellTest, ClosingWindowWithoutHandlerRemovesIt) {
    Shell shell(ShellOptions{});
    shell.show_window("main");
    shell.deliver_window_event({"main", "close-requested", nullptr});
    EXPECT_FALSE(shell.window_exists("main"));
    EXPECT_FALSE(shell.window_state("main"));
    shell.show_window("main");  // skipped silently
    EXPECT_TRUE(shell.window_exists("companion"));
}

TEST(ShellTest, ManagedStateKeepsTheFirstValue) {
    Shell shell(ShellOptions{});
    EXPECT_EQ(shell.try_state<int>(), nullptr);
    EXPECT_TRUE(shell.manage(std::make_shared<int>(1)));
    EXPECT_FALSE(shell.manage(std::make_shared<int>(2)));
    EXPECT_EQ(*shell.try_state<int>(), 1);
}

TEST(EventQueueTest, DropsTheOldestWhenFull) {
    EventQueue q(3);
    EXPECT_TRUE(q.push("a"));
    EXPECT_FALSE(q.push("b"));
    q.push("c");
    q.push("d");
    q.push("e");
    EXPECT_EQ(q.take_all(), (std::vector<std::string>{"c", "d", "e"}));
    EXPECT_EQ(q.dropped(), 2u);
    EXPECT_TRUE(q.push("f"));
}

}  // namespace
}  // namespace corvane::shell

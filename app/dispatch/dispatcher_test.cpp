#include "app/dispatch/dispatcher.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/dispatch/runtime.hpp"
#include "platform/net/loopback_http.hpp"

namespace corvane::dispatch {
namespace {

// Every answer a call got, in order.
struct Answers {
    std::vector<Result<Json>> got;
    shell::Reply reply() {
        return [this](Result<Json> r) { got.push_back(std::move(r)); };
    }
};

shell::Invocation call(std::string label, std::string command, Json args = Json::object()) {
    return shell::Invocation{std::move(label), std::move(command), std::move(args), std::nullopt};
}

Result<Json> answer_of(Dispatcher& d, shell::Invocation inv) {
    Answers a;
    command_handler(d)(std::move(inv), a.reply());
    EXPECT_EQ(a.got.size(), 1u);
    return a.got.empty() ? fail("no answer") : a.got.front();
}

std::string refusal(const Result<Json>& r) {
    EXPECT_FALSE(r.has_value());
    return r ? std::string("(answered ") + to_json(*r) + ")" : r.error().message;
}

Dispatcher echo_dispatcher() {
    Dispatcher d(inline_executors());
    for (auto name : {"get_status", "companion_ask", "get_companion_settings", "set_companion_settings"}) {
        d.register_handler(name, [name](const Args&) -> Result<Json> { return Json(name); });
    }
    return d;
}

TEST(CommandGuard, LetsEachWindowCallOnlyItsCommands) {
    Dispatcher d = echo_dispatcher();
    struct Case {
        const char* label;
        const char* command;
        const char* want;  // the answer, or the refusal sentence
        bool answered;
    };
    const Case cases[] = {
        {"main", "get_status", "get_status", true},
        {"main", "companion_ask", "companion_ask", true},
        {"companion", "companion_ask", "companion_ask", true},
        {"companion", "get_companion_settings", "get_companion_settings", true},
        {"companion", "set_companion_settings", "set_companion_settings", true},
        {"companion", "get_status", "get_status is not available in this window", false},
        {"companion", "companion_forget", "companion_forget is not available in this window", false},
        {"companion", "companion_skills", "companion_skills is not available in this window", false},
        {"companion", "companion_tour_open", "companion_tour_open is not available in this window", false},
        {"companion", "companion_ask2", "companion_ask2 is not available in this window", false},
        {"companion", "no_such_command", "no_such_command is not available in this window", false},
        {"companion", "", " is not available in this window", false},
        {"companion-browser", "companion_ask", "companion_ask is not available in this window", false},
        {"Main", "get_status", "get_status is not available in this window", false},
        {"main ", "get_status", "get_status is not available in this window", false},
        {"", "get_status", "get_status is not available in this window", false},
        // Let through by the guard, served by nobody.
        {"main", "no_such_command", "Command no_such_command not found", false},
        {"main", "get_statuz", "Command get_statuz not found", false},
        {"main", "Get_status", "Command Get_status not found", false},
        {"main", "get_status ", "Command get_status  not found", false},
        {"main", "list_briefs", "Command list_briefs not found", false},  // in the table, no handler yet
        {"companion", "companion_open", "Command companion_open not found", false},
    };
    for (const auto& c : cases) {
        auto r = answer_of(d, call(c.label, c.command));
        if (c.answered) {
            ASSERT_TRUE(r.has_value()) << c.label << "/" << c.command << ": " << r.error().message;
            EXPECT_EQ(*r, Json(c.want));
        } else {
            EXPECT_EQ(refusal(r), c.want) << c.label << "/" << c.command;
            bool not_found = std::string(c.want).starts_with("Command ");
            EXPECT_EQ(r.error().code, not_found ? shell::kCommandNotFound : "") << c.command;
        }
    }
}

TEST(CommandGuard, RefusalLogsOneWarningAndNeverReachesTheHandler) {
    Dispatcher d(inline_executors());
    int ran = 0;
    d.register_handler("get_status", [&](const Args&) -> Result<Json> { ++ran; return Json(); });
    testing::internal::CaptureStderr();
    auto r = answer_of(d, call("companion", "get_status", Json{{"x", 1}}));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refusal(r), "get_status is not available in this window");
    EXPECT_EQ(ran, 0);
    EXPECT_NE(err.find("corvane_desktop_lib"), std::string::npos) << err;
    EXPECT_NE(err.find("refused get_status from the companion window: not one of its commands"), std::string::npos) << err;
}

TEST(CommandGuard, CompanionListHasEighteenCommandsOfTheTable) {
    int n = 0;
    for (const auto& info : command_table()) {
        if (companion_may_call(info.name)) {
            ++n;
            EXPECT_EQ(info.subsystem, 58) << info.name;
        }
    }
    EXPECT_EQ(n, 18);
}

TEST(Dispatcher, RegistrationRefusesUnknownAndRepeatedNames) {
    Dispatcher d(inline_executors());
    auto body = [](const Args&) -> Result<Json> { return Json(); };
    EXPECT_THROW(d.register_handler("get_statuz", body), std::logic_error);
    d.register_handler("get_status", body);
    EXPECT_THROW(d.register_handler("get_status", body), std::logic_error);
    EXPECT_TRUE(d.serves("get_status"));
    EXPECT_FALSE(d.serves("list_briefs"));
    EXPECT_EQ(d.served_count(), 1u);
}

// One probe handler reading one argument of each kind; the table gives the payload and the answer.
TEST(HandlerFrame, ArgumentSentences) {
    Dispatcher d(inline_executors());
    d.register_handler("acknowledge_unprotected", [](const Args& a) -> Result<Json> {
        auto ticket = a.i64("ticket");
        if (!ticket) return std::unexpected(ticket.error());
        auto limit = a.opt_u32("limit");
        if (!limit) return std::unexpected(limit.error());
        auto lots = a.opt_f64("lots");
        if (!lots) return std::unexpected(lots.error());
        auto on = a.opt_flag("on");
        if (!on) return std::unexpected(on.error());
        auto name = a.opt_text("name");
        if (!name) return std::unexpected(name.error());
        Json out = Json::object();
        out["ticket"] = *ticket;
        out["limit"] = *limit ? Json(**limit) : Json();
        out["lots"] = *lots ? Json(**lots) : Json();
        out["on"] = *on ? Json(**on) : Json();
        out["name"] = *name ? Json(**name) : Json();
        return out;
    });
    const std::string pre = "invalid args `ticket` for command `acknowledge_unprotected`: ";
    struct Case {
        const char* payload;  // JSON text
        const char* want;     // compact answer, or the refusal
    };
    const Case cases[] = {
        {R"({"ticket":5})", R"({"limit":null,"lots":null,"name":null,"on":null,"ticket":5})"},
        {R"({"ticket":-9223372036854775808})", R"({"limit":null,"lots":null,"name":null,"on":null,"ticket":-9223372036854775808})"},
        {R"({"ticket":5,"limit":null,"lots":null,"on":null,"name":null,"extra":[1,2]})",
         R"({"limit":null,"lots":null,"name":null,"on":null,"ticket":5})"},
        {R"({"ticket":5,"limit":4294967295,"lots":2,"on":false,"name":"x"})",
         R"({"limit":4294967295,"lots":2.0,"name":"x","on":false,"ticket":5})"},
        {R"({})", "command acknowledge_unprotected missing required key ticket"},
        {R"([])", "command acknowledge_unprotected missing required key ticket"},
        {R"("ticket")", "command acknowledge_unprotected missing required key ticket"},
        {"null", "command acknowledge_unprotected missing required key ticket"},
        {R"({"Ticket":5})", "command acknowledge_unprotected missing required key ticket"},
        {R"({"ticket":true})", "invalid type: boolean `true`, expected i64"},
        {R"({"ticket":null})", "invalid type: null, expected i64"},
        {R"({"ticket":5.0})", "invalid type: floating point `5.0`, expected i64"},
        {R"({"ticket":5e0})", "invalid type: floating point `5.0`, expected i64"},
        {R"({"ticket":5.5})", "invalid type: floating point `5.5`, expected i64"},
        {R"({"ticket":"5"})", "invalid type: string \"5\", expected i64"},
        {R"({"ticket":[5]})", "invalid type: sequence, expected i64"},
        {R"({"ticket":{"a":5}})", "invalid type: map, expected i64"},
        {R"({"ticket":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"ticket":1,"limit":-1})", "L invalid value: integer `-1`, expected u32"},
        {R"({"ticket":1,"limit":4294967296})", "L invalid value: integer `4294967296`, expected u32"},
        {R"({"ticket":1,"lots":"2"})", "F invalid type: string \"2\", expected f64"},
        {R"({"ticket":1,"on":1})", "O invalid type: integer `1`, expected a boolean"},
        {R"({"ticket":1,"name":7})", "N invalid type: integer `7`, expected a string"},
        // The first failing argument ends the call.
        {R"({"limit":-1})", "command acknowledge_unprotected missing required key ticket"},
    };
    for (const auto& c : cases) {
        auto payload = parse_json(c.payload);
        ASSERT_TRUE(payload.has_value()) << c.payload;
        auto r = answer_of(d, call("main", "acknowledge_unprotected", *payload));
        std::string want = c.want;
        if (want.starts_with("{")) {
            ASSERT_TRUE(r.has_value()) << c.payload << ": " << r.error().message;
            EXPECT_EQ(to_json(*r), want);
            continue;
        }
        std::string key = "ticket";
        if (want.size() > 2 && want[1] == ' ') {
            key = want[0] == 'L' ? "limit" : want[0] == 'F' ? "lots" : want[0] == 'O' ? "on" : "name";
            want = want.substr(2);
        }
        EXPECT_EQ(refusal(r), "invalid args `" + key + "` for command `acknowledge_unprotected`: " + want) << c.payload;
    }
    // A float beyond the range never parses from text, but a value built in the program may be one.
    Json inf{{"ticket", 1}, {"lots", std::numeric_limits<double>::infinity()}};
    EXPECT_EQ(refusal(answer_of(d, call("main", "acknowledge_unprotected", inf))),
              "invalid args `lots` for command `acknowledge_unprotected`: invalid value: floating point `inf`, expected f64");
}

TEST(HandlerFrame, RawBytePayloadAndRecordArguments) {
    Dispatcher d(inline_executors());
    d.register_handler("set_desk_settings", [](const Args& a) -> Result<Json> {
        auto desk = a.record("desk", "struct DeskSettings");
        if (!desk) return std::unexpected(desk.error());
        return **desk;
    });
    d.register_handler("get_brief", [](const Args& a) -> Result<Json> {
        auto id = a.opt_i64("id");
        if (!id) return std::unexpected(id.error());
        return Json();
    });
    auto raw = call("main", "set_desk_settings", Json());
    raw.raw = std::string("\x01\x02", 2);
    EXPECT_EQ(refusal(answer_of(d, raw)),
              "invalid args `desk` for command `set_desk_settings`: command set_desk_settings expected a value for key desk "
              "but the IPC call used a bytes payload");
    auto raw_opt = call("main", "get_brief", Json());
    raw_opt.raw = std::string("x");
    EXPECT_EQ(refusal(answer_of(d, raw_opt)),
              "invalid args `id` for command `get_brief`: command get_brief expected a value for key id but the IPC call used "
              "a bytes payload");
    EXPECT_EQ(refusal(answer_of(d, call("main", "set_desk_settings", Json{{"desk", 3}}))),
              "invalid args `desk` for command `set_desk_settings`: invalid type: integer `3`, expected struct DeskSettings");
    auto ok = answer_of(d, call("main", "set_desk_settings", Json{{"desk", {{"scan_minutes", 30}}}}));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(to_json(*ok), R"({"scan_minutes":30})");
    // A body that yields nothing answers null.
    auto nothing = answer_of(d, call("main", "get_brief", Json::object()));
    ASSERT_TRUE(nothing.has_value());
    EXPECT_TRUE(nothing->is_null());
}

TEST(HandlerFrame, AThrowingHandlerStillAnswersExactlyOnce) {
    Dispatcher d(inline_executors());
    d.register_handler("get_status", [](const Args&) -> Result<Json> { throw std::runtime_error("boom"); });
    d.register_handler("get_account", [](const Args&) -> Result<Json> { throw 42; });
    testing::internal::CaptureStderr();
    EXPECT_EQ(refusal(answer_of(d, call("main", "get_status"))), "get_status stopped on an internal error");
    EXPECT_EQ(refusal(answer_of(d, call("main", "get_account"))), "get_account stopped on an internal error");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("boom"), std::string::npos);
}

TEST(HandlerFrame, ADroppedTaskStillAnswers) {
    // An executor that never runs what it gets, like a runtime that is stopping.
    Dispatcher d(Executors{[](Task) {}, [](Task) {}, [](Task) {}});
    d.register_handler("get_status", [](const Args&) -> Result<Json> { return Json(1); });
    EXPECT_EQ(refusal(answer_of(d, call("main", "get_status"))), "get_status was stopped before it answered");
}

TEST(HandlerFrame, BlockingRunsOnTheIpcThreadAsyncOnThePool) {
    IpcRuntime runtime(2);
    Dispatcher d(runtime.executors());
    std::mutex m;
    std::condition_variable cv;
    bool release_slow = false;
    std::vector<std::string> order;
    std::thread::id ipc_a, ipc_b;
    // `get_account` is asynchronous: the first call waits until the second has answered.
    d.register_handler("get_account", [&](const Args& a) -> Result<Json> {
        auto n = a.i64("n");
        if (*n == 1) {
            std::unique_lock l(m);
            cv.wait(l, [&] { return release_slow; });
        }
        return Json(*n);
    });
    d.register_handler("get_status", [&](const Args& a) -> Result<Json> {
        (a.i64("n").value() == 1 ? ipc_a : ipc_b) = std::this_thread::get_id();
        return Json();
    });
    auto handler = command_handler(d);
    auto record = [&](std::string what) {
        return [&, what](Result<Json> r) {
            std::lock_guard l(m);
            order.push_back(what + "=" + (r ? to_json(*r) : r.error().message));
            if (what == "fast") release_slow = true;
            cv.notify_all();
        };
    };
    handler(call("main", "get_account", Json{{"n", 1}}), record("slow"));
    handler(call("main", "get_account", Json{{"n", 2}}), record("fast"));
    handler(call("main", "get_status", Json{{"n", 1}}), record("s1"));
    handler(call("main", "get_status", Json{{"n", 2}}), record("s2"));
    {
        std::unique_lock l(m);
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return order.size() == 4; }));
    }
    auto pos = [&](const std::string& s) { return std::find(order.begin(), order.end(), s) - order.begin(); };
    EXPECT_LT(pos("fast=2"), pos("slow=1"));
    EXPECT_LT(pos("s1=null"), pos("s2=null"));
    EXPECT_EQ(ipc_a, ipc_b);
    EXPECT_NE(ipc_a, std::this_thread::get_id());
}

TEST(HandlerFrame, CallsAfterTheRuntimeStoppedAreStillAnswered) {
    IpcRuntime runtime(1);
    Dispatcher d(runtime.executors());
    d.register_handler("get_status", [](const Args&) -> Result<Json> { return Json(1); });
    runtime.stop();
    EXPECT_EQ(refusal(answer_of(d, call("main", "get_status"))), "get_status was stopped before it answered");
}


// A loopback service that holds every request until released, like a model or a download that takes
// minutes to answer.
class HeldService {
public:
    HeldService() {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_fd_, 64);
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        acceptor_ = std::thread([this] {
            for (;;) {
                int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) return;
                workers_.emplace_back([this, fd] { serve(fd); });
            }
        });
    }
    ~HeldService() {
        release();
        ::shutdown(listen_fd_, SHUT_RDWR);
        ::close(listen_fd_);
        acceptor_.join();
        for (auto& t : workers_) t.join();
    }
    void release() {
        std::lock_guard l(m_);
        released_ = true;
        cv_.notify_all();
    }
    bool wait_for_held(int n) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, std::chrono::seconds(10), [&] { return held_ >= n; });
    }
    int held() {
        std::lock_guard l(m_);
        return held_;
    }
    std::uint16_t port = 0;

private:
    void serve(int fd) {
        std::string got;
        char buf[1024];
        while (got.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        {
            std::unique_lock l(m_);
            ++held_;
            cv_.notify_all();
            cv_.wait(l, [&] { return released_; });
        }
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(fd);
    }
    int listen_fd_ = -1;
    std::thread acceptor_;
    std::vector<std::thread> workers_;  // the acceptor's only
    std::mutex m_;
    std::condition_variable cv_;
    int held_ = 0;
    bool released_ = false;
};

TEST(HandlerFrame, TradingCommandsAnswerWhileSlowCallsHoldEveryOtherThread) {
    IpcRuntime runtime;  // the application's own sizes
    Dispatcher d(runtime.executors());
    HeldService service;
    // A slow asynchronous command waiting for a loopback service, and a slow blocking one.
    d.register_handler("check_provider", [&](const Args&) -> Result<Json> {
        auto r = net::http_request(service.port, "GET", "/models");
        if (!r) return std::unexpected(r.error());
        return Json(r->body);
    });
    d.register_handler("get_status", [&](const Args&) -> Result<Json> {
        auto r = net::http_request(service.port, "GET", "/status");
        return Json(r ? r->body : "");
    });
    std::atomic<int> trading_runs{0};
    for (const char* name : {"close_all", "close_position", "set_trading_halted", "place_order"})
        d.register_handler(name, [&, name](const Args&) -> Result<Json> {
            ++trading_runs;
            return Json(name);
        });
    auto handler = command_handler(d);
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> answered;
    auto record = [&](std::string what) {
        return [&, what](Result<Json> r) {
            std::lock_guard l(m);
            answered.push_back(what + "=" + (r ? to_json(*r) : r.error().message));
            cv.notify_all();
        };
    };
    for (int i = 0; i < 16; ++i) handler(call("main", "check_provider"), record("slow"));
    handler(call("main", "get_status"), record("status"));
    ASSERT_TRUE(service.wait_for_held(5));  // every asynchronous thread and the IPC thread are held
    for (const char* name : {"close_all", "close_position", "set_trading_halted", "place_order"})
        handler(call("main", name), record(name));
    {
        std::unique_lock l(m);
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return answered.size() == 4; }))
            << "a trading command waited behind the slow calls";
    }
    EXPECT_EQ(service.held(), 5);  // the slow calls are all still waiting
    EXPECT_EQ(trading_runs.load(), 4);
    std::vector<std::string> first = answered;
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<std::string>{"close_all=\"close_all\"", "close_position=\"close_position\"",
                                               "place_order=\"place_order\"",
                                               "set_trading_halted=\"set_trading_halted\""}));
    service.release();
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return answered.size() == 21; }));
    EXPECT_EQ(std::count(answered.begin(), answered.end(), "slow=\"ok\""), 16);
}

TEST(HandlerFrame, TheTradingCommands) {
    for (std::string_view n : {"close_all", "place_order", "close_position", "modify_position", "set_trading_halted",
                               "cancel_pending_orders"})
        EXPECT_TRUE(is_trading_command(n)) << n;
    for (std::string_view n : {"get_status", "preview_order", "check_provider", "set_risk_limits", "close_all "})
        EXPECT_FALSE(is_trading_command(n)) << n;
}

}  // namespace
}  // namespace corvane::dispatch

#include "engine/bridge/bridge_task.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <thread>

#include "engine/bridge/key_check.hpp"
#include "engine/bridge/testing/raw_http.hpp"

namespace corvane::bridge {
namespace {

// Binds real ephemeral sockets but answers for the port asked, or fails with scripted errors.
class ScriptedBinder final : public Binder {
public:
    std::expected<ListenSocket, std::error_code> bind_loopback(std::uint16_t port) override {
        std::lock_guard g(mu);
        asked.push_back(port);
        auto& q = errors[port];
        if (!q.empty()) {
            auto e = q.front();
            if (q.size() > 1 || !sticky) q.pop_front();
            return std::unexpected(std::error_code(e, std::system_category()));
        }
        auto real = system_binder()->bind_loopback(0);
        if (!real) return real;
        real_port = real->port();
        return ListenSocket(real->release(), port);
    }
    std::mutex mu;
    std::map<std::uint16_t, std::deque<int>> errors;
    std::vector<std::uint16_t> asked;
    std::uint16_t real_port = 0;
    bool sticky = false;  // the last scripted error repeats
};

struct Harness {
    std::shared_ptr<ScriptedBinder> binder = std::make_shared<ScriptedBinder>();
    std::shared_ptr<std::atomic<std::uint16_t>> listen_port = std::make_shared<std::atomic<std::uint16_t>>(0);
    std::mutex mu;
    std::optional<std::string> error;
    std::vector<TradeAlert> alerts;
    std::vector<int> pauses;
    bool plist = false;
    std::size_t stop_after_pauses = 1;
    std::function<void(HttpServer&)> on_serving;
    std::stop_source stop;

    void run(std::uint16_t port, bool ready = true) {
        BridgeTaskConfig config;
        config.port = port;
        config.api_key = "k";
        config.link_keys = LinkKeyPair::generate();
        BridgeTaskCells cells;
        cells.listen_port = listen_port;
        cells.set_error = [this](std::optional<std::string> e) {
            std::lock_guard g(mu);
            error = std::move(e);
        };
        BridgeTaskHooks hooks;
        hooks.wait_ready = [ready](std::stop_token) { return ready; };
        hooks.binder = binder;
        hooks.forward_rule_installed = [this] { return plist; };
        hooks.send_alert = [this](const TradeAlert& a) {
            std::lock_guard g(mu);
            alerts.push_back(a);
        };
        hooks.sleep = [this](std::chrono::seconds s, std::stop_token) {
            std::lock_guard g(mu);
            pauses.push_back(static_cast<int>(s.count()));
            if (pauses.size() >= stop_after_pauses) {
                stop.request_stop();
                return false;
            }
            return true;
        };
        hooks.on_serving = [this](HttpServer& s) {
            if (on_serving) on_serving(s);
        };
        hooks.lockout = std::make_shared<Lockout>();
        bridge_server_task(config, cells, hooks, stop.get_token());
    }
};

TEST(BridgeTask, PauseDoublesUpToFiveMinutes) {
    int expected[] = {5, 10, 20, 40, 80, 160, 300, 300, 300};
    for (std::uint32_t n = 1; n <= 9; ++n) EXPECT_EQ(retry_pause_seconds(n), expected[n - 1]);
}

TEST(BridgeTask, InternalPortInUseHasNoFallbackAndAlertsOnce) {
    Harness h;
    h.binder->errors[kInternalPort] = {EADDRINUSE};
    h.binder->sticky = true;
    h.plist = true;
    h.stop_after_pauses = 8;
    h.run(kInternalPort);
    EXPECT_EQ(h.pauses, (std::vector<int>{5, 10, 20, 40, 80, 160, 300, 300}));
    EXPECT_EQ(h.alerts.size(), 1u);
    EXPECT_EQ(h.alerts[0].title, "MetaTrader can't connect to the app");
    std::string msg = "Bridge server failed on port 47821: Address already in use. Another program is using this port "
                      "(a web server such as Apache or nginx, or Docker). Stop it, then restart the app.";
    EXPECT_EQ(h.alerts[0].body, msg + " The app keeps trying by itself; until then nothing reaches MetaTrader, and "
                                      "stops already at the broker still work.");
    EXPECT_EQ(h.error, msg + " The app tries again by itself every few minutes.");
    for (auto p : h.binder->asked) EXPECT_EQ(p, kInternalPort);
    EXPECT_EQ(h.listen_port->load(), 0);
}

TEST(BridgeTask, FallbackRules) {
    struct Case {
        int error;         // on port 80; 0 = free
        bool plist;
        std::uint16_t listens;  // 0 = fails
        const char* hint_start;
    } cases[] = {
        {0, true, 80, nullptr},
        {EADDRINUSE, true, kInternalPort, nullptr},
        {EACCES, false, kInternalPort, nullptr},
        {EPERM, false, kInternalPort, nullptr},
        {EADDRINUSE, false, 0, " Another program"},
        {ENOMEM, false, 0, nullptr},
    };
    for (const auto& c : cases) {
        Harness h;
        if (c.error) h.binder->errors[80] = {c.error};
        h.plist = c.plist;
        std::uint16_t seen = 0;
        h.on_serving = [&](HttpServer& s) {
            seen = h.listen_port->load();
            EXPECT_FALSE(h.error.has_value());
            s.stop();  // serving ends: counts as a failure, ends the test at the first pause
        };
        h.run(80);
        EXPECT_EQ(seen, c.listens) << c.error;
        EXPECT_EQ(h.listen_port->load(), 0);
        ASSERT_TRUE(h.error);
        if (c.listens) {
            EXPECT_EQ(*h.error, "The bridge server stopped. The app tries again by itself every few minutes.");
        } else {
            EXPECT_EQ(h.error->rfind("Bridge server failed on port 80: ", 0), 0u) << *h.error;
            auto hint = h.error->find(c.hint_start ? c.hint_start : ". The app tries");
            EXPECT_NE(hint, std::string::npos) << *h.error;
        }
    }
}

TEST(BridgeTask, RecoveryClearsTheErrorAndTheNextFailureAlertsAgain) {
    Harness h;
    h.binder->errors[80] = {EADDRINUSE, EADDRINUSE};
    h.stop_after_pauses = 3;
    int served = 0;
    std::optional<std::string> error_while_serving;
    std::string health;
    std::thread client;
    h.on_serving = [&](HttpServer& s) {
        ++served;
        error_while_serving = h.error;
        EXPECT_EQ(h.listen_port->load(), 80);
        // The bridge answers on its real port while it serves (serve() runs after this hook).
        client = std::thread([&, port = h.binder->real_port, server = &s] {
            health = testing::http(port, "GET", "/health").body;
            server->stop();
        });
    };
    h.run(80);
    client.join();
    EXPECT_EQ(health, "ok");
    EXPECT_EQ(served, 1);
    EXPECT_FALSE(error_while_serving);
    EXPECT_EQ(h.pauses, (std::vector<int>{5, 10, 5}));  // the run of failures starts again after serving
    EXPECT_EQ(h.alerts.size(), 2u);
}

TEST(BridgeTask, NothingIsBoundBeforeReadiness) {
    Harness h;
    h.run(80, /*ready=*/false);
    EXPECT_TRUE(h.binder->asked.empty());
    EXPECT_EQ(h.listen_port->load(), 0);
    EXPECT_FALSE(h.error);
}

TEST(BridgeTask, PortZeroBindsAnyFreePortAndStopEndsTheRun) {
    Harness h;
    h.binder = nullptr;  // the real binder
    BridgeTaskConfig config;
    config.port = 0;
    config.api_key = "k";
    config.link_keys = LinkKeyPair::generate();
    auto port = std::make_shared<std::atomic<std::uint16_t>>(0);
    BridgeTaskCells cells{port, nullptr};
    BridgeTaskHooks hooks = default_bridge_hooks();
    std::atomic<bool> serving{false};
    hooks.on_serving = [&](HttpServer&) { serving = true; };
    std::jthread task([&](std::stop_token st) { bridge_server_task(config, cells, hooks, st); });
    while (!serving) std::this_thread::yield();
    ASSERT_NE(port->load(), 0);
    EXPECT_EQ(testing::http(port->load(), "GET", "/health").status, 200);
    task.request_stop();
    task.join();
    EXPECT_EQ(port->load(), 0);
}

}  // namespace
}  // namespace corvane::bridge

#pragma once
// A real engine on a temporary trading.db with a hand-moved clock, driven by the simulated Expert
// Advisor in-process: poll() takes the next dispatch line and hands the terminal's replies back.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "engine/db/trading_db.hpp"
#include "engine/queue/dispatch.hpp"
#include "engine/queue/queue.hpp"
#include "engine/state/recovery.hpp"
#include "engine/test_support/temp_dir.hpp"
#include "tools/sim_ea/sim_ea_terminal.hpp"

namespace corvane::engine {

// A manual clock safe to read from the waiting threads.
class TestClock final : public Clock {
public:
    explicit TestClock(std::int64_t start_ms = 1'780'000'000'000) : ms_(start_ms) {}
    std::int64_t now_ms() const override { return ms_.load(); }
    std::chrono::steady_clock::time_point steady_now() const override {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms_.load()));
    }
    void advance_ms(std::int64_t d) { ms_ += d; }
    void set_ms(std::int64_t v) { ms_ = v; }

private:
    std::atomic<std::int64_t> ms_;
};

struct EngineFixture {
    TempDir dir;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    std::shared_ptr<Engine> engine;
    sim_ea::SimTerminal sim;
    EventReceiver events;
    std::string login = "10001";
    std::string chart = "EURUSD-H1";

    explicit EngineFixture(std::string zone = "UTC") {
        auto db = open_trading_db(dir.path());
        EXPECT_TRUE(db) << db.error().message;
        engine = make_engine(std::move(*db), {}, clock, std::move(zone));
        events = subscribe_events();
    }
    EventReceiver subscribe_events() { return engine->events->subscribe(); }

    // One poll of the simulated EA; true when it took a command. Replies are delivered unless the
    // terminal drops the link; `held` keeps them instead (a slow reply the test delivers later).
    bool poll(std::vector<std::string>* held = nullptr) {
        auto line = dispatch_next_command(*engine, login, "3.05", chart, "MT5");
        if (!line) return false;
        auto r = sim.handle(*line);
        if (r.disconnect) return true;
        for (auto& reply : r.replies) {
            if (held || r.delay_ms > 0) {
                if (held) held->push_back(reply);
            } else {
                process_ack(*engine, reply);
            }
        }
        return true;
    }

    std::future<Outcome> send_async(EngineCommand c, std::string source = "test",
                                    std::optional<std::string> id = std::nullopt) {
        const auto before = queued_total();
        auto f = std::async(std::launch::async, [this, c = std::move(c), source, id] {
            return engine_queue_and_await(*engine, c, source, id);
        });
        wait_for([&] { return queued_total() > before; });
        return f;
    }

    // Commands waiting in the map (queued or taken, not yet answered).
    std::size_t queued_total() {
        std::lock_guard lk(engine->queue_mu);
        return engine->queue.pending.size();
    }

    void advance(std::int64_t ms) {
        clock->advance_ms(ms);
        engine->wake_waiters();
    }

    template <class F>
    static void wait_for(F&& cond) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!cond()) {
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "condition not reached";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Polls until a command is taken (another thread queues it).
    void poll_until_taken() {
        wait_for([&] { return poll(); });
    }

    std::vector<EngineEvent> drain() {
        std::vector<EngineEvent> out;
        for (;;) {
            auto r = events.try_recv();
            if (auto* e = std::get_if<EngineEvent>(&r)) out.push_back(std::move(*e));
            else break;
        }
        return out;
    }
    std::vector<std::string> command_states(const std::vector<EngineEvent>& evs) {
        std::vector<std::string> out;
        for (const auto& e : evs)
            if (auto* c = std::get_if<CommandEvent>(&e)) out.push_back(c->state);
        return out;
    }

    std::optional<CommandRow> row(const std::string& id) {
        auto db = engine->db.lock();
        auto r = command_by_id(*db, id);
        EXPECT_TRUE(r);
        return r ? *r : std::nullopt;
    }
};

}  // namespace corvane::engine

#include "app/supervise/supervise.hpp"

#include <atomic>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/log/log.hpp"

namespace corvane::app {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// Waits by moving the manual clock, so restart delays pass at once.
class ClockWaiter final : public Waiter {
public:
    explicit ClockWaiter(std::shared_ptr<ManualClock> c) : clock(std::move(c)) {}
    bool wait_for(std::stop_token stop, std::chrono::nanoseconds d) override {
        waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(d).count());
        clock->advance_ms(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
        return !stop.stop_requested();
    }
    std::shared_ptr<ManualClock> clock;
    std::vector<std::int64_t> waits;
};

TEST(PanicTracker, DelaysDoubleFromFiveToThreeHundredAndLongRunsResetTheStreak) {
    PanicTracker t;
    steady::time_point now{};
    std::vector<std::int64_t> delays;
    // Quick panics spread over more than an hour, so the task never gives up.
    for (int i = 0; i < 9; ++i) {
        auto start = now;
        now += 2s;
        auto d = t.on_panic(now, start, 5s);
        ASSERT_FALSE(d.give_up) << i;
        delays.push_back(std::chrono::duration_cast<std::chrono::seconds>(d.delay).count());
        now += 1000s;  // time between panics, not part of the next run
    }
    EXPECT_EQ(delays, (std::vector<std::int64_t>{5, 10, 20, 40, 80, 160, 300, 300, 300}));

    // A run of exactly 600 s restarts the streak at 1; 599.9 s lengthens it.
    PanicTracker a;
    EXPECT_EQ(a.on_panic(steady::time_point{} + 600s, steady::time_point{}, 5s).delay, 5s);
    EXPECT_EQ(a.on_panic(steady::time_point{} + 2000s, steady::time_point{} + 1400s, 5s).delay, 5s);
    EXPECT_EQ(a.on_panic(steady::time_point{} + 2599900ms, steady::time_point{} + 2000s, 5s).delay, 10s);
}

TEST(PanicTracker, FifthPanicWithinTheHourGivesUpAndTheWindowEdgeIsInclusive) {
    steady::time_point t0{};
    auto run = [](PanicTracker& t, steady::time_point at) { return t.on_panic(at, at, 5s); };

    PanicTracker exact;
    run(exact, t0);
    for (int i = 1; i < 4; ++i) run(exact, t0 + i * 10s);
    auto d = run(exact, t0 + 3600s);
    EXPECT_TRUE(d.give_up);
    EXPECT_EQ(d.count, 5u);

    PanicTracker over;
    run(over, t0);
    for (int i = 1; i < 4; ++i) run(over, t0 + i * 10s);
    d = run(over, t0 + 3600s + 1ns);
    EXPECT_FALSE(d.give_up);
    EXPECT_EQ(d.count, 4u);
}

TEST(TaskHealthTable, SnapshotListsOnlyTroubledTasksInByteOrder) {
    TaskHealthTable t;
    t.register_task("news");
    t.register_task("auto mode watchdog");
    t.register_task("Setup Radar");
    EXPECT_TRUE(t.snapshot().empty());
    EXPECT_EQ(t.all().front().name, "Setup Radar");

    std::string long_text;
    for (int i = 0; i < 301; ++i) long_text += "\u00e9";
    t.record_panic("news", long_text, 1234, false);
    t.record_one_shot_panic("The lead's turn", "boom", -5);
    auto s = t.snapshot();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].name, "The lead's turn");
    EXPECT_EQ(s[0].last_panic_ms, 0);
    EXPECT_EQ(s[1].restarts, 1u);
    EXPECT_EQ(s[1].last_error->size(), 600u);  // 300 two-byte characters, none split
    t.register_task("news");
    EXPECT_EQ(t.snapshot()[1].restarts, 1u);  // a second start keeps the record
}

TEST(PanicPayload, TextOrTheFixedSentence) {
    EXPECT_EQ(panic_payload_text(std::make_exception_ptr(std::runtime_error("bad"))), "bad");
    EXPECT_EQ(panic_payload_text(std::make_exception_ptr(std::string("owned"))), "owned");
    EXPECT_EQ(panic_payload_text(std::make_exception_ptr(42)), "a panic without a message");
}

TEST(Supervisor, RestartsAPanickingTaskThenGivesUpWithOneAlert) {
    auto clock = std::make_shared<ManualClock>();
    auto waiter = std::make_shared<ClockWaiter>(clock);
    TaskHealthTable health;
    std::atomic<int> runs{0};
    std::vector<std::pair<std::string, std::string>> alerts;
    {
        Supervisor sup({clock, waiter, &health, [&](const std::string& n, const std::string& m) {
                            alerts.emplace_back(n, m);
                        }});
        sup.spawn_supervised("news", 5000ms, [&](TaskContext&) {
            ++runs;
            clock->advance_ms(2000);
            throw std::runtime_error(std::string(500, 'x'));
        });
        for (int i = 0; i < 2000 && alerts.empty(); ++i) std::this_thread::sleep_for(1ms);
        sup.stop_all();
    }
    EXPECT_EQ(runs.load(), 5);
    EXPECT_EQ(waiter->waits, (std::vector<std::int64_t>{5, 10, 20, 40}));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, "news");
    EXPECT_EQ(alerts[0].second.size(), 500u);
    auto s = health.snapshot();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].restarts, 4u);
    EXPECT_TRUE(s[0].gave_up);
    EXPECT_EQ(s[0].last_error->size(), 300u);
    EXPECT_EQ(task_gave_up_title("news"), "A background task stopped: news");
    EXPECT_EQ(task_gave_up_body(alerts[0].second),
              "It failed 5 times within an hour and is no longer restarted (" + std::string(160, 'x') +
                  "). Restart the app; if it happens again, send a report from Help \u2192 Health checks. Your "
                  "positions and their stops stay with your broker.");
}

TEST(Supervisor, ReturningTaskEndsWithoutRestartAndStopCancelsSleepingTasks) {
    TaskHealthTable health;
    std::atomic<int> runs{0};
    std::atomic<bool> woke{false};
    corvane::log::Capture capture;
    {
        Supervisor sup({system_clock(), real_waiter(), &health, {}});
        sup.spawn_supervised("trading account", 5000ms, [&](TaskContext&) { ++runs; });
        sup.spawn_supervised("news", 5000ms, [&](TaskContext& ctx) {
            if (!ctx.sleep_for(std::chrono::hours(1))) woke = true;
        });
        std::this_thread::sleep_for(20ms);
        sup.stop_all();
    }
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(woke.load());
    EXPECT_TRUE(health.snapshot().empty());
    EXPECT_EQ(health.all().size(), 2u);
    int finished = 0;
    for (const auto& line : capture.lines()) {
        if (line.message != "background task trading account finished") continue;
        ++finished;
        EXPECT_EQ(line.level, corvane::log::Level::Info);
    }
    EXPECT_EQ(finished, 1);
}

}  // namespace
}  // namespace corvane::app

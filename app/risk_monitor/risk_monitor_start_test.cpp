#include "app/risk_monitor/risk_monitor_start.hpp"

#include <atomic>

#include <gtest/gtest.h>

#include "app/roster/roster.hpp"
#include "engine/db/trading_db.hpp"
#include "engine/state/engine.hpp"
#include "engine/state/recovery.hpp"
#include "engine/test_support/temp_dir.hpp"

namespace corvane::app {
namespace {

class StepClock final : public Clock {
public:
    std::int64_t now_ms() const override { return ms.load(); }
    std::chrono::steady_clock::time_point steady_now() const override {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms.load()));
    }
    std::atomic<std::int64_t> ms{1'780'000'000'000};
};

// Moves the engine's clock instead of sleeping; stops the run after three waits.
class StepWaiter final : public Waiter {
public:
    StepWaiter(std::shared_ptr<StepClock> c, std::stop_source s) : clock(std::move(c)), stop(std::move(s)) {}
    bool wait_for(std::stop_token token, std::chrono::nanoseconds d) override {
        waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
        clock->ms += std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
        if (waits.size() == 3) stop.request_stop();
        return !token.stop_requested();
    }
    std::shared_ptr<StepClock> clock;
    std::stop_source stop;
    std::vector<std::int64_t> waits;
};

TEST(RiskMonitorTask, RunsOnItsFiveSecondScheduleUntilTheApplicationStops) {
    engine::TempDir dir;
    auto db = engine::open_trading_db(dir.path());
    ASSERT_TRUE(db) << db.error().message;
    auto clock = std::make_shared<StepClock>();
    auto eng = engine::make_engine(std::move(*db), {}, clock, "UTC");
    int guard_runs = 0;
    engine::MonitorSteps steps;
    steps.stop_guard = [&](engine::Engine&) { ++guard_runs; };
    std::stop_source stop;
    StepWaiter waiter(clock, stop);
    TaskContext cx{stop.get_token(), &waiter};
    risk_monitor_task_run(eng, steps)(cx);
    EXPECT_EQ(waiter.waits, (std::vector<std::int64_t>{5000, 5000, 5000}));
    EXPECT_EQ(guard_runs, 0) << "no Expert Advisor online: the ticks send and run nothing";
    EXPECT_TRUE(roster_index(kRiskMonitorTaskName));
}

}  // namespace
}  // namespace corvane::app

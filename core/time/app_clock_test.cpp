#include "core/time/app_clock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;

TEST(AppClock, AMoveWakesTheWaitsThatFallDueAndNoOthers) {
    AppClock clock;
    const auto wall = clock.now_ms();
    const auto start = clock.steady_now();
    std::atomic<int> woke_hour{0}, woke_day{0};
    std::stop_source stop;
    std::jthread hour([&] { woke_hour = clock.wait_until(stop.get_token(), start + 1h) ? 1 : -1; });
    std::jthread day([&] { woke_day = clock.wait_for(stop.get_token(), 24h) ? 1 : -1; });
    clock.advance(59min);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(woke_hour.load(), 0);
    clock.advance(-5min);  // never backwards
    clock.advance(2min);
    hour.join();
    EXPECT_EQ(woke_hour.load(), 1);
    EXPECT_EQ(woke_day.load(), 0);
    EXPECT_GE(clock.now_ms() - wall, 61 * 60'000);
    EXPECT_EQ(clock.offset(), 61min);
    // Quitting ends the other wait at once.
    stop.request_stop();
    day.join();
    EXPECT_EQ(woke_day.load(), -1);
    EXPECT_TRUE(clock.wait_for(std::stop_token{}, 1ms));
    EXPECT_EQ(clock.local_now().local.year >= 2024, true);
}

}  // namespace
}  // namespace corvane

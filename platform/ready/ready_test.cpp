#include "platform/ready/ready.hpp"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::ready {
namespace {

TEST(ReadyTest, MarkReleasesEveryWaiterAndLaterWaitersPassAtOnce) {
    ReadyFlag flag;
    EXPECT_FALSE(flag.is_ready());
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) waiters.emplace_back([&] {
        flag.wait();
        ++released;
    });
    std::atomic<int> callbacks{0};
    flag.when_ready([&] { ++callbacks; });
    EXPECT_EQ(callbacks.load(), 0);
    flag.mark();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released.load(), 4);
    EXPECT_EQ(callbacks.load(), 1);
    flag.mark();  // harmless
    flag.wait();
    flag.when_ready([&] { ++callbacks; });
    EXPECT_EQ(callbacks.load(), 2);
}

TEST(ReadyTest, CancelledWaitReturnsFalseWhileTheFlagIsDown) {
    ReadyFlag flag;
    std::stop_source stop;
    std::thread t([&] { EXPECT_FALSE(flag.wait(stop.get_token())); });
    stop.request_stop();
    t.join();
    EXPECT_FALSE(flag.is_ready());
    std::stop_source later;
    flag.mark();
    EXPECT_TRUE(flag.wait(later.get_token()));
}

}  // namespace
}  // namespace corvane::ready

#include "core/net/accept_pause.hpp"

#include <cerrno>

#include <gtest/gtest.h>

#include "core/log/log.hpp"
#include "core/time/clock.hpp"

namespace corvane::net {
namespace {

TEST(AcceptFailures, AStormIsOneLinePerIntervalWithItsCountAndAlwaysAPause) {
    auto clock = std::make_shared<ManualClock>();
    AcceptFailures failures("gateway", "corvane_desktop_lib::shell", clock, std::chrono::seconds(10));
    log::Capture capture;
    for (int i = 0; i < 100'000; ++i) {
        auto pause = failures.failed(EMFILE, "Too many open files");
        ASSERT_TRUE(pause);
        EXPECT_EQ(*pause, kAcceptPause);
        if (i % 1000 == 999) clock->advance_ms(100);  // 100,000 failures over 10 s
    }
    clock->advance_ms(1);
    (void)failures.failed(ENFILE, "Too many open files in system");
    EXPECT_EQ(failures.total(), 100'001u);
    EXPECT_EQ(failures.lines_logged(), 2u);
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "gateway accept failed: Too many open files");
    EXPECT_EQ(lines[0].level, log::Level::Warn);
    EXPECT_EQ(lines[1].message, "gateway accept failed: Too many open files in system (100000 times since the last report)");
}

TEST(AcceptFailures, ABrokenListenerIsNotWaitedOut) {
    AcceptFailures failures("bridge server", "corvane_engine::bridge");
    for (int e : {EMFILE, ENFILE, ENOBUFS, ENOMEM, ECONNABORTED, EPROTO, EPERM, EINTR, ECONNRESET})
        EXPECT_TRUE(failures.failed(e, "x")) << e;
    for (int e : {EBADF, EINVAL, ENOTSOCK, EOPNOTSUPP}) EXPECT_FALSE(failures.failed(e, "x")) << e;
    EXPECT_EQ(failures.lines_logged(), 1u);  // the first failure only: the rest fell in its interval
    EXPECT_TRUE(out_of_descriptors(EMFILE));
    EXPECT_TRUE(out_of_descriptors(ENFILE));
    EXPECT_FALSE(out_of_descriptors(ENOMEM));
}

}  // namespace
}  // namespace corvane::net

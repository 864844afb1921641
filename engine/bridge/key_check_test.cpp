#include "engine/bridge/key_check.hpp"

#include <gtest/gtest.h>

#include "core/time/clock.hpp"

namespace corvane::bridge {
namespace {

TEST(KeyCheck, TenWrongKeysLockOutAndTheRightKeyStillPasses) {
    Lockout lo;
    ManualClock clock;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(check_ea_key("bad", "secret", lo, clock), 401) << i;
        clock.advance_ms(1000);
    }
    EXPECT_EQ(lo.snapshot().wrong_count, 10u);
    EXPECT_EQ(check_ea_key("bad", "secret", lo, clock), 429);
    EXPECT_EQ(lo.snapshot().wrong_count, 10u);  // not counted during the lock-out
    EXPECT_EQ(check_ea_key("secret", "secret", lo, clock), 0);
    // 60,001 ms after the lock-out began a wrong key starts a new window.
    clock.advance_ms(60'001 - 1000);
    EXPECT_EQ(check_ea_key("bad", "secret", lo, clock), 401);
    EXPECT_EQ(lo.snapshot().wrong_count, 1u);
}

TEST(KeyCheck, WindowIsFixedNotSliding) {
    Lockout lo;
    ManualClock clock;
    auto start = clock.now_ms();
    for (int i = 0; i < 9; ++i) EXPECT_EQ(check_ea_key("x", "secret", lo, clock), 401);
    clock.set_ms(start + 61'000);
    EXPECT_EQ(check_ea_key("x", "secret", lo, clock), 401);
    auto s = lo.snapshot();
    EXPECT_EQ(s.wrong_count, 1u);
    EXPECT_EQ(s.window_start_ms, start + 61'000);
    EXPECT_EQ(s.locked_until_ms, 0);
}

TEST(KeyCheck, EmptyAndLengthMismatches) {
    Lockout lo;
    ManualClock clock;
    EXPECT_EQ(check_ea_key("", "", lo, clock), 401);  // an empty expected key never matches
    EXPECT_EQ(check_ea_key("anything", "", lo, clock), 401);
    EXPECT_EQ(check_ea_key("secre", "secret", lo, clock), 401);
    EXPECT_EQ(check_ea_key("secret!", "secret", lo, clock), 401);
    EXPECT_EQ(check_ea_key("secret", "secret", lo, clock), 0);
}

}  // namespace
}  // namespace corvane::bridge

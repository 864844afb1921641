#include "platform/sync/recovering_mutex.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

namespace corvane::sync {
namespace {

TEST(RecoveringMutexTest, PanicWhileHeldIsTakenOverWithTheDataAsLeft) {
    RecoveringMutex<int> m("corvane_desktop_lib::settings::Settings", 1);
    auto panic = [&] {
        try {
            auto g = m.lock();
            *g = 2;
            throw std::runtime_error("boom");
        } catch (const std::runtime_error&) {
        }
    };
    panic();
    EXPECT_EQ(*m.lock(), 2);
    auto list = recovered_locks();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].type, "Settings");
    EXPECT_EQ(list[0].count, 1u);
    EXPECT_NE(list[0].place.find("recovering_mutex_test.cpp:"), std::string::npos);

    panic();
    { auto g = m.lock(); }
    EXPECT_EQ(recovered_locks()[0].count, 2u);
    // A clean holder leaves no poison behind.
    { auto g = m.lock(); }
    EXPECT_EQ(recovered_locks()[0].count, 2u);
}

}  // namespace
}  // namespace corvane::sync

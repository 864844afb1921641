#include "agents/backtest/keep_open_io.hpp"

#include <gtest/gtest.h>

namespace corvane::backtest {
namespace {

TEST(KeepOpenState, WrittenFormAndStrictReading) {
    OpenTrade t{"long", "2024.01.02 10:00", 1.1, 1.095, 1.09, 0, "trailing stop", 3, 0.5, 1.25, 0.2, std::nullopt};
    const std::string text = open_trade_json(t);
    EXPECT_EQ(text,
              R"({"side":"long","entry_time":"2024.01.02 10:00","entry":1.1,"stop":1.095,"initial_stop":1.09,)"
              R"("target":0.0,"stop_kind":"trailing stop","bars":3,"open_r":0.5,"mfe_r":1.25,"mae_r":0.2,)"
              R"("exit_next_open":null})");
    auto back = read_open_trade(text);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, t);
    t.exit_next_open = "time limit";
    EXPECT_EQ(*read_open_trade(open_trade_json(t)), t);
    // exit_next_open may be absent; any other key is required.
    auto no_exit = read_open_trade(
        R"({"side":"short","entry_time":"t","entry":1,"stop":2,"initial_stop":2,"target":0,"stop_kind":"stop",)"
        R"("bars":0,"open_r":0,"mfe_r":0,"mae_r":0})");
    ASSERT_TRUE(no_exit.has_value()) << no_exit.error().message;
    EXPECT_FALSE(no_exit->exit_next_open.has_value());
    auto missing = read_open_trade(R"({"side":"short"})");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message.rfind("missing field `entry_time`", 0), 0u) << missing.error().message;

    QueuedEntry q{"short", "2024.01.02 11:00", 0.0015};
    EXPECT_EQ(queued_entry_json(q), R"({"side":"short","decided_at":"2024.01.02 11:00","stop_dist":0.0015})");
    EXPECT_EQ(*read_queued_entry(queued_entry_json(q)), q);
    auto twice = read_queued_entry(R"({"side":"a","side":"b","decided_at":"x","stop_dist":1})");
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error().message.rfind("duplicate field `side`", 0), 0u) << twice.error().message;
}

}  // namespace
}  // namespace corvane::backtest

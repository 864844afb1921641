#include "agents/market/unclosed.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"

namespace corvane::market {
namespace {

std::vector<Bar> bars(std::initializer_list<const char*> times) {
    std::vector<Bar> out;
    for (const char* t : times) out.push_back(Bar{t, 1, 1, 1, 1, 0});
    return out;
}

TEST(UnclosedBars, Table) {
    // Broker now: 2026.12.16 10:20:00.
    const auto now = parse_mt_time("2026.12.16 10:20:00");
    ASSERT_TRUE(now);
    struct Case {
        std::vector<Bar> in;
        const char* tf;
        std::optional<std::int64_t> now;
        std::size_t kept;
    };
    const Case cases[] = {
        {bars({"2026.12.16 09:00", "2026.12.16 10:00"}), "H1", now, 1},         // opened 20 minutes ago
        {bars({"2026.12.16 08:20", "2026.12.16 09:20"}), "h1", now, 2},         // exactly 60 minutes ago stays
        {bars({"2026.12.16 10:00", "2026.12.16 10:15"}), "M5", now, 2},
        {bars({"2026.12.16 10:00", "2026.12.16 10:16"}), "M5", now, 1},
        {bars({"2026.12.16 10:00", "not a time"}), "H1", now, 2},               // unreadable last bar stops
        {bars({"2026.12.16 10:00"}), "H2", now, 1},                             // unknown timeframe
        {bars({"2026.12.16 10:00"}), "H1", std::nullopt, 1},                    // no broker clock
        {bars({"2026.12.16 09:30", "2026.12.16 10:00"}), "D1", now, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(drop_unclosed_bars(c.in, c.tf, c.now).size(), c.kept) << c.tf;
}

class BrokerClockTest : public records::testing::HistoryDbTest {};

TEST_F(BrokerClockTest, NowNeedsAnOffset) {
    EXPECT_FALSE(broker_now_secs(shared(), 1'000'000).has_value());
    run("INSERT INTO app_kv (k, v) VALUES ('broker_offset_s', '7200')");
    EXPECT_EQ(broker_now_secs(shared(), 1'000'999), 1000 + 7200);
}

}  // namespace
}  // namespace corvane::market

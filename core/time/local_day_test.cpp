#include "core/time/local_day.hpp"

#include <gtest/gtest.h>

#include "core/time/time.hpp"

namespace corvane {
namespace {

std::int64_t utc(int y, int mo, int d, int h, int mi = 0) { return days_from_civil(y, mo, d) * 86'400'000 + (h * 60 + mi) * 60'000LL; }

TEST(LocalDay, MidnightsAcrossClockChanges) {
    EXPECT_EQ(local_midnight_ms(2026, 3, 4, "UTC"), utc(2026, 3, 4, 0));
    EXPECT_EQ(local_midnight_ms(2026, 3, 4, "Asia/Tokyo"), utc(2026, 3, 3, 15));
    // Sao Paulo skipped 2018-11-04 00:00 (the clock went from 23:59:59 to 01:00).
    EXPECT_EQ(local_midnight_ms(2018, 11, 4, "America/Sao_Paulo"), std::nullopt);
    EXPECT_EQ(local_midnight_ms(2018, 11, 5, "America/Sao_Paulo"), utc(2018, 11, 5, 2));
    // Havana went back from 01:00 to 00:00 on 2023-11-05: the earlier of the two midnights.
    EXPECT_EQ(local_midnight_ms(2023, 11, 5, "America/Havana"), utc(2023, 11, 5, 4));
    EXPECT_EQ(local_midnight_ms(2026, 2, 30, "UTC"), std::nullopt);
    EXPECT_EQ(local_midnight_ms(2026, 3, 4, "Nowhere/Else"), std::nullopt);
    set_local_zone("Asia/Tokyo");
    EXPECT_EQ(local_midnight_ms(2026, 3, 4), utc(2026, 3, 3, 15));
    set_local_zone("");
}

TEST(LocalDay, TimeLabels) {
    set_local_zone("Europe/Berlin");  // UTC+1 in March before the change
    const std::int64_t now = utc(2026, 3, 4, 12);
    EXPECT_EQ(local_time_label(utc(2026, 3, 4, 22, 59), now), "23:59");
    EXPECT_EQ(local_time_label(utc(2026, 3, 4, 23, 0), now), "Thu 00:00");
    EXPECT_EQ(local_time_label(utc(2026, 3, 4, 8)), "Wed 09:00");
    EXPECT_EQ(local_time_label(std::numeric_limits<std::int64_t>::max(), now), "");
    EXPECT_EQ(local_time_label(now, std::numeric_limits<std::int64_t>::max()), "");
    set_local_zone("");
}

}  // namespace
}  // namespace corvane

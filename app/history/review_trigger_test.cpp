// The weekly review's own start, with an injected start and zone.
#include "app/history/review_trigger.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"
#include "core/time/time.hpp"

namespace corvane::app {
namespace {

class ReviewTrigger : public records::testing::HistoryDbTest {
protected:
    std::int64_t now = 0;
    bool running = false;
    bool ai = true;
    int starts = 0;

    std::int64_t at(int d, int h, int mi, int s = 0) {
        CivilTime c{2026, 3, d, h, mi, s};
        return *from_zone(c, "Europe/Berlin");
    }
    bool check_at(std::int64_t ms) {
        now = ms;
        ReviewTriggerLinks l;
        l.history_db = &shared();
        l.review_running = [this] { return running; };
        l.ai_enabled = [this] { return ai; };
        l.now_ms = [this] { return now; };
        l.local = [](std::int64_t t) -> std::optional<std::pair<int, std::int64_t>> {
            auto z = to_zone(t, "Europe/Berlin");
            if (!z) return std::nullopt;
            const auto& c = z->local;
            return std::make_pair(c.iso_weekday, ((c.hour * 60 + c.minute) * 60 + c.second) * 1000LL);
        };
        l.start_weekly_review = [this] { ++starts; };
        return weekly_review_check(l);
    }
    void brief(std::int64_t created, const char* provider = "Claude API") {
        run(fmt::format("INSERT INTO briefs (created_at, day, status, trigger, provider, symbols) VALUES ({}, 'd', 'ok', "
                        "'manual', '{}', '[]')",
                        created, provider));
    }
};

TEST_F(ReviewTrigger, SaturdayMorningWithActivityAndQuietWeek) {
    // 2026-03-07 is a Saturday. Three AI briefs in the week; technical briefs do not count.
    brief(at(2, 7, 0));
    brief(at(3, 7, 0));
    brief(at(4, 7, 0), "Corvane (technical, no AI)");
    EXPECT_FALSE(check_at(at(7, 9, 0)));
    brief(at(5, 7, 0));
    EXPECT_FALSE(check_at(at(7, 8, 59, 59)));
    EXPECT_FALSE(check_at(at(6, 12, 0)));  // Friday
    EXPECT_FALSE(check_at(at(8, 12, 0)));  // Sunday
    ai = false;
    EXPECT_FALSE(check_at(at(7, 9, 0)));
    ai = true;
    running = true;
    EXPECT_FALSE(check_at(at(7, 9, 0)));
    running = false;
    EXPECT_TRUE(check_at(at(7, 9, 0)));
    // A review more than five days old does not block; one within five days does.
    auto review = [&](std::int64_t created) {
        run(fmt::format("INSERT INTO reviews (created_at, period_start_ms, status, provider) VALUES ({}, 0, 'ok', 'x')",
                        created));
    };
    review(at(2, 9, 0));
    EXPECT_TRUE(check_at(at(7, 9, 5)));
    review(at(3, 9, 0));
    EXPECT_FALSE(check_at(at(7, 9, 10)));
    EXPECT_EQ(starts, 2);
}

}  // namespace
}  // namespace corvane::app

#include "app/trading_day/trading_day_commands.hpp"

#include <gtest/gtest.h>

#include "agents/records/app_kv.hpp"
#include "agents/records/test_db.hpp"

namespace corvane::trading_day_app {
namespace {

using records::testing::HistoryDbTest;
using trading_day::kDayMs;
using trading_day::parse_day;

class ResolveDay : public HistoryDbTest {
protected:
    void kv(const char* key, const char* value) {
        auto g = shared().lock();
        ASSERT_TRUE(records::app_kv_put(g.db(), key, value).has_value());
    }
    // 23:30 UTC on 2026-01-30.
    const std::int64_t now = *parse_day("2026-01-30") * kDayMs + 23 * 3'600'000 + 1'800'000;
};

TEST_F(ResolveDay, AccountOffsetAndDay) {
    // Earlier history under the Settings login; no offset anywhere: UTC date, unmeasured.
    auto r = resolve_trading_day(shared(), " 777 ", std::nullopt, now);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->key, (trading_day::AccountKey{"777", 1}));
    EXPECT_EQ(r->context.day, "2026-01-30");
    EXPECT_FALSE(r->context.offset_known);

    // The last measured offset frames the earlier-history account's day.
    kv("broker_offset_s", "3600");
    r = resolve_trading_day(shared(), "777", "", now);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->context.day, "2026-01-31");
    EXPECT_EQ(r->context.offset_s, 3600);

    // A real account without its own offset does not borrow it.
    run("INSERT INTO trading_accounts (id, platform, server, login, name, origin, created_ms) VALUES "
        "(5, 'MT5', 'S', '50', 'Five', 'bridge', 1)");
    kv("reporting_account", R"({"kind":"only","ids":[5]})");
    r = resolve_trading_day(shared(), "777", " 2026-1-2 ", now);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->key, (trading_day::AccountKey{"", 5}));
    EXPECT_EQ(r->context.day, "2026-01-02");
    EXPECT_FALSE(r->context.offset_known);

    auto bad = resolve_trading_day(shared(), "777", "Jan 2", now);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message, "the day should look like 2026-01-31");
}

}  // namespace
}  // namespace corvane::trading_day_app

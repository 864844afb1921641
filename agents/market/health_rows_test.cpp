#include "agents/market/health_rows.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/market/positioning.hpp"
#include "agents/market/source_logs.hpp"
#include "agents/market/yields.hpp"
#include "agents/records/test_db.hpp"
#include "core/json/json.hpp"
#include "core/time/time.hpp"

namespace corvane::market {
namespace {

// Noon of 2024-03-20 UTC; the local zone is pinned to UTC for the day counts.
const std::int64_t kNow = (days_from_civil(2024, 3, 20) * 86400 + 12 * 3600) * 1000;

std::string day_before(int days) {
    int y = 0, m = 0, d = 0;
    civil_from_days(days_from_civil(2024, 3, 20) - days, y, m, d);
    return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

class HealthRows : public records::testing::HistoryDbTest {
protected:
    std::string saved_zone;
    void SetUp() override {
        HistoryDbTest::SetUp();
        saved_zone = local_zone_name();
        set_local_zone("UTC");
    }
    void TearDown() override {
        set_local_zone(saved_zone);
        HistoryDbTest::TearDown();
    }
    DataHealthInputs inputs() {
        DataHealthInputs in;
        in.now_ms = kNow;
        in.market_flows = true;
        in.myfxbook_login_saved = true;
        return in;
    }
    void kept(int report_days_old, int yield_days_old) {
        ASSERT_TRUE(store_cot_reports(shared(), "099741", {{day_before(report_days_old), 10, 1, 1, {}, {}}}));
        ASSERT_TRUE(store_yields(shared(), "USD.2Y", {{day_before(yield_days_old), 4.0}}));
    }
};

TEST(HealthAge, FormatAge) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {59'999, "moments"},  {60'000, "1 min"},  {3'599'999, "59 min"},     {3'600'000, "1 h"},
        {172'799'999, "47 h"}, {172'800'000, "2 days"}, {-5'000'000, "moments"}};
    for (auto [ms, want] : cases) EXPECT_EQ(format_age(ms), want) << ms;
    EXPECT_EQ(age_ago(7'200'000, 0), "2 h ago");
}

TEST_F(HealthRows, FlowsVerdicts) {
    auto off = inputs();
    off.market_flows = false;
    auto row = flows_health_row(shared(), off);
    EXPECT_TRUE(row.off);
    EXPECT_EQ(row.quality, SourceQuality::Unavailable);

    source_log_record(shared(), "flows", SourceFailed{"could not connect"}, kNow - 1000);
    row = flows_health_row(shared(), inputs());
    EXPECT_EQ(row.summary, "Nothing fetched yet; the last try failed (could not connect)");

    kept(14, 6);
    source_log_record(shared(), "flows", SourceFetched{2, {}}, kNow - 500);
    row = flows_health_row(shared(), inputs());
    EXPECT_EQ(row.quality, SourceQuality::Ok) << row.summary;
    EXPECT_EQ(row.items, 2u);
    EXPECT_EQ(row.items_label, "rows kept (1 positioning markets, 1 yield series)");
    EXPECT_EQ(row.details[0], "Newest positioning report: " + day_before(14) +
                                  " (14 days old; reports are weekly, as of Tuesday, out on Friday)");
    EXPECT_FALSE(row.last_error);

    run("DELETE FROM cot_reports");
    run("DELETE FROM yields");
    kept(15, 2);
    EXPECT_EQ(flows_health_row(shared(), inputs()).quality, SourceQuality::Stale);

    source_log_record(shared(), "flows", SourceFetched{2, {"EUR.2Y: timed out", "JPY.5Y: no rows"}}, kNow - 100);
    row = flows_health_row(shared(), inputs());
    EXPECT_EQ(row.quality, SourceQuality::Partial);
    EXPECT_EQ(row.last_error, "EUR.2Y: timed out");
    EXPECT_EQ(row.last_error_ms, kNow - 100);
    EXPECT_EQ(row.details.back(), "Last refresh: JPY.5Y: no rows");

    JsonWriter w;
    write_source_health(w, row);
    auto doc = nlohmann::ordered_json::parse(w.take());
    std::vector<std::string> keys;
    for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "quality", "summary", "last_ok_ms", "last_error",
                                              "last_error_ms", "items", "items_label", "coverage", "rhythm", "open",
                                              "open_label", "details", "off"}));
    EXPECT_EQ(doc["quality"], "partial");
    EXPECT_TRUE(doc["coverage"].is_null());
}

TEST_F(HealthRows, FlowsWithoutLogAndUnreadableDays) {
    ASSERT_TRUE(store_cot_reports(shared(), "099741", {{"2024-3-1", 10, 1, 1, {}, {}}}));
    auto row = flows_health_row(shared(), inputs());
    EXPECT_EQ(row.details[0], "No positioning reports kept yet");
    EXPECT_EQ(row.details.back(),
              "No refresh recorded since this check was added: the next one (every 6 hours) records it.");
    EXPECT_EQ(row.quality, SourceQuality::Ok);
    run("DROP TABLE yields");
    row = flows_health_row(shared(), inputs());
    EXPECT_EQ(row.open, "health");
    EXPECT_EQ(row.rhythm, "");
    EXPECT_EQ(row.summary.rfind("Couldn't be read: ", 0), 0u);
}

TEST_F(HealthRows, MetaTraderRow) {
    auto in = inputs();
    in.metatrader_online = true;
    in.metatrader_last_seen_ms_ago = 2000;
    auto row = metatrader_health_row(shared(), in);
    EXPECT_EQ(row.quality, SourceQuality::Ok);
    EXPECT_EQ(row.last_ok_ms, kNow - 2000);

    in = inputs();
    run(fmt::format("INSERT INTO app_kv (k, v) VALUES ('readiness_ok.metatrader', '{{\"at_ms\":{}}}')", kNow - 7'200'000));
    row = metatrader_health_row(shared(), in);
    EXPECT_EQ(row.quality, SourceQuality::Stale);
    EXPECT_EQ(row.summary,
              "Not connected: MetaTrader last answered 2 h ago, so prices and balances shown are from then");
    run("UPDATE app_kv SET v = '{\"at_ms\":1.5}' WHERE k = 'readiness_ok.metatrader'");
    row = metatrader_health_row(shared(), in);
    EXPECT_EQ(row.quality, SourceQuality::Unavailable);
    EXPECT_FALSE(row.last_ok_ms);
}

TEST_F(HealthRows, NewsVerdicts) {
    auto in = inputs();
    EXPECT_TRUE(news_health_row(shared(), in).off);
    in.news_enabled = true;
    in.news_poll_minutes = 0;
    auto row = news_health_row(shared(), in);
    EXPECT_EQ(row.rhythm, "every 1 minutes while the app runs");
    EXPECT_EQ(row.summary, "No news feed is switched on, so nothing is fetched");
    EXPECT_EQ(row.items, 0u);
    run(fmt::format("INSERT INTO feeds (id, url, title, enabled, last_fetch_ms, last_error, created_at) VALUES "
                    "(1, 'u1', 'Alpha', 1, {0}, NULL, 0), (2, 'u2', 'Beta', 1, {1}, 'HTTP 500', 0), "
                    "(3, 'u3', 'Gamma', 1, {0}, '', 0), (4, 'u4', 'Off', 0, NULL, 'x', 0)",
                    kNow - 3'000'000, kNow - 1000));
    run(fmt::format("INSERT INTO news_items (feed_id, guid, title, fetched_ms, status) VALUES (1, 'g1', 't', {}, 'new')",
                    kNow - 1000));
    row = news_health_row(shared(), in);
    EXPECT_EQ(row.quality, SourceQuality::Partial);
    EXPECT_EQ(row.summary, "1 of 3 news feeds couldn't be reached on the last try, so some news may be missing");
    EXPECT_EQ(row.coverage, "2 of 3 feeds working");
    EXPECT_EQ(row.details[0], "Alpha: fine, 1 headline kept");
    EXPECT_EQ(row.details[1], "Beta: couldn't be reached on the last try (HTTP 500); last worked never");
    EXPECT_EQ(row.details[2], "Gamma: fine, 0 headlines kept");
    EXPECT_EQ(row.last_error, "Beta: HTTP 500");
    EXPECT_EQ(row.items_label, "headlines kept (1 new in the last 24 h)");
    run("UPDATE feeds SET last_error = NULL");
    EXPECT_EQ(news_health_row(shared(), in).quality, SourceQuality::Ok);
    in.news_poll_minutes = 30;  // limit 90 minutes
    run(fmt::format("UPDATE feeds SET last_fetch_ms = {}", kNow - 5'400'001));
    EXPECT_EQ(news_health_row(shared(), in).summary, "Not fetched for 1 h (usually every 30 minutes)");
}

TEST_F(HealthRows, CalendarVerdicts) {
    auto in = inputs();
    EXPECT_TRUE(calendar_health_row(shared(), in).off);
    in.calendar_enabled = true;
    EXPECT_EQ(calendar_health_row(shared(), in).summary, "Not fetched yet");
    run(fmt::format("INSERT INTO calendar_events (at_ms, currency, title, impact, fetched_ms) VALUES ({}, 'USD', "
                    "'CPI', 'high', {})",
                    kNow - 30 * 86'400'000LL, kNow - 11 * 3'600'000LL));
    auto row = calendar_health_row(shared(), in);
    EXPECT_EQ(row.quality, SourceQuality::VerifiedEmpty);
    EXPECT_EQ(row.items_label, "releases kept (0 in the coming week)");
    // A failure older than the last success is not shown.
    source_log_record(shared(), "calendar", SourceFailed{"timed out"}, kNow - 20 * 3'600'000LL);
    source_log_record(shared(), "calendar", SourceFetched{1, {}}, kNow - 13 * 3'600'000LL);
    run(fmt::format("UPDATE calendar_events SET fetched_ms = {}", kNow - 13 * 3'600'000LL));
    row = calendar_health_row(shared(), in);
    EXPECT_FALSE(row.last_error);
    EXPECT_EQ(row.summary, "Last fetched 13 h ago (usually every 3 hours)");
    source_log_record(shared(), "calendar", SourceFailed{"timed out"}, kNow - 1000);
    EXPECT_EQ(calendar_health_row(shared(), in).summary,
              "Last fetched 13 h ago (usually every 3 hours): the last try failed (timed out)");
}

TEST(HealthSentiment, Verdicts) {
    DataHealthInputs in;
    in.now_ms = kNow;
    EXPECT_TRUE(sentiment_health_row(in).off);
    in.myfxbook_login_saved = true;
    auto row = sentiment_health_row(in);
    EXPECT_EQ(row.summary, "Not read since the app started: it's read when you open it on Markets");
    EXPECT_FALSE(row.items);
    EXPECT_EQ(row.items_label, "symbols in the last read");

    in.sentiment_last_read = std::pair{kNow - 599'000, std::uint64_t{12}};
    EXPECT_EQ(sentiment_health_row(in).quality, SourceQuality::Ok);
    in.sentiment_last_read = std::pair{kNow - 599'000, std::uint64_t{0}};
    EXPECT_EQ(sentiment_health_row(in).quality, SourceQuality::VerifiedEmpty);
    in.sentiment_last_read = std::pair{kNow - 600'000, std::uint64_t{12}};
    EXPECT_EQ(sentiment_health_row(in).summary, "Read 10 min ago (it's read again when you open it)");
    in.sentiment_last_failure = std::pair{std::optional<std::int64_t>(kNow - 600'000), std::optional<std::string>("x")};
    EXPECT_EQ(sentiment_health_row(in).quality, SourceQuality::Stale);  // the read wins a tie
    in.sentiment_last_failure->first = kNow - 1000;
    EXPECT_EQ(sentiment_health_row(in).summary, "The last read failed (x); the earlier read is shown");
    in.sentiment_last_read.reset();
    EXPECT_EQ(sentiment_health_row(in).summary, "The last read failed (x)");
}

}  // namespace
}  // namespace corvane::market

#include "agents/news/store.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"

namespace corvane::news {
namespace {

class NewsStoreTest : public records::testing::HistoryDbTest {
protected:
    std::int64_t item(std::optional<std::int64_t> feed, const std::string& title, std::optional<std::int64_t> published,
                      std::int64_t fetched, const char* status = "pending") {
        static int n = 0;
        run(fmt::format("INSERT INTO news_items (feed_id, guid, title, summary, published_ms, fetched_ms, status) "
                        "VALUES ({}, 'g{}', '{}', 's', {}, {}, '{}')",
                        feed ? std::to_string(*feed) : "NULL", n++, title,
                        published ? std::to_string(*published) : "NULL", fetched, status));
        return num("SELECT max(id) FROM news_items");
    }
    void analysis(std::int64_t id, const char* importance, const std::string& impacts, int relevant = 1) {
        run(fmt::format("INSERT INTO news_analysis (item_id, analyzed_ms, provider, relevant, importance, summary, "
                        "horizon, impacts) VALUES ({}, 1, 'Claude API', {}, '{}', 'why it matters', 'days', '{}')",
                        id, relevant, importance, impacts));
    }
};

TEST_F(NewsStoreTest, SeedingListsTheEightBuiltinFeedsOnceAndKeepsASwitchOff) {
    ASSERT_TRUE(load_feeds(shared())->empty());
    ASSERT_TRUE(seed_builtin_feeds(shared()).has_value());
    run("INSERT INTO feeds (url, title, enabled, builtin, created_at) VALUES ('https://mine.example/rss', 'Aaa', 1, 0, 5)");
    run("UPDATE feeds SET enabled = 0 WHERE title = 'ECB'");
    ASSERT_TRUE(seed_builtin_feeds(shared()).has_value());
    auto feeds = load_feeds(shared());
    ASSERT_TRUE(feeds.has_value());
    std::vector<std::string> titles;
    for (const auto& f : *feeds) titles.push_back(f.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Bank of Canada", "Bank of England", "Bank of Japan", "ECB", "FXStreet",
                                                "Federal Reserve", "ForexLive", "MarketWatch", "Aaa"}));
    EXPECT_FALSE((*feeds)[3].enabled);
    EXPECT_TRUE((*feeds)[0].builtin);
    EXPECT_FALSE((*feeds)[8].builtin);
    for (const auto& f : *feeds) EXPECT_EQ(f.url.rfind("https://", 0), 0u);
    item((*feeds)[0].id, "a", 1, 1);
    feeds = load_feeds(shared());
    EXPECT_EQ((*feeds)[0].items, 1);
    EXPECT_EQ(feed_rows_json({(*feeds)[8]}),
              R"([{"id":9,"url":"https://mine.example/rss","title":"Aaa","enabled":true,"builtin":false,)"
              R"("last_fetch_ms":null,"last_error":null,"items":0}])");
    // A deleted built-in feed comes back.
    run("DELETE FROM feeds WHERE title = 'ECB'");
    ASSERT_TRUE(seed_builtin_feeds(shared()).has_value());
    EXPECT_EQ(num("SELECT COUNT(*) FROM feeds WHERE builtin = 1"), 8);
}

TEST_F(NewsStoreTest, SeedingStopsAtTheFirstFailure) {
    run("CREATE TRIGGER no_boj BEFORE INSERT ON feeds WHEN NEW.title = 'Bank of Japan' BEGIN SELECT RAISE(ABORT, 'full'); END");
    auto r = seed_builtin_feeds(shared());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "full");
    EXPECT_EQ(num("SELECT COUNT(*) FROM feeds"), 4);
}

TEST_F(NewsStoreTest, PendingFailedAndReactions) {
    ASSERT_TRUE(seed_builtin_feeds(shared()).has_value());
    const auto pasted = item(std::nullopt, "pasted", std::nullopt, 300);
    const auto fed = item(1, "fed", 200, 100);
    item(1, "done", 500, 500, "analyzed");
    auto pending = pending_news_items(shared(), 500);
    ASSERT_TRUE(pending.has_value());
    ASSERT_EQ(pending->size(), 2u);
    EXPECT_EQ((*pending)[0].id, pasted);
    EXPECT_EQ((*pending)[0].source, "Pasted");
    EXPECT_TRUE((*pending)[0].pasted);
    EXPECT_EQ((*pending)[1].source, "Federal Reserve");
    EXPECT_EQ((*pending)[1].published_ms, 200);
    EXPECT_EQ(pending_news_items(shared(), 1)->size(), 1u);
    ASSERT_TRUE(mark_news_failed(shared(), {fed}).has_value());
    ASSERT_TRUE(mark_news_failed(shared(), {}).has_value());
    EXPECT_EQ(text(fmt::format("SELECT status FROM news_items WHERE id = {}", fed)), "failed");
    EXPECT_EQ(insert_news_reaction(shared(), fed, "EURUSD", "1h", 10, 1.1), 1);
    EXPECT_EQ(insert_news_reaction(shared(), fed, "EURUSD", "1h", 20, 1.2), 0);
    EXPECT_EQ(text("SELECT price FROM news_reactions"), "1.1");
}

TEST_F(NewsStoreTest, TiltLinesAndTheNewsList) {
    constexpr std::int64_t h = 3'600'000;
    const std::int64_t now = 1'797'000'000'000;  // 2026-12-11
    ASSERT_TRUE(seed_builtin_feeds(shared()).has_value());
    const auto old = item(1, "old", now - 8 * h, now - 8 * h, "analyzed");
    analysis(old, "high", R"([{"symbol":"eurusd","direction":"bullish","magnitude":"high","rationale":"r"},)"
                          R"({"symbol":"USDJPY","direction":"bearish","magnitude":"low","rationale":"r"}])");
    auto tilt = news_tilt_score(shared(), "EURUSD", now);
    ASSERT_TRUE(tilt.has_value());
    EXPECT_EQ(tilt->score, 100);
    EXPECT_EQ(tilt->count, 1u);
    const auto fresh = item(std::nullopt, "fresh", now, now, "analyzed");
    analysis(fresh, "low", R"([{"symbol":"EURUSD","direction":"bearish","magnitude":"low","rationale":"r"}])");
    tilt = news_tilt_score(shared(), "EURUSD", now);
    EXPECT_EQ(tilt->score, 11);
    EXPECT_EQ(tilt->count, 2u);
    const auto mixed = item(std::nullopt, "mixed", now, now, "analyzed");
    analysis(mixed, "medium", R"([{"symbol":"EURUSD","direction":"mixed","magnitude":"high","rationale":"r"}])");
    EXPECT_EQ(news_tilt_score(shared(), "EURUSD", now)->score, 7);  // 0.5 / 7.5
    EXPECT_FALSE(news_tilt_score(shared(), "GBPUSD", now).has_value());
    const auto stale = item(1, "stale", std::nullopt, now - 25 * h, "analyzed");
    analysis(stale, "high", R"([{"symbol":"GBPUSD","direction":"bullish","magnitude":"high","rationale":"r"}])");
    EXPECT_FALSE(news_tilt_score(shared(), "GBPUSD", now).has_value());
    const auto unread = item(1, "unrelated", now - h, now - h, "analyzed");
    analysis(unread, "high", "[]", 0);

    auto all = list_news_with_analysis(shared(), false, 10);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->size(), 5u);
    EXPECT_EQ(list_news_with_analysis(shared(), true, 10)->size(), 4u);

    // Low importance is left out; the newest first; an item without a publication time still gets its line.
    EXPECT_EQ(recent_news_lines(shared(), now - 30 * h, 15),
              "- [medium] 2026-12-11 14:40 UTC Pasted: mixed | why it matters | EURUSD mixed (high)\n"
              "- [high] 2026-12-11 06:40 UTC Federal Reserve: old | why it matters | eurusd bullish (high), USDJPY "
              "bearish (low)\n"
              "- [high]  Federal Reserve: stale | why it matters | GBPUSD bullish (high)");
    EXPECT_EQ(recent_news_lines(shared(), now - 30 * h, 1),
              "- [medium] 2026-12-11 14:40 UTC Pasted: mixed | why it matters | EURUSD mixed (high)");
    EXPECT_EQ(recent_news_lines(shared(), now + 1, 15), "");

    run("DROP TABLE news_analysis");
    EXPECT_FALSE(news_tilt_score(shared(), "EURUSD", now).has_value());
    EXPECT_EQ(recent_news_lines(shared(), 0, 5), "");
}

TEST(NewsBatchCounter, UpdatesUnderItsLock) {
    {
        auto c = lock_news_batch_counter();
        c->saved_calls += 2;
        c->size = 7;
    }
    auto c = lock_news_batch_counter();
    EXPECT_EQ(c->saved_calls, 2);
    EXPECT_EQ(c->size, 7u);
}

}  // namespace
}  // namespace corvane::news

// Fetching, refreshing and adding feeds against the loopback feeds, through the network guard.
#include "agents/news/feeds.hpp"

#include <gtest/gtest.h>

#include "agents/market/source_logs.hpp"
#include "agents/news/store.hpp"
#include "agents/records/test_db.hpp"
#include "core/time/clock.hpp"
#include "tools/fake_feeds/fake_feeds.hpp"

namespace corvane::news {
namespace {

class FeedsTest : public records::testing::HistoryDbTest {
protected:
    ManualClock clock{1'800'000'000'000};
    fakes::FakeFeeds feeds{clock.now_ms()};

    FeedFetchOptions options() {
        FeedFetchOptions o;
        o.guard.policy.allowed.emplace_back("127.0.0.1", feeds.port());
        o.guard.resolver = [](const std::string& host) -> Result<std::vector<net::IpAddress>> {
            if (host == "feeds.example.test") return std::vector<net::IpAddress>{*net::parse_ip_text("127.0.0.1")};
            if (host == "private.example.test") return std::vector<net::IpAddress>{*net::parse_ip_text("127.0.0.1")};
            if (host == "mixed.example.test")
                return std::vector<net::IpAddress>{*net::parse_ip_text("198.51.100.7"), *net::parse_ip_text("10.0.0.5")};
            return fail(host + " has no address");
        };
        o.time_limit = std::chrono::milliseconds(1500);
        return o;
    }
    std::int64_t add_user_feed(const std::string& url, const std::string& title) {
        run(fmt::format("INSERT INTO feeds (url, title, enabled, builtin, created_at) VALUES ('{}', '{}', 1, 0, 1)", url,
                        title));
        return num("SELECT max(id) FROM feeds");
    }
    std::string error_of(const std::string& url) {
        auto r = fetch_feed(url, options());
        return r ? std::string("ok") : r.error().message;
    }
};

TEST_F(FeedsTest, FetchSentences) {
    EXPECT_EQ(error_of(feeds.url("/rss2.xml")), "ok");
    EXPECT_EQ(error_of(feeds.url("/rss1.xml")), "ok");
    EXPECT_EQ(error_of(feeds.url("/atom.xml")), "ok");
    EXPECT_EQ(error_of(feeds.url("/latin1.xml")), "ok");
    EXPECT_EQ(error_of(feeds.url("/status/404")), "HTTP 404");
    EXPECT_EQ(error_of(feeds.url("/big")), "feed: larger than 5 MB");
    EXPECT_EQ(error_of(feeds.url("/page.html")), "not a valid RSS/Atom feed: no rss, feed or RDF root element");
    // A redirect to this computer is refused.
    EXPECT_EQ(error_of(feeds.url("/redirect/1")),
              "request failed: redirect refused: the address points at this computer or a private network");
    // Four redirects are followed (by name, to the allowed fake); the fifth redirect answer ends the
    // chain.
    feeds.set_redirect_base(fmt::format("http://feeds.example.test:{}", feeds.port()));
    EXPECT_EQ(error_of(feeds.url("/redirect/4")), "ok");
    EXPECT_EQ(error_of(feeds.url("/redirect/5")), "HTTP 302");
    EXPECT_EQ(error_of("ftp://feeds.example.test/x"), "feed URL refused: the address must start with http:// or https://");
    EXPECT_EQ(error_of("http://127.0.0.1:1/x"), "feed URL refused: the address points at this computer or a private network");
    EXPECT_EQ(error_of("https://private.example.test/feed?token=s3cret"),
              "feed URL refused: the address resolves to this computer or a private network");
    EXPECT_EQ(error_of("https://mixed.example.test/feed"),
              "feed URL refused: the address resolves to this computer or a private network");
    // A name that does not resolve passes the check and fails in the fetch, without the query.
    const std::string nx = error_of("https://nx.example.test/feed?token=s3cret");
    EXPECT_TRUE(nx.starts_with("could not connect")) << nx;
    EXPECT_EQ(nx.find("s3cret"), std::string::npos);
    const std::string slow = error_of(feeds.url("/slow"));
    EXPECT_TRUE(slow.starts_with("timed out")) << slow;
    // The private-name refusals never reached the fake.
    for (const auto& t : feeds.targets()) EXPECT_EQ(t.find("token"), std::string::npos) << t;
}

TEST_F(FeedsTest, FirstFetchKeepsFiveNewestPendingThenOnlyNewEntries) {
    feeds.set_feed("/many.xml", fakes::fixture_rss2(clock.now_ms(), 20));
    const auto id = add_user_feed(feeds.url("/many.xml"), "Many");
    const auto broken = add_user_feed(feeds.url("/status/500"), "Broken");
    run("UPDATE feeds SET enabled = 0 WHERE builtin = 1");
    auto report = refresh_feeds(shared(), 12, options(), clock);
    EXPECT_EQ(report.new_items, 20u);
    EXPECT_EQ(report.errors, std::vector<std::string>{"Broken: HTTP 500"});
    EXPECT_EQ(num(fmt::format("SELECT COUNT(*) FROM news_items WHERE feed_id = {} AND status = 'pending'", id)), 5);
    EXPECT_EQ(num(fmt::format("SELECT COUNT(*) FROM news_items WHERE feed_id = {} AND status = 'old'", id)), 15);
    // The newest five (10 to 50 minutes old) are the pending ones.
    EXPECT_EQ(num("SELECT MIN(published_ms) FROM news_items WHERE status = 'pending'"), clock.now_ms() - 3'000'000);
    EXPECT_EQ(text(fmt::format("SELECT guid FROM news_items WHERE feed_id = {} ORDER BY published_ms DESC LIMIT 1", id)),
              fmt::format("{}:rss2-0", id));
    EXPECT_EQ(text("SELECT summary FROM news_items WHERE guid LIKE '%:rss2-0'"), "Story 0 < full text");
    EXPECT_EQ(text(fmt::format("SELECT last_error FROM feeds WHERE id = {}", broken)), "HTTP 500");
    EXPECT_EQ(num(fmt::format("SELECT last_error IS NULL AND last_fetch_ms IS NOT NULL FROM feeds WHERE id = {}", id)), 1);
    {
        auto g = shared().lock();
        auto log = market::source_log_read(g.db(), fmt::format("news.{}", id));
        ASSERT_TRUE(log);
        EXPECT_EQ(log->last_ok_ms, clock.now_ms());
        auto none = market::source_log_read(g.db(), fmt::format("news.{}", broken));
        EXPECT_FALSE(none->last_attempt_ms.has_value());
    }
    // Later: two new entries (the feed grew to 22); nothing else changes.
    clock.advance_ms(600'000);
    feeds.set_feed("/many.xml", fakes::fixture_rss2(clock.now_ms(), 22));
    report = refresh_feeds(shared(), 12, options(), clock);
    EXPECT_EQ(report.new_items, 2u);
    EXPECT_EQ(num(fmt::format("SELECT COUNT(*) FROM news_items WHERE feed_id = {} AND status = 'pending'", id)), 7);
}

TEST_F(FeedsTest, AgeWindowEntriesWithoutKeysAndAFailedInsertRollsBack) {
    const std::int64_t now = clock.now_ms();
    feeds.set_feed("/mixed.xml",
                   "<rss><channel><title>M</title>"
                   "<item><title>no key</title><link>javascript:alert(1)</link></item>"
                   "<item><title>by link</title><link> https://x.test/a </link></item>"
                   "<item><guid>old</guid><title>stale</title><pubDate>" +
                       std::string("Thu, 01 Jan 2026 00:00:00 GMT") +
                       "</pubDate></item>"
                       "<item><guid>boom</guid><title>boom</title></item>"
                       "</channel></rss>");
    run("UPDATE feeds SET enabled = 0");
    const auto id = add_user_feed(feeds.url("/mixed.xml"), "Mixed");
    run("UPDATE feeds SET last_fetch_ms = 1 WHERE id = " + std::to_string(id));
    run("CREATE TRIGGER boom BEFORE INSERT ON news_items WHEN NEW.title = 'boom' BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    auto report = refresh_feeds(shared(), 12, options(), clock);
    EXPECT_EQ(report.new_items, 0u);
    EXPECT_EQ(report.errors, std::vector<std::string>{"Mixed: disk full"});
    EXPECT_EQ(num("SELECT COUNT(*) FROM news_items"), 0);
    EXPECT_EQ(text(fmt::format("SELECT last_error FROM feeds WHERE id = {}", id)), "disk full");
    {
        auto g = shared().lock();
        EXPECT_FALSE(market::source_log_read(g.db(), fmt::format("news.{}", id))->last_attempt_ms.has_value());
    }
    run("DROP TRIGGER boom");
    report = refresh_feeds(shared(), 12, options(), clock);
    EXPECT_EQ(report.new_items, 3u);
    EXPECT_EQ(text("SELECT url FROM news_items WHERE title = 'by link'"), "https://x.test/a");
    EXPECT_EQ(text("SELECT guid FROM news_items WHERE title = 'by link'"), fmt::format("{}:https://x.test/a", id));
    EXPECT_EQ(text("SELECT status FROM news_items WHERE title = 'stale'"), "old");
    EXPECT_EQ(text("SELECT status FROM news_items WHERE title = 'boom'"), "pending");
    EXPECT_EQ(num("SELECT COUNT(*) FROM news_items WHERE title = 'no key'"), 0);
    (void)now;
}

TEST_F(FeedsTest, AddFeedAndTheFeedCommands) {
    auto added = add_feed(shared(), "  " + feeds.url("/atom.xml") + " ", options(), clock);
    ASSERT_TRUE(added) << added.error().message;
    EXPECT_EQ(text(fmt::format("SELECT title || '|' || url || '|' || enabled || builtin FROM feeds WHERE id = {}", *added)),
              "Atom Desk|" + feeds.url("/atom.xml") + "|10");
    EXPECT_EQ(add_feed(shared(), feeds.url("/atom.xml"), options(), clock).error().message, "feed already added");
    EXPECT_TRUE(add_feed(shared(), feeds.url("/atom.xml?x"), options(), clock).has_value());
    feeds.set_feed("/untitled.xml", "<rss><channel></channel></rss>");
    auto untitled = add_feed(shared(), feeds.url("/untitled.xml"), options(), clock);
    ASSERT_TRUE(untitled);
    EXPECT_EQ(text(fmt::format("SELECT title FROM feeds WHERE id = {}", *untitled)), feeds.url("/untitled.xml"));
    const auto before = num("SELECT COUNT(*) FROM feeds");
    EXPECT_EQ(add_feed(shared(), feeds.url("/status/404"), options(), clock).error().message, "HTTP 404");
    EXPECT_EQ(add_feed(shared(), feeds.url("/page.html"), options(), clock).error().message,
              "not a valid RSS/Atom feed: no rss, feed or RDF root element");
    EXPECT_EQ(num("SELECT COUNT(*) FROM feeds"), before);

    ASSERT_TRUE(set_feed_enabled(shared(), *added, false));
    EXPECT_EQ(num(fmt::format("SELECT enabled FROM feeds WHERE id = {}", *added)), 0);
    EXPECT_TRUE(set_feed_enabled(shared(), 999, true));
    run(fmt::format("INSERT INTO news_items (feed_id, guid, title, fetched_ms, status) VALUES ({}, 'k', 't', 1, 'old')",
                    *added));
    EXPECT_EQ(delete_feed(shared(), *added), true);
    EXPECT_EQ(delete_feed(shared(), *added), false);
    EXPECT_EQ(num("SELECT COUNT(*) FROM news_items WHERE guid = 'k'"), 1);
    ASSERT_TRUE(seed_builtin_feeds(shared()));
    EXPECT_EQ(delete_feed(shared(), num("SELECT min(id) FROM feeds WHERE builtin = 1")), false);
}

TEST_F(FeedsTest, PastedItems) {
    EXPECT_EQ(add_manual_news(shared(), " <p> </p>", "&nbsp;", "", 5).error().message, "enter a headline or text");
    auto a = add_manual_news(shared(), "", "Body <b>text</b>", " javascript:alert(1)", 7);
    auto b = add_manual_news(shared(), "Title", "", " https://x.test/p ", 7);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(text(fmt::format("SELECT title || '|' || summary || '|' || url || '|' || status || '|' || published_ms "
                               "|| '|' || fetched_ms || '|' || (feed_id IS NULL) FROM news_items WHERE id = {}",
                               *a)),
              "Pasted note|Body text||pending|7|7|1");
    EXPECT_EQ(text(fmt::format("SELECT url FROM news_items WHERE id = {}", *b)), "https://x.test/p");
    EXPECT_NE(text(fmt::format("SELECT guid FROM news_items WHERE id = {}", *a)),
              text(fmt::format("SELECT guid FROM news_items WHERE id = {}", *b)));
    EXPECT_TRUE(text(fmt::format("SELECT guid FROM news_items WHERE id = {}", *a)).starts_with("manual:7:"));

    run(fmt::format("UPDATE news_items SET status = 'failed'"));
    run(fmt::format("UPDATE news_items SET published_ms = 1 WHERE id = {}", *b));
    requeue_failed_news(shared(), 5);
    EXPECT_EQ(text(fmt::format("SELECT status FROM news_items WHERE id = {}", *a)), "pending");
    EXPECT_EQ(text(fmt::format("SELECT status FROM news_items WHERE id = {}", *b)), "failed");
}

}  // namespace
}  // namespace corvane::news

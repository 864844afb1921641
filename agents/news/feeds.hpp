#pragma once
// Fetching the news feeds: one feed over the network guard (address check first, 20 s, 5 MiB read
// as it arrives, at most four redirects), the refresh of every enabled feed into news items, and
// the body of adding a feed.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agents/news/feed_parse.hpp"
#include "core/result/result.hpp"
#include "platform/net/guard.hpp"

namespace corvane {
class Clock;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::news {

inline constexpr std::size_t kFeedBodyLimit = 5'242'880;
inline constexpr std::chrono::milliseconds kFeedTimeLimit{20'000};
// The address at the end of the user agent: the project's public page.
inline constexpr std::string_view kProjectPage = "https://github.com/corvane/corvane";
std::string feed_user_agent();

// Where fetches may go: the resolver and the private (address, port) pairs allowed (tests only).
struct FeedFetchOptions {
    net::GuardOptions guard;
    std::chrono::milliseconds time_limit = kFeedTimeLimit;
};

// The parsed feed, or the sentence: "feed URL refused: {}", the transport text ("timed out: …",
// "could not connect: …", "request failed: …", with "redirect refused: {}" inside), "HTTP {}",
// "feed: larger than 5 MB", "not a valid RSS/Atom feed: {}". Never holds the address's query.
Result<ParsedFeed> fetch_feed(std::string_view url, const FeedFetchOptions& options);

struct FeedRefreshReport {
    std::vector<std::string> errors;  // "{feed title}: {message}"
    std::uint64_t new_items = 0;
};

// Every enabled feed, one after another: new entries stored as items ("pending", or "old" when
// outside the age window or beyond the newest five of a first fetch); each feed's inserts are one
// transaction. Failed feeds get their error on the row; fetched ones a source-log entry.
FeedRefreshReport refresh_feeds(records::SharedDb& db, std::uint32_t max_age_hours, const FeedFetchOptions& options,
                                const Clock& clock);

// Stores the fetched entries of one feed (the refresh's insert loop, in one transaction). The
// number stored, or the database error (nothing stored then).
Result<std::uint64_t> store_feed_entries(records::SharedDb& db, std::int64_t feed_id, bool first_fetch,
                                         std::vector<FeedEntry> entries, std::int64_t now_ms,
                                         std::int64_t max_age_ms);

// The add_feed body: the trimmed address fetched and stored with its title (cut to 120 characters,
// the address when it has none). The new id, the fetch sentence, "feed already added" or the
// database error.
Result<std::int64_t> add_feed(records::SharedDb& db, std::string_view url, const FeedFetchOptions& options,
                              const Clock& clock);

// set_feed_enabled: done whether or not a row matched.
Status set_feed_enabled(records::SharedDb& db, std::int64_t id, bool enabled);
// delete_feed: true when a user feed was deleted (its stored items stay); false for a built-in or
// an unknown one.
Result<bool> delete_feed(records::SharedDb& db, std::int64_t id);

// add_manual_news's insert: "manual:{ms}:{seq}" guid, title and text through html_to_plain_text
// (300 and 6000), "Pasted note" for an empty title, the link only when it is a web address. The new
// id, or "enter a headline or text".
Result<std::int64_t> add_manual_news(records::SharedDb& db, std::string_view title, std::string_view text,
                                     std::string_view url, std::int64_t now_ms);

// refresh_news's re-queue of failed items inside the age window; errors are ignored.
void requeue_failed_news(records::SharedDb& db, std::int64_t since_ms);

}  // namespace corvane::news

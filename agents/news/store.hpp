#pragma once
// The news store: the feed list (with the built-in feeds seeded at every start), the items waiting
// for classification, failure marks, price reactions, the classified news list, a decaying news
// tilt per symbol and the recent classified news as prompt lines. Fetching and classifying are the
// news task's; this module only reads and writes the tables.
//
// Each operation takes the shared connection's lock for its statements (the seeding and the
// failure marks across all of theirs).
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"

namespace corvane {
class JsonWriter;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::news {

struct FeedRow {
    std::int64_t id = 0;
    std::string url;
    std::string title;
    bool enabled = false;
    bool builtin = false;
    std::optional<std::int64_t> last_fetch_ms;
    std::optional<std::string> last_error;
    std::int64_t items = 0;
};

struct BuiltinFeed {
    std::string_view title;
    std::string_view url;
};
// The eight built-in feeds in seeding order.
const std::vector<BuiltinFeed>& builtin_feeds();

struct PendingNewsItem {
    std::int64_t id = 0;
    std::string source;  // the feed's title, or "Pasted"
    std::string title;
    std::string summary;
    std::optional<std::int64_t> published_ms;
    bool pasted = false;
    std::int64_t fetched_ms = 0;
};

struct Impact {
    std::string symbol;
    std::string direction;  // "bullish", "bearish", "mixed"
    std::string magnitude;  // "high", "medium", "low"
    std::string rationale;
};

// The impacts list of a stored analysis; empty when the text does not read as a list of objects.
std::vector<Impact> read_impacts(std::string_view text);

struct NewsAnalysis {
    bool relevant = false;
    std::string importance;
    std::string summary;
    std::string horizon;
    std::vector<Impact> impacts;  // empty when the stored list does not read
    std::string provider;
    std::int64_t analyzed_ms = 0;
};

struct NewsReaction {
    std::string symbol;
    std::string horizon;
    std::int64_t at_ms = 0;
    double price = 0;
};

struct NewsItem {
    std::int64_t id = 0;
    std::string source;
    std::string url;
    std::string title;
    std::string summary;
    std::optional<std::int64_t> published_ms;
    std::int64_t fetched_ms = 0;
    std::string status;
    std::optional<NewsAnalysis> analysis;
    std::vector<NewsReaction> reactions;  // by time
};

struct NewsTilt {
    std::int32_t score = 0;  // -100..100
    std::uint32_t count = 0;
};

// Built-in feeds first, then the trader's, each by title in byte order, with item counts.
Result<std::vector<FeedRow>> load_feeds(records::SharedDb& db);
// Inserts the built-in feeds whose address is not stored yet (a trader's switch-off survives; a
// deleted one comes back). Stops at the first failing insert.
Status seed_builtin_feeds(records::SharedDb& db);
// Items waiting for classification, newest first (publication time, else fetch time).
Result<std::vector<PendingNewsItem>> pending_news_items(records::SharedDb& db, std::uint32_t limit);
Status mark_news_failed(records::SharedDb& db, const std::vector<std::int64_t>& ids);
// 1 when stored, 0 when the item already has a price for that symbol and horizon.
Result<int> insert_news_reaction(records::SharedDb& db, std::int64_t item_id, std::string_view symbol,
                                 std::string_view horizon, std::int64_t at_ms, double price);
// The stored items newest first with their analysis and reactions; `relevant_only` keeps only items
// whose analysis marks them relevant.
Result<std::vector<NewsItem>> list_news_with_analysis(records::SharedDb& db, bool relevant_only, std::uint32_t limit);

// -100 (all recent impacts on the symbol bearish and high) to +100, from relevant items of the last
// 24 hours with a half-life of 8 hours; none without impacts on the symbol or when the read fails.
std::optional<NewsTilt> news_tilt_score(records::SharedDb& db, std::string_view symbol, std::int64_t now_ms);
// The same over a list already read (newest first).
std::optional<NewsTilt> news_tilt_of(const std::vector<NewsItem>& items, std::string_view symbol, std::int64_t now_ms);
// "- [high] 2026-12-16 07:30 UTC Federal Reserve: title | summary | EURUSD bullish (high), ..." per
// relevant item since `since_ms` (low importance left out), at most `max_lines`; "" when the read
// fails.
std::string recent_news_lines(records::SharedDb& db, std::int64_t since_ms, std::uint32_t max_lines);
std::string news_lines_of(const std::vector<NewsItem>& items, std::int64_t since_ms, std::uint32_t max_lines);

// The stored form of an impact list: a compact array, keys symbol, direction, magnitude,
// rationale; "[]" when empty.
std::string serialize_impacts(const std::vector<Impact>& impacts);
// One news-list row: {"id","source","url","title","summary","published_ms","fetched_ms","status",
// "analysis" (null or {"relevant","importance","summary","horizon","impacts","provider",
// "analyzed_ms"}),"reactions"}.
void write_news_item(JsonWriter& w, const NewsItem& item);
std::string news_items_json(const std::vector<NewsItem>& items);

// {"id","url","title","enabled","builtin","last_fetch_ms","last_error","items"}
void write_feed_row(JsonWriter& w, const FeedRow& f);
std::string feed_rows_json(const std::vector<FeedRow>& rows);

// The classification's batching counter: calls that batching saved, and their size.
struct NewsBatchCounter {
    std::int64_t saved_calls = 0;
    std::uint64_t size = 0;
};
// The process-wide counter under its mutex (a holder that threw leaves nothing half-done here: each
// update is a couple of assignments).
class NewsBatchGuard {
public:
    explicit NewsBatchGuard(std::unique_lock<std::mutex> lock, NewsBatchCounter& counter)
        : lock_(std::move(lock)), counter_(&counter) {}
    NewsBatchCounter* operator->() { return counter_; }
    NewsBatchCounter& operator*() { return *counter_; }

private:
    std::unique_lock<std::mutex> lock_;
    NewsBatchCounter* counter_;
};
NewsBatchGuard lock_news_batch_counter();

}  // namespace corvane::news

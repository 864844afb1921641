#include "agents/news/feeds.hpp"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "agents/market/source_logs.hpp"
#include "agents/news/store.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"
#include "core/time/clock.hpp"
#include "platform/net/address.hpp"

namespace corvane::news {

namespace {

constexpr std::string_view kFeedFailed = "UPDATE feeds SET last_fetch_ms = ?2, last_error = ?3 WHERE id = ?1";
constexpr std::string_view kFeedFetched = "UPDATE feeds SET last_fetch_ms = ?2, last_error = NULL WHERE id = ?1";
constexpr std::string_view kInsertItem =
    "INSERT OR IGNORE INTO news_items (feed_id, guid, url, title, summary, published_ms, fetched_ms, status)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr std::string_view kInsertFeed =
    "INSERT INTO feeds (url, title, enabled, builtin, created_at) VALUES (?1, ?2, 1, 0, ?3)";
constexpr std::string_view kSetEnabled = "UPDATE feeds SET enabled = ?2 WHERE id = ?1";
constexpr std::string_view kDeleteFeed = "DELETE FROM feeds WHERE id = ?1 AND builtin = 0";
constexpr std::string_view kInsertPasted =
    "INSERT INTO news_items (feed_id, guid, url, title, summary, published_ms, fetched_ms, status)\n"
    "VALUES (NULL, ?1, ?2, ?3, ?4, ?5, ?5, 'pending')";
constexpr std::string_view kRequeue =
    "UPDATE news_items SET status = 'pending' WHERE status = 'failed' AND COALESCE(published_ms, fetched_ms) >= ?1";

constexpr std::int64_t kMsPerHour = 3'600'000;

// A private address literal the options allow (a test's loopback fake), which the outside address
// check would refuse before the guard sees it.
bool allowed_literal(std::string_view url, const FeedFetchOptions& options) {
    if (options.guard.policy.allowed.empty()) return false;
    auto parsed = net::parse_url(url);
    if (!parsed || (parsed->host_kind != net::HostKind::Ipv4 && parsed->host_kind != net::HostKind::Ipv6)) return false;
    auto ip = net::parse_ip_text(parsed->host_address());
    return ip && options.guard.policy.allows(*ip, parsed->effective_port());
}

std::atomic<std::uint64_t> g_pasted_seq{0};

}  // namespace

std::string feed_user_agent() { return fmt::format("Mozilla/5.0 (compatible; Corvane/0.1; +{})", kProjectPage); }

Result<ParsedFeed> fetch_feed(std::string_view url, const FeedFetchOptions& options) {
    if (!allowed_literal(url, options)) {
        auto checked = net::check_public_host(url, options.guard.resolver);
        if (!checked) return fail("feed URL refused: " + checked.error().message);
    }
    net::GuardedClient client(options.guard);
    net::HttpRequest request;
    request.url = std::string(url);
    request.headers = {{"User-Agent", feed_user_agent()},
                       {"Accept", "application/rss+xml, application/atom+xml, application/xml;q=0.9, */*;q=0.8"}};
    request.timeout = options.time_limit;
    request.connect_timeout = std::min(request.connect_timeout, options.time_limit);
    request.max_body = kFeedBodyLimit;
    auto answer = client.fetch(std::move(request));
    if (!answer) {
        if (answer.error().body_too_large) return fail(fmt::format("feed: larger than {} MB", kFeedBodyLimit >> 20));
        return fail(net::fetch_error_text(answer.error()));
    }
    if (answer->status < 200 || answer->status > 299) return fail(fmt::format("HTTP {}", answer->status));
    auto parsed = parse_feed(answer->body);
    if (!parsed) return fail("not a valid RSS/Atom feed: " + parsed.error().message);
    return parsed;
}

Result<std::uint64_t> store_feed_entries(records::SharedDb& db, std::int64_t feed_id, bool first_fetch,
                                         std::vector<FeedEntry> entries, std::int64_t now_ms,
                                         std::int64_t max_age_ms) {
    auto date = [](const FeedEntry& e) -> std::int64_t { return e.published_ms.value_or(e.updated_ms.value_or(0)); };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const FeedEntry& a, const FeedEntry& b) { return date(a) > date(b); });
    auto g = db.lock();
    return sql::in_transaction(g.db(), [&]() -> Result<std::uint64_t> {
        auto lent = g->lease(kInsertItem);
        if (!lent) return std::unexpected(lent.error());
        auto& st = lent->stmt();
        std::uint64_t count = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const FeedEntry& e = entries[i];
            const std::string url = is_http_link(e.link) ? e.link : std::string();
            const std::string& key = e.id.empty() ? url : e.id;
            if (key.empty()) continue;
            const std::string title = e.title ? html_to_plain_text(*e.title, 300) : std::string();
            std::string summary;
            if (e.summary) summary = html_to_plain_text(*e.summary, 2000);
            else if (e.content) summary = html_to_plain_text(*e.content, 2000);
            const std::optional<std::int64_t> published = e.published_ms ? e.published_ms : e.updated_ms;
            std::string_view status = "pending";
            if (published && now_ms - *published > max_age_ms) status = "old";
            else if (first_fetch && i > 4) status = "old";
            const std::string guid = fmt::format("{}:{}", feed_id, key);
            st.reset();
            st.bind_all(feed_id, guid, url, title, summary, published, now_ms, status);
            if (auto r = st.run(); !r) return std::unexpected(r.error());
            count += static_cast<std::uint64_t>(g->changes());
        }
        return count;
    });
}

FeedRefreshReport refresh_feeds(records::SharedDb& db, std::uint32_t max_age_hours, const FeedFetchOptions& options,
                                const Clock& clock) {
    FeedRefreshReport report;
    auto feeds = load_feeds(db);
    if (!feeds) return report;
    const std::int64_t max_age_ms = static_cast<std::int64_t>(max_age_hours) * kMsPerHour;
    for (const FeedRow& f : *feeds) {
        if (!f.enabled) continue;
        auto fetched = fetch_feed(f.url, options);
        auto record_failure = [&](const std::string& message) {
            report.errors.push_back(f.title + ": " + message);
            auto g = db.lock();
            (void)g->run(kFeedFailed, f.id, clock.now_ms(), message);
        };
        if (!fetched) {
            record_failure(fetched.error().message);
            continue;
        }
        const std::int64_t now = clock.now_ms();
        auto stored = store_feed_entries(db, f.id, !f.last_fetch_ms.has_value(), std::move(fetched->entries), now,
                                         max_age_ms);
        if (!stored) {
            // Nothing of this feed was kept: the entries come back at its next fetch.
            record_failure(stored.error().message);
            continue;
        }
        report.new_items += *stored;
        const std::int64_t done = clock.now_ms();
        {
            auto g = db.lock();
            (void)g->run(kFeedFetched, f.id, done);
        }
        market::source_log_record(db, fmt::format("news.{}", f.id), market::SourceFetched{*stored, {}}, done);
    }
    return report;
}

Result<std::int64_t> add_feed(records::SharedDb& db, std::string_view url, const FeedFetchOptions& options,
                              const Clock& clock) {
    const std::string trimmed(text::trim(url));
    CORVANE_TRY(feed, fetch_feed(trimmed, options));
    std::string title = feed->title ? html_to_plain_text(*feed->title, 120) : std::string();
    if (title.empty()) title = trimmed;
    auto g = db.lock();
    auto r = g->run(kInsertFeed, trimmed, title, clock.now_ms());
    if (!r) {
        if (r.error().message.find("UNIQUE") != std::string::npos) return fail("feed already added");
        return std::unexpected(r.error());
    }
    return g->last_insert_rowid();
}

Status set_feed_enabled(records::SharedDb& db, std::int64_t id, bool enabled) {
    auto g = db.lock();
    return g->run(kSetEnabled, id, enabled);
}

Result<bool> delete_feed(records::SharedDb& db, std::int64_t id) {
    auto g = db.lock();
    CORVANE_TRY(r, g->run(kDeleteFeed, id));
    (void)r;
    return g->changes() == 1;
}

Result<std::int64_t> add_manual_news(records::SharedDb& db, std::string_view title, std::string_view text_in,
                                     std::string_view url, std::int64_t now_ms) {
    std::string plain_title = html_to_plain_text(title, 300);
    const std::string plain_text = html_to_plain_text(text_in, 6000);
    if (plain_title.empty() && plain_text.empty()) return fail("enter a headline or text");
    if (plain_title.empty()) plain_title = "Pasted note";
    const std::string link = is_http_link(url) ? std::string(text::trim(url)) : std::string();
    const std::string guid = fmt::format("manual:{}:{}", now_ms, g_pasted_seq.fetch_add(1));
    auto g = db.lock();
    CORVANE_TRY(r, g->run(kInsertPasted, guid, link, plain_title, plain_text, now_ms));
    (void)r;
    return g->last_insert_rowid();
}

void requeue_failed_news(records::SharedDb& db, std::int64_t since_ms) {
    auto g = db.lock();
    (void)g->run(kRequeue, since_ms);
}

}  // namespace corvane::news

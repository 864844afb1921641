#include "agents/news/store.hpp"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"
#include "core/time/time.hpp"

namespace corvane::news {

namespace {

constexpr std::string_view kLoadFeeds =
    "SELECT f.id, f.url, f.title, f.enabled, f.builtin, f.last_fetch_ms, f.last_error,\n"
    "                    (SELECT COUNT(*) FROM news_items i WHERE i.feed_id = f.id)\n"
    "             FROM feeds f ORDER BY f.builtin DESC, f.title";
constexpr std::string_view kSeed =
    "INSERT OR IGNORE INTO feeds (url, title, enabled, builtin, created_at) VALUES (?1, ?2, 1, 1, ?3)";
constexpr std::string_view kPending =
    "SELECT i.id, COALESCE(f.title, 'Pasted'), i.title, i.summary, i.published_ms, i.feed_id IS NULL, i.fetched_ms\n"
    "             FROM news_items i LEFT JOIN feeds f ON f.id = i.feed_id\n"
    "             WHERE i.status = 'pending' ORDER BY COALESCE(i.published_ms, i.fetched_ms) DESC LIMIT ?1";
constexpr std::string_view kMarkFailed = "UPDATE news_items SET status = ?2 WHERE id = ?1";
constexpr std::string_view kReaction =
    "INSERT OR IGNORE INTO news_reactions (item_id, symbol, horizon, at_ms, price) VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr std::string_view kNewsList =
    "SELECT i.id, COALESCE(f.title, 'Pasted'), i.url, i.title, i.summary, i.published_ms, i.fetched_ms, i.status,\n"
    "       a.item_id, a.relevant, a.importance, a.summary, a.horizon, a.impacts, a.provider, a.analyzed_ms\n"
    "  FROM news_items i LEFT JOIN feeds f ON f.id = i.feed_id LEFT JOIN news_analysis a ON a.item_id = i.id\n"
    " WHERE ?1 = 0 OR a.relevant = 1\n"
    " ORDER BY COALESCE(i.published_ms, i.fetched_ms) DESC, i.id DESC LIMIT ?2";
constexpr std::string_view kReactions =
    "SELECT symbol, horizon, at_ms, price FROM news_reactions WHERE item_id = ?1 ORDER BY at_ms, symbol, horizon";

std::int64_t item_time(const NewsItem& i) { return i.published_ms.value_or(i.fetched_ms); }

}  // namespace

std::vector<Impact> read_impacts(std::string_view text) {
    std::vector<Impact> out;
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_array()) return out;
    for (const auto& e : *parsed) {
        if (!e.is_object()) return {};
        Impact i;
        auto str = [&](const char* key, std::string& dst) {
            auto it = e.find(key);
            if (it != e.end() && it->is_string()) dst = it->get<std::string>();
        };
        str("symbol", i.symbol);
        str("direction", i.direction);
        str("magnitude", i.magnitude);
        str("rationale", i.rationale);
        out.push_back(std::move(i));
    }
    return out;
}

const std::vector<BuiltinFeed>& builtin_feeds() {
    static const std::vector<BuiltinFeed> feeds = {
        {"Federal Reserve", "https://www.federalreserve.gov/feeds/press_all.xml"},
        {"ECB", "https://www.ecb.europa.eu/rss/press.html"},
        {"Bank of England", "https://www.bankofengland.co.uk/rss/news"},
        {"Bank of Canada", "https://www.bankofcanada.ca/content_type/press-releases/feed/"},
        {"Bank of Japan", "https://www.boj.or.jp/en/rss/whatsnew.xml"},
        {"FXStreet", "https://www.fxstreet.com/rss/news"},
        {"ForexLive", "https://www.forexlive.com/feed/news"},
        {"MarketWatch", "https://feeds.content.dowjones.io/public/rss/mw_topstories"},
    };
    return feeds;
}

Result<std::vector<FeedRow>> load_feeds(records::SharedDb& db) {
    auto g = db.lock();
    auto lent = g->lease(kLoadFeeds);
    if (!lent) return std::unexpected(lent.error());
    auto& st = lent->stmt();
    std::vector<FeedRow> out;
    while (true) {
        auto more = st.step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        FeedRow f;
        CORVANE_TRY_ASSIGN(f.id, records::row_get_i64(st, 0));
        CORVANE_TRY_ASSIGN(f.url, records::row_get_string(st, 1));
        CORVANE_TRY_ASSIGN(f.title, records::row_get_string(st, 2));
        CORVANE_TRY_ASSIGN(f.enabled, records::row_get_bool(st, 3));
        CORVANE_TRY_ASSIGN(f.builtin, records::row_get_bool(st, 4));
        CORVANE_TRY_ASSIGN(f.last_fetch_ms, records::row_get_opt_i64(st, 5));
        CORVANE_TRY_ASSIGN(f.last_error, records::row_get_opt_string(st, 6));
        CORVANE_TRY_ASSIGN(f.items, records::row_get_i64(st, 7));
        out.push_back(std::move(f));
    }
    return out;
}

Status seed_builtin_feeds(records::SharedDb& db) {
    auto g = db.lock();
    for (const auto& f : builtin_feeds()) {
        auto r = g->run(kSeed, f.url, f.title, records::now_ms());
        if (!r) return r;
    }
    return {};
}

Result<std::vector<PendingNewsItem>> pending_news_items(records::SharedDb& db, std::uint32_t limit) {
    auto g = db.lock();
    auto lent = g->lease(kPending);
    if (!lent) return std::unexpected(lent.error());
    auto& st = lent->stmt();
    st.bind_all(static_cast<std::int64_t>(limit));
    std::vector<PendingNewsItem> out;
    while (true) {
        auto more = st.step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        PendingNewsItem p;
        CORVANE_TRY_ASSIGN(p.id, records::row_get_i64(st, 0));
        CORVANE_TRY_ASSIGN(p.source, records::row_get_string(st, 1));
        CORVANE_TRY_ASSIGN(p.title, records::row_get_string(st, 2));
        CORVANE_TRY_ASSIGN(p.summary, records::row_get_string(st, 3));
        CORVANE_TRY_ASSIGN(p.published_ms, records::row_get_opt_i64(st, 4));
        CORVANE_TRY_ASSIGN(p.pasted, records::row_get_bool(st, 5));
        CORVANE_TRY_ASSIGN(p.fetched_ms, records::row_get_i64(st, 6));
        out.push_back(std::move(p));
    }
    return out;
}

Status mark_news_failed(records::SharedDb& db, const std::vector<std::int64_t>& ids) {
    auto g = db.lock();
    for (std::int64_t id : ids) {
        auto r = g->run(kMarkFailed, id, std::string_view("failed"));
        if (!r) return r;
    }
    return {};
}

Result<int> insert_news_reaction(records::SharedDb& db, std::int64_t item_id, std::string_view symbol,
                                 std::string_view horizon, std::int64_t at_ms, double price) {
    auto g = db.lock();
    auto r = g->run(kReaction, item_id, symbol, horizon, at_ms, price);
    if (!r) return std::unexpected(r.error());
    return g->changes();
}

Result<std::vector<NewsItem>> list_news_with_analysis(records::SharedDb& db, bool relevant_only, std::uint32_t limit) {
    auto g = db.lock();
    std::vector<NewsItem> out;
    {
        auto lent = g->lease(kNewsList);
        if (!lent) return std::unexpected(lent.error());
        auto& st = lent->stmt();
        st.bind_all(static_cast<std::int64_t>(relevant_only ? 1 : 0), static_cast<std::int64_t>(limit));
        while (true) {
            auto more = st.step();
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            NewsItem n;
            CORVANE_TRY_ASSIGN(n.id, records::row_get_i64(st, 0));
            CORVANE_TRY_ASSIGN(n.source, records::row_get_string(st, 1));
            CORVANE_TRY_ASSIGN(n.url, records::row_get_string(st, 2));
            CORVANE_TRY_ASSIGN(n.title, records::row_get_string(st, 3));
            CORVANE_TRY_ASSIGN(n.summary, records::row_get_string(st, 4));
            CORVANE_TRY_ASSIGN(n.published_ms, records::row_get_opt_i64(st, 5));
            CORVANE_TRY_ASSIGN(n.fetched_ms, records::row_get_i64(st, 6));
            CORVANE_TRY_ASSIGN(n.status, records::row_get_string(st, 7));
            if (!st.is_null(8)) {
                NewsAnalysis a;
                CORVANE_TRY_ASSIGN(a.relevant, records::row_get_bool(st, 9));
                CORVANE_TRY_ASSIGN(a.importance, records::row_get_string(st, 10));
                CORVANE_TRY_ASSIGN(a.summary, records::row_get_string(st, 11));
                CORVANE_TRY_ASSIGN(a.horizon, records::row_get_string(st, 12));
                std::string impacts;
                CORVANE_TRY_ASSIGN(impacts, records::row_get_string(st, 13));
                a.impacts = read_impacts(impacts);
                CORVANE_TRY_ASSIGN(a.provider, records::row_get_string(st, 14));
                CORVANE_TRY_ASSIGN(a.analyzed_ms, records::row_get_i64(st, 15));
                n.analysis = std::move(a);
            }
            out.push_back(std::move(n));
        }
    }
    auto lent = g->lease(kReactions);
    if (!lent) return std::unexpected(lent.error());
    auto& st = lent->stmt();
    for (auto& n : out) {
        // Reactions belong to relevant items only.
        if (!n.analysis || !n.analysis->relevant) continue;
        st.reset();
        st.bind_all(n.id);
        while (true) {
            auto more = st.step();
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            NewsReaction r;
            CORVANE_TRY_ASSIGN(r.symbol, records::row_get_string(st, 0));
            CORVANE_TRY_ASSIGN(r.horizon, records::row_get_string(st, 1));
            CORVANE_TRY_ASSIGN(r.at_ms, records::row_get_i64(st, 2));
            CORVANE_TRY_ASSIGN(r.price, records::row_get_f64(st, 3));
            n.reactions.push_back(std::move(r));
        }
    }
    return out;
}

std::optional<NewsTilt> news_tilt_of(const std::vector<NewsItem>& items, std::string_view symbol, std::int64_t now_ms) {
    NewsTilt tilt;
    double total = 0, weights = 0;
    for (const auto& item : items) {
        const std::int64_t at = item_time(item);
        if (at < now_ms - 86'400'000 || !item.analysis) continue;
        const double age_h = static_cast<double>(std::max<std::int64_t>(now_ms - at, 0)) / 3'600'000.0;
        const double w = std::exp2(-age_h / 8.0);
        for (const auto& i : item.analysis->impacts) {
            if (!text::iequals_ascii(i.symbol, symbol)) continue;
            const double d = i.direction == "bullish" ? 1 : i.direction == "bearish" ? -1 : 0;
            const double m = i.magnitude == "high" ? 3 : i.magnitude == "medium" ? 2 : 1;
            ++tilt.count;
            weights += 3 * w;
            total += w * d * m;
        }
    }
    if (tilt.count == 0 || !(weights > 0)) return std::nullopt;
    tilt.score = static_cast<std::int32_t>(std::round(100.0 * total / weights));
    return tilt;
}

std::optional<NewsTilt> news_tilt_score(records::SharedDb& db, std::string_view symbol, std::int64_t now_ms) {
    auto items = list_news_with_analysis(db, true, 300);
    if (!items) return std::nullopt;
    return news_tilt_of(*items, symbol, now_ms);
}

std::string news_lines_of(const std::vector<NewsItem>& items, std::int64_t since_ms, std::uint32_t max_lines) {
    std::vector<std::string> lines;
    for (const auto& item : items) {
        if (lines.size() >= max_lines) break;
        if (item_time(item) < since_ms || !item.analysis || item.analysis->importance == "low") continue;
        const auto& a = *item.analysis;
        std::vector<std::string> impacts;
        for (const auto& i : a.impacts)
            impacts.push_back(fmt::format("{} {} ({})", i.symbol, i.direction, i.magnitude));
        const std::string when = item.published_ms && utc_in_calendar_range(*item.published_ms)
                                     ? format_utc(*item.published_ms, "%Y-%m-%d %H:%M UTC")
                                     : std::string();
        lines.push_back(fmt::format("- [{}] {} {}: {} | {} | {}", a.importance, when, item.source, item.title,
                                    a.summary, text::strings_join(impacts, ", ")));
    }
    return text::strings_join(lines, "\n");
}

std::string recent_news_lines(records::SharedDb& db, std::int64_t since_ms, std::uint32_t max_lines) {
    auto items = list_news_with_analysis(db, true, 200);
    if (!items) return {};
    return news_lines_of(*items, since_ms, max_lines);
}

void write_feed_row(JsonWriter& w, const FeedRow& f) {
    w.begin_object()
        .field("id", static_cast<long long>(f.id))
        .field("url", f.url)
        .field("title", f.title)
        .field("enabled", f.enabled)
        .field("builtin", f.builtin)
        .key("last_fetch_ms");
    if (f.last_fetch_ms) w.value(static_cast<long long>(*f.last_fetch_ms));
    else w.null();
    w.field("last_error", f.last_error).field("items", static_cast<long long>(f.items)).end_object();
}

void write_impacts(JsonWriter& w, const std::vector<Impact>& impacts) {
    w.begin_array();
    for (const auto& i : impacts)
        w.begin_object()
            .field("symbol", i.symbol)
            .field("direction", i.direction)
            .field("magnitude", i.magnitude)
            .field("rationale", i.rationale)
            .end_object();
    w.end_array();
}

std::string serialize_impacts(const std::vector<Impact>& impacts) {
    JsonWriter w;
    write_impacts(w, impacts);
    return w.take();
}

void write_news_item(JsonWriter& w, const NewsItem& n) {
    w.begin_object()
        .field("id", static_cast<long long>(n.id))
        .field("source", n.source)
        .field("url", n.url)
        .field("title", n.title)
        .field("summary", n.summary)
        .key("published_ms");
    if (n.published_ms) w.value(static_cast<long long>(*n.published_ms));
    else w.null();
    w.field("fetched_ms", static_cast<long long>(n.fetched_ms)).field("status", n.status).key("analysis");
    if (n.analysis) {
        const auto& a = *n.analysis;
        w.begin_object()
            .field("relevant", a.relevant)
            .field("importance", a.importance)
            .field("summary", a.summary)
            .field("horizon", a.horizon)
            .key("impacts");
        write_impacts(w, a.impacts);
        w.field("provider", a.provider).field("analyzed_ms", static_cast<long long>(a.analyzed_ms)).end_object();
    } else {
        w.null();
    }
    w.key("reactions").begin_array();
    for (const auto& r : n.reactions)
        w.begin_object()
            .field("symbol", r.symbol)
            .field("horizon", r.horizon)
            .field("at_ms", static_cast<long long>(r.at_ms))
            .field("price", r.price)
            .end_object();
    w.end_array().end_object();
}

std::string news_items_json(const std::vector<NewsItem>& items) {
    JsonWriter w;
    w.begin_array();
    for (const auto& n : items) write_news_item(w, n);
    w.end_array();
    return w.take();
}

std::string feed_rows_json(const std::vector<FeedRow>& rows) {
    JsonWriter w;
    w.begin_array();
    for (const auto& f : rows) write_feed_row(w, f);
    w.end_array();
    return w.take();
}

NewsBatchGuard lock_news_batch_counter() {
    static std::mutex m;
    static NewsBatchCounter counter;
    return NewsBatchGuard(std::unique_lock<std::mutex>(m), counter);
}

}  // namespace corvane::news

#include "agents/scorecard/history_search.hpp"

#include <array>

#include "agents/news/feed_parse.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

namespace corvane::scorecard {

namespace {

constexpr std::size_t kMaxWords = 6;

// Always six patterns: the places of missing words hold "%", which matches every text, so one
// constant statement serves every query. A brief whose stored JSON is not valid keeps its place
// in the search and is titled with its day, with an empty snippet.
constexpr std::string_view kSearchSql =
    "SELECT 'brief', id, created_at, "
    "CASE WHEN json_valid(brief) THEN COALESCE(json_extract(brief, '$.headline'), day) ELSE day END, "
    "CASE WHEN json_valid(brief) THEN COALESCE(json_extract(brief, '$.market_overview'), '') ELSE '' END "
    "FROM briefs WHERE status = 'ok' "
    "AND (COALESCE(brief, '') || ' ' || COALESCE(research, '')) LIKE ?1 "
    "AND (COALESCE(brief, '') || ' ' || COALESCE(research, '')) LIKE ?2 "
    "AND (COALESCE(brief, '') || ' ' || COALESCE(research, '')) LIKE ?3 "
    "AND (COALESCE(brief, '') || ' ' || COALESCE(research, '')) LIKE ?4 "
    "AND (COALESCE(brief, '') || ' ' || COALESCE(research, '')) LIKE ?5 "
    "AND (COALESCE(brief, '') || ' ' || COALESCE(research, '')) LIKE ?6 "
    "UNION ALL "
    "SELECT 'news', i.id, COALESCE(i.published_ms, i.fetched_ms), i.title, COALESCE(a.summary, i.summary) "
    "FROM news_items i LEFT JOIN news_analysis a ON a.item_id = i.id WHERE "
    "(i.title || ' ' || i.summary || ' ' || COALESCE(a.summary, '')) LIKE ?1 "
    "AND (i.title || ' ' || i.summary || ' ' || COALESCE(a.summary, '')) LIKE ?2 "
    "AND (i.title || ' ' || i.summary || ' ' || COALESCE(a.summary, '')) LIKE ?3 "
    "AND (i.title || ' ' || i.summary || ' ' || COALESCE(a.summary, '')) LIKE ?4 "
    "AND (i.title || ' ' || i.summary || ' ' || COALESCE(a.summary, '')) LIKE ?5 "
    "AND (i.title || ' ' || i.summary || ' ' || COALESCE(a.summary, '')) LIKE ?6 "
    "ORDER BY 3 DESC LIMIT ?7";

std::vector<std::string> query_words(std::string_view query) {
    std::vector<std::string> words;
    std::string cur;
    std::size_t i = 0;
    auto flush = [&] {
        if (!cur.empty() && words.size() < kMaxWords) words.push_back(std::move(cur));
        cur.clear();
    };
    bool in_word = false;
    std::string raw;
    while (i < query.size()) {
        const char32_t c = text::next_char(query, i);
        if (text::is_unicode_space(c)) {
            if (in_word) {
                cur = "%" + raw + "%";
                flush();
                raw.clear();
            }
            in_word = false;
            continue;
        }
        in_word = true;
        if (c != '%' && c != '_') text::append_utf8(raw, c);
    }
    if (in_word) {
        cur = "%" + raw + "%";
        flush();
    }
    return words;
}

}  // namespace

Result<std::vector<HistoryHit>> history_search(records::SharedDb& db, std::string_view query, std::uint32_t limit) {
    std::vector<std::string> patterns = query_words(query);
    if (patterns.empty()) return std::vector<HistoryHit>{};
    while (patterns.size() < kMaxWords) patterns.emplace_back("%");
    std::vector<HistoryHit> hits;
    auto g = db.lock();
    CORVANE_TRY(lent, g->lease(kSearchSql));
    sql::Stmt& st = lent->stmt();
    for (std::size_t i = 0; i < kMaxWords; ++i) st.bind(static_cast<int>(i + 1), patterns[i]);
    st.bind(7, static_cast<std::int64_t>(limit));
    for (;;) {
        CORVANE_TRY(more, st.step());
        if (!*more) break;
        HistoryHit h;
        CORVANE_TRY(kind, records::row_get_string(st, 0));
        CORVANE_TRY(id, records::row_get_i64(st, 1));
        CORVANE_TRY(at, records::row_get_i64(st, 2));
        CORVANE_TRY(title, records::row_get_string(st, 3));
        CORVANE_TRY(snippet, records::row_get_string(st, 4));
        h.kind = std::move(*kind);
        h.id = *id;
        h.at_ms = *at;
        h.title = std::move(*title);
        h.snippet = news::html_to_plain_text(*snippet, 300);
        hits.push_back(std::move(h));
    }
    return hits;
}

std::string history_hits_json(const std::vector<HistoryHit>& hits) {
    JsonWriter w;
    w.begin_array();
    for (const auto& h : hits) {
        w.begin_object();
        w.field("kind", h.kind).field("id", h.id).field("at_ms", h.at_ms).field("title", h.title).field("snippet", h.snippet);
        w.end_object();
    }
    w.end_array();
    return w.str();
}

}  // namespace corvane::scorecard

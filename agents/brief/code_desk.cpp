#include "agents/brief/code_desk.hpp"

#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "core/time/local_day.hpp"
#include "core/time/time.hpp"

namespace corvane::brief {

namespace {

constexpr const char* kLog = "corvane_agents::brief";

constexpr std::string_view kOpenIdeas =
    "SELECT symbol, side FROM proposals WHERE model IN (?1, ?2) AND kind = 'open'\n"
    "                 AND ((status = 'pending' AND expires_at > ?3) OR status = 'executing')";
constexpr std::string_view kOtherCloses =
    "SELECT symbol, decided_at, rationale FROM proposals\n"
    "                 WHERE kind = 'close' AND status = 'executed' AND decided_at >= ?1 AND (model IS NULL OR model NOT "
    "LIKE '%(code)')";
constexpr std::string_view kCodeTradesClosed =
    "SELECT t.symbol, t.close_ms, t.seen_ms FROM closed_trades t\n"
    "                 WHERE t.status = 'active' AND t.seen_ms >= ?1\n"
    "                   AND EXISTS (SELECT 1 FROM proposals o WHERE o.model IN (?2, ?3) AND o.kind = 'open' AND "
    "o.status = 'executed' AND o.ticket > 0\n"
    "                               AND (o.ticket = t.ext_id OR o.ticket = t.position_id))\n"
    "                   AND NOT EXISTS (SELECT 1 FROM proposals x WHERE x.model IN (?2, ?3) AND x.kind = 'close' AND "
    "x.status = 'executed' AND x.ticket > 0\n"
    "                               AND (x.ticket = t.ext_id OR x.ticket = t.position_id))";
constexpr std::int64_t k72Hours = 259'200'000;

Status read_other_closes(records::SharedDb& db, std::int64_t since, std::vector<RecentExit>& out) {
    auto g = db.lock();
    auto lent = g->lease(kOtherCloses);
    if (!lent) return std::unexpected(lent.error());
    auto& st = lent->stmt();
    st.bind_all(since);
    std::vector<RecentExit> rows;
    while (true) {
        auto more = st.step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        RecentExit e;
        CORVANE_TRY_ASSIGN(e.symbol, records::row_get_string(st, 0));
        CORVANE_TRY_ASSIGN(e.at_ms, records::row_get_i64(st, 1));
        CORVANE_TRY_ASSIGN(e.note, records::row_get_string(st, 2));
        e.from_close_proposal = true;
        rows.push_back(std::move(e));
    }
    out.insert(out.end(), rows.begin(), rows.end());
    return {};
}

Status read_code_trades_closed(records::SharedDb& db, std::int64_t since, std::optional<std::int64_t> offset_s,
                               std::vector<RecentExit>& out) {
    auto g = db.lock();
    auto lent = g->lease(kCodeTradesClosed);
    if (!lent) return std::unexpected(lent.error());
    auto& st = lent->stmt();
    st.bind_all(since, kTrendDeskModel, kTrendPortfolioModel);
    std::vector<RecentExit> rows;
    while (true) {
        auto more = st.step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        RecentExit e;
        std::int64_t close_ms = 0, seen_ms = 0;
        CORVANE_TRY_ASSIGN(e.symbol, records::row_get_string(st, 0));
        CORVANE_TRY_ASSIGN(close_ms, records::row_get_i64(st, 1));
        CORVANE_TRY_ASSIGN(seen_ms, records::row_get_i64(st, 2));
        e.at_ms = offset_s ? close_ms - *offset_s * 1000 : seen_ms;
        rows.push_back(std::move(e));
    }
    out.insert(out.end(), rows.begin(), rows.end());
    return {};
}

}  // namespace

Result<std::vector<std::pair<std::string, std::string>>> code_desk_open_ideas_checked(records::SharedDb& db,
                                                                                      std::int64_t now_ms) {
    auto g = db.lock();
    auto lent = g->lease(kOpenIdeas);
    if (!lent) return std::unexpected(lent.error());
    auto& st = lent->stmt();
    st.bind_all(kTrendDeskModel, kTrendPortfolioModel, now_ms);
    std::vector<std::pair<std::string, std::string>> out;
    while (true) {
        auto more = st.step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        std::string symbol, side;
        CORVANE_TRY_ASSIGN(symbol, records::row_get_string(st, 0));
        CORVANE_TRY_ASSIGN(side, records::row_get_string(st, 1));
        out.emplace_back(text::to_upper_unicode(symbol), text::to_upper_unicode(side));
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> code_desk_open_ideas(records::SharedDb& db, std::int64_t now_ms) {
    auto r = code_desk_open_ideas_checked(db, now_ms);
    if (!r) {
        LOG_WARN(kLog, "the code desks' open ideas could not be read: {}", r.error().message);
        return {};
    }
    return std::move(*r);
}

Result<TrendContext> trend_context_checked(records::SharedDb& db, std::int64_t now_ms) {
    TrendContext cx;
    cx.offset_s = calendar::kv_broker_offset_s(db);
    const std::int64_t since = now_ms - k72Hours;
    if (auto r = read_other_closes(db, since, cx.exits); !r) return std::unexpected(r.error());
    if (auto r = read_code_trades_closed(db, since, cx.offset_s, cx.exits); !r) return std::unexpected(r.error());
    auto events = calendar::calendar_events_between_checked(db, now_ms - 3'600'000, now_ms + 90'000'000, "high");
    if (!events) return std::unexpected(events.error());
    cx.events = std::move(*events);
    return cx;
}

TrendContext trend_context(records::SharedDb& db, std::int64_t now_ms) {
    TrendContext cx;
    cx.offset_s = calendar::kv_broker_offset_s(db);
    const std::int64_t since = now_ms - k72Hours;
    if (auto r = read_other_closes(db, since, cx.exits); !r)
        LOG_WARN(kLog, "recent closes could not be read: {}", r.error().message);
    if (auto r = read_code_trades_closed(db, since, cx.offset_s, cx.exits); !r)
        LOG_WARN(kLog, "the code desks' closed trades could not be read: {}", r.error().message);
    cx.events = calendar::calendar_events_between(db, now_ms - 3'600'000, now_ms + 90'000'000, "high");
    return cx;
}

std::string local_clock_label(std::int64_t at_ms, std::int64_t now_ms, std::string_view zone) {
    if (zone.empty()) return local_time_label(at_ms, now_ms);
    if (!utc_in_calendar_range(at_ms) || !utc_in_calendar_range(now_ms)) return {};
    auto civil = [&](std::int64_t ms) -> std::optional<ZonedCivil> {
        if (zone.empty()) return to_local(ms);
        auto z = to_zone(ms, zone);
        if (!z) return std::nullopt;
        return *z;
    };
    const auto at = civil(at_ms), now = civil(now_ms);
    if (!at || !now) return {};
    const bool same_day = at->local.year == now->local.year && at->local.month == now->local.month &&
                          at->local.day == now->local.day;
    return format_civil(at->local, same_day ? "%H:%M" : "%a %H:%M", at->offset_seconds, at->abbreviation);
}

std::string clip_160(std::string_view text_in) {
    const std::string_view t = text::trim(text_in);
    if (text::char_count(t) <= 160) return std::string(t);
    return text::truncate_chars(t, 160) + "\u2026";
}

}  // namespace corvane::brief

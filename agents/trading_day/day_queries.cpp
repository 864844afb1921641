#include "agents/trading_day/day_queries.hpp"

#include <set>

#include <fmt/format.h>

#include "agents/records/record_helpers.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"

namespace corvane::trading_day {
namespace {

// The one account condition of every day query: ?1 the account, ?2 the legacy login that tells the
// earlier-history days of account 1 apart.
#define CORVANE_DAY_ACCOUNT "account_id = ?1 AND (account_id <> 1 OR legacy_login = ?2)"

constexpr std::string_view kLatestPlanVersion =
    "SELECT MAX(version) FROM trading_day_plans WHERE day_id = (SELECT id FROM trading_days WHERE "
    CORVANE_DAY_ACCOUNT " AND day = ?3)";
constexpr std::string_view kEarlierLesson =
    "SELECT day, lesson FROM trading_days WHERE " CORVANE_DAY_ACCOUNT
    " AND day < ?3 AND lesson <> '' AND lesson_ms IS NOT NULL ORDER BY day DESC LIMIT 1";
constexpr std::string_view kSavedDays =
    "SELECT d.id, d.day, (SELECT COUNT(*) FROM trading_day_plans p WHERE p.day_id = d.id), (SELECT COUNT(*) FROM "
    "trading_day_notes n WHERE n.day_id = d.id), d.lesson <> '' AND d.lesson_ms IS NOT NULL FROM trading_days d WHERE "
    "d.account_id = ?1 AND (d.account_id <> 1 OR d.legacy_login = ?2) AND d.day >= ?3 AND d.day <= ?4 ORDER BY d.day "
    "DESC";

#undef CORVANE_DAY_ACCOUNT

constexpr std::string_view kDayTextRefusal = "the day should look like 2026-01-31";

double cents(double v) { return text::round_dp(v, 2); }

}  // namespace

Result<std::optional<std::int64_t>> latest_plan_version_number(sql::Db& db, const AccountKey& account,
                                                                std::string_view day) {
    return db.query_int(kLatestPlanVersion, account.account_id, account.legacy_login, std::string(day));
}

std::optional<std::pair<std::string, std::string>> earlier_lesson(records::SharedDb& shared, const AccountKey& account,
                                                                  std::string_view day) {
    auto g = shared.lock();
    auto st = g->prepare(kEarlierLesson);
    if (!st) return std::nullopt;
    st->bind(1, account.account_id);
    st->bind(2, account.legacy_login);
    st->bind(3, std::string(day));
    auto row = st->step();
    if (!row || !*row) return std::nullopt;
    auto d = records::row_get_string(*st, 0);
    auto lesson = records::row_get_string(*st, 1);
    if (!d || !lesson) return std::nullopt;
    return std::pair<std::string, std::string>{std::move(*d), std::move(*lesson)};
}

Result<std::optional<TradingDayView>> find_day_view(records::SharedDb& shared, const AccountKey& account,
                                                    const DayContext& ctx) {
    auto id = find_trading_day_id(shared, account, ctx.day);
    if (!id) return std::optional<TradingDayView>();
    CORVANE_TRY(view, load_trading_day(shared, *id, ctx));
    return std::optional<TradingDayView>(std::move(*view));
}

Result<TradingDayView> open_trading_day(records::SharedDb& shared, const AccountKey& account, const DayContext& ctx,
                                        std::int64_t now_ms) {
    if (auto ok = check_plan_day(ctx); !ok) return std::unexpected(ok.error());
    std::int64_t day_id = 0;
    {
        auto g = shared.lock();
        CORVANE_TRY(id, ensure_trading_day_id(g.db(), account, ctx, now_ms));
        day_id = *id;
    }
    return load_trading_day(shared, day_id, ctx);
}

Result<DayList> list_trading_days(records::SharedDb& shared, const AccountKey& account,
                                  std::optional<std::int64_t> offset_s, std::int64_t now_ms, std::string_view from_in,
                                  std::string_view to_in) {
    DayList out;
    out.from = std::string(text::trim(from_in));
    out.to = std::string(text::trim(to_in));
    const auto from = parse_day(out.from);
    const auto to = parse_day(out.to);
    if (!from || !to) return fail(std::string(kDayTextRefusal));
    if (*to < *from) return fail("the end date is before the start date");
    if (*to - *from >= kDayListMaxDays) return fail(fmt::format("up to {} days at a time", kDayListMaxDays));
    {
        auto g = shared.lock();
        sql::Db& db = g.db();
        CORVANE_TRY(totals, day_trade_stats(db, account.account_id, *from * kDayMs, *to * kDayMs + kDayMs));
        struct Saved {
            std::int64_t id;
            std::string day;
            std::int64_t plans, notes;
            bool lesson;
        };
        std::vector<Saved> saved;
        {
            CORVANE_TRY(st, db.prepare(kSavedDays));
            st->bind(1, account.account_id);
            st->bind(2, account.legacy_login);
            st->bind(3, out.from);
            st->bind(4, out.to);
            while (true) {
                CORVANE_TRY(row, st->step());
                if (!*row) break;
                CORVANE_TRY(id, records::row_get_i64(*st, 0));
                CORVANE_TRY(day, records::row_get_string(*st, 1));
                CORVANE_TRY(plans, records::row_get_i64(*st, 2));
                CORVANE_TRY(notes, records::row_get_i64(*st, 3));
                CORVANE_TRY(lesson, records::row_get_bool(*st, 4));
                saved.push_back({*id, std::move(*day), *plans, *notes, *lesson});
            }
        }
        std::set<std::string> listed;
        for (auto& s : saved) {
            CORVANE_TRY(reviews, load_day_reviews(db, s.id));
            DayListEntry e;
            e.id = s.id;
            e.plan_versions = static_cast<std::uint32_t>(s.plans);
            e.notes = static_cast<std::uint32_t>(s.notes);
            e.has_lesson = s.lesson;
            if (auto t = totals->find(s.day); t != totals->end()) {
                e.trades = static_cast<std::uint32_t>(t->second.first);
                e.net = cents(t->second.second);
            }
            const auto number = parse_day(s.day);
            if (!number) return fail(std::string(kDayTextRefusal));
            const DayContext ctx = broker_clock_notes(*number, offset_s, now_ms);
            e.status = day_status(s.plans, *reviews, e.trades, ctx);
            if (!reviews->empty() && !reviews->back().reopened_ms) e.reviewed_ms = reviews->back().completed_ms;
            listed.insert(s.day);
            e.day = std::move(s.day);
            out.days.push_back(std::move(e));
        }
        for (auto t = totals->rbegin(); t != totals->rend(); ++t)
            if (!listed.contains(t->first))
                out.unrecorded.push_back(
                    UnrecordedDay{t->first, static_cast<std::uint32_t>(t->second.first), cents(t->second.second)});
    }
    out.legacy_hint = day_period_counts(shared, account.account_id, out.from, out.to);
    return out;
}

void write_day_list(JsonWriter& w, const DayList& l) {
    w.begin_object().field("from", l.from).field("to", l.to).key("days").begin_array();
    for (const auto& d : l.days)
        w.begin_object()
            .field("id", d.id)
            .field("day", d.day)
            .field("status", d.status)
            .field("plan_versions", d.plan_versions)
            .field("notes", d.notes)
            .field("has_lesson", d.has_lesson)
            .field("reviewed_ms", d.reviewed_ms)
            .field("trades", d.trades)
            .field("net", d.net)
            .end_object();
    w.end_array().key("unrecorded").begin_array();
    for (const auto& u : l.unrecorded)
        w.begin_object().field("day", u.day).field("trades", u.trades).field("net", u.net).end_object();
    w.end_array().field("legacy_hint", l.legacy_hint).end_object();
}

}  // namespace corvane::trading_day

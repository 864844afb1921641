#include "agents/trading_day/day_rows.hpp"

#include <fmt/format.h>

#include "agents/accounts/accounts.hpp"
#include "agents/accounts/active_account.hpp"
#include "agents/accounts/scope.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"

namespace corvane::trading_day {
namespace {

constexpr std::string_view kTarget = "corvane_agents::trading_day";

void warn(std::string message) { log::write(log::Level::Warn, kTarget, std::move(message)); }

constexpr const char* kFindDay =
    "SELECT id FROM trading_days WHERE account_id = ?1 AND (account_id <> 1 OR legacy_login = ?2) AND day = ?3";

Result<std::optional<std::int64_t>> select_day_id(sql::Db& db, const AccountKey& key, const std::string& day) {
    CORVANE_TRY(st, db.prepare(kFindDay));
    st->bind(1, key.account_id);
    st->bind(2, key.legacy_login);
    st->bind(3, day);
    CORVANE_TRY(row, st->step());
    if (!*row) return std::optional<std::int64_t>{};
    CORVANE_TRY(id, records::row_get_i64(*st, 0));
    return std::optional<std::int64_t>{*id};
}

std::string plural(std::int64_t n, std::string_view noun) {
    return fmt::format("{} {}{}", n, noun, n == 1 ? "" : "s");
}

}  // namespace

Result<std::int64_t> ensure_trading_day_id(sql::Db& db, const AccountKey& key, const DayContext& ctx,
                                           std::int64_t now_ms) {
    // The context's day is always written by the frame in its stored form; read it once more so a
    // hand-made context cannot store a second spelling of a day.
    auto day = normalise_day(text::trim(ctx.day));
    if (!day) return fail(std::string(kDayTextRefused));
    {
        CORVANE_TRY(st, db.prepare("INSERT OR IGNORE INTO trading_days (account_id, legacy_login, day, offset_s, "
                                   "created_ms, updated_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?5)"));
        st->bind(1, key.account_id);
        st->bind(2, key.legacy_login);
        st->bind(3, *day);
        st->bind(4, ctx.offset_s);
        st->bind(5, now_ms);
        if (auto done = st->run(); !done) return std::unexpected(done.error());
    }
    CORVANE_TRY(id, select_day_id(db, key, *day));
    if (!*id) return fail(std::string(records::kNoRows));
    return **id;
}

Result<std::optional<std::int64_t>> find_trading_day_id_conn(sql::Db& db, const AccountKey& key,
                                                             std::string_view day) {
    auto canonical = normalise_day(text::trim(day));
    if (!canonical) return std::optional<std::int64_t>{};
    return select_day_id(db, key, *canonical);
}

std::optional<std::int64_t> find_trading_day_id(records::SharedDb& shared, const AccountKey& key,
                                                std::string_view day) {
    auto g = shared.lock();
    auto r = find_trading_day_id_conn(g.db(), key, day);
    if (!r) {
        warn(fmt::format("trading day {} couldn't be looked up: {}", day, r.error().message));
        return std::nullopt;
    }
    return *r;
}

Status touch_trading_day(sql::Db& db, std::int64_t day_id, std::int64_t t_ms) {
    CORVANE_TRY(st, db.prepare("UPDATE trading_days SET updated_ms = MAX(updated_ms, ?2) WHERE id = ?1"));
    st->bind(1, day_id);
    st->bind(2, t_ms);
    return st->run();
}

std::optional<std::string> day_period_counts(records::SharedDb& shared, std::int64_t account_id,
                                             std::string_view from, std::string_view to) {
    if (account_id == kLegacyAccountId) return std::nullopt;
    auto from_n = parse_day(text::trim(from));
    auto to_n = parse_day(text::trim(to));
    if (!from_n || !to_n) return std::nullopt;
    const std::string from_day = day_text(*from_n);
    const std::string to_day = day_text(*to_n);
    std::int64_t trades = 0;
    std::int64_t days = 0;
    {
        auto g = shared.lock();
        auto t = g->query_int(
            "SELECT COUNT(*) FROM closed_trades t WHERE t.account_id = ?1 AND t.close_ms >= ?2 AND t.close_ms < ?3 "
            "AND t.status = 'active'",
            kLegacyAccountId, *from_n * kDayMs, *to_n * kDayMs + kDayMs);
        if (!t) {
            warn(fmt::format("earlier-history trades couldn't be counted: {}", t.error().message));
            return std::nullopt;
        }
        auto d = g->query_int("SELECT COUNT(*) FROM trading_days WHERE account_id = ?1 AND day >= ?2 AND day <= ?3",
                              kLegacyAccountId, from_day, to_day);
        if (!d) {
            warn(fmt::format("earlier-history days couldn't be counted: {}", d.error().message));
            return std::nullopt;
        }
        trades = t->value_or(0);
        days = d->value_or(0);
    }
    if (trades == 0 && days == 0) return std::nullopt;
    std::string parts;
    if (trades > 0) parts = plural(trades, "closed trade");
    if (days > 0) {
        if (!parts.empty()) parts += " and ";
        parts += plural(days, "saved day");
    }
    const char* period = from_day == to_day ? "on this day" : "in this period";
    return fmt::format(
        "Earlier history (no account) holds {} {}, from before the app told accounts apart. They aren't shown here "
        "until you assign them to this account in Settings \u2192 Trading accounts.",
        parts, period);
}

AccountKey current_trading_account(records::SharedDb& shared, std::string_view settings_login) {
    const auto scope = accounts::reporting_account_scope(shared);
    if (!scope.all && scope.ids.size() == 1) return AccountKey{"", scope.ids.front()};
    std::optional<accounts::Active> active;
    {
        auto g = shared.lock();
        active = accounts::read_active_account(g.db());
    }
    if (active) return AccountKey{"", active->id};
    return AccountKey{std::string(text::trim(settings_login)), kLegacyAccountId};
}

std::optional<std::int64_t> day_offset_for(records::SharedDb& shared, const AccountKey& key,
                                           std::optional<std::int64_t> last_measured_offset_s) {
    auto stored = accounts::account_offset_s(shared, key.account_id);
    if (stored) return stored;
    if (key.account_id == kLegacyAccountId) return last_measured_offset_s;
    return std::nullopt;
}

}  // namespace corvane::trading_day

#include "agents/market/recheck.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <vector>

#include "agents/backtest/package/compare.hpp"
#include "agents/backtest/package/package.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::market {
namespace {

constexpr std::string_view kHighWaterMark =
    "SELECT COALESCE(MAX(id), 0) FROM bar_ingest_log WHERE revised > 0 OR deleted > 0";
constexpr std::string_view kCandidates =
    "SELECT p.kind, p.owner_id, p.created_ms, k.log_id, k.checked_ms FROM experiment_packages p "
    "LEFT JOIN package_data_checks k ON k.kind = p.kind AND k.owner_id = p.owner_id "
    "WHERE p.state = 'stored' AND (k.kind IS NULL OR k.log_id < ?1 OR k.checked_ms < p.created_ms)";
constexpr std::string_view kStillStored =
    "SELECT created_ms FROM experiment_packages WHERE kind = ?1 AND owner_id = ?2 AND state = 'stored'";
constexpr std::string_view kRevisionSince =
    "SELECT EXISTS(SELECT 1 FROM bar_ingest_log WHERE id > ?1 AND (revised > 0 OR deleted > 0) AND at_ms >= ?2 "
    "AND (?3 IS NULL OR symbol = ?3))";
constexpr std::string_view kFreshSame =
    "INSERT OR REPLACE INTO package_data_checks (kind, owner_id, checked_ms, log_id, state) VALUES (?1, ?2, ?3, ?4, "
    "'same')";
constexpr std::string_view kMoveMark = "UPDATE package_data_checks SET log_id = ?3 WHERE kind = ?1 AND owner_id = ?2";
constexpr std::string_view kFullRow =
    "INSERT OR REPLACE INTO package_data_checks (kind, owner_id, checked_ms, log_id, state, changed, missing, added, "
    "from_t, to_t, series, hash_now, detail) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";

struct Candidate {
    std::string kind;
    std::int64_t owner_id = 0;
    std::optional<std::int64_t> log_id;
    std::optional<std::int64_t> checked_ms;
};

Result<std::optional<std::string>> owner_symbol(sql::Db& db, std::string_view kind, std::int64_t owner) {
    if (kind == "backtest") return db.query_text("SELECT symbol FROM backtests WHERE id = ?1", owner);
    if (kind == "walk_forward") return db.query_text("SELECT symbol FROM walk_forwards WHERE id = ?1", owner);
    return portfolio_kind_symbol(kind);
}

std::int64_t as_i64(std::uint64_t v) { return static_cast<std::int64_t>(std::min<std::uint64_t>(v, INT64_MAX)); }

// One candidate under the lock; true when its stored prices were read.
Result<bool> recheck_one(sql::Db& db, const Candidate& c, std::int64_t mark, std::int64_t now_ms) {
    // The lock was let go since the list was read: the package may have gone or been stored again.
    CORVANE_TRY(created, db.query_int(kStillStored, c.kind, c.owner_id));
    if (!*created) return false;
    const std::int64_t created_ms = **created;
    const std::int64_t since = (c.log_id && c.checked_ms && *c.checked_ms >= created_ms) ? *c.log_id : 0;
    CORVANE_TRY(symbol, owner_symbol(db, c.kind, c.owner_id));
    CORVANE_TRY(touched, db.query_int(kRevisionSince, since, created_ms, *symbol));
    if (!touched->value_or(0)) {
        if (since == 0) {
            CORVANE_TRY(w1, db.run(kFreshSame, c.kind, c.owner_id, now_ms, mark));
        } else {
            CORVANE_TRY(w2, db.run(kMoveMark, c.kind, c.owner_id, mark));
        }
        return false;
    }
    CORVANE_TRY(load, backtest::load_package_prices(db, c.kind, c.owner_id));
    if (!load->package && load->refusal.empty()) return true;  // no payload: stays a candidate
    if (!load->package) {
        CORVANE_TRY(w3, db.run(kFullRow, c.kind, c.owner_id, now_ms, mark, "unreadable", std::int64_t{0},
                                  std::int64_t{0}, std::int64_t{0}, nullptr, nullptr, "", "", load->refusal));
        return true;
    }
    const std::string against = symbol->value_or(load->package->header.config.symbol);
    CORVANE_TRY(diff, backtest::compare_package_with_bars(db, against, *load->package));
    const bool same = diff->changed + diff->missing + diff->added == 0;
    CORVANE_TRY(w4, db.run(kFullRow, c.kind, c.owner_id, now_ms, mark, same ? "same" : "changed",
                              as_i64(diff->changed), as_i64(diff->missing), as_i64(diff->added), diff->from_t,
                              diff->to_t, fmt::format("{}", fmt::join(diff->series, ", ")), diff->hash_now, ""));
    return true;
}

}  // namespace

std::optional<std::string> portfolio_kind_symbol(std::string_view kind) {
    constexpr std::string_view prefix = "portfolio:";
    if (kind.size() < prefix.size() || !kind.starts_with(prefix)) return std::nullopt;
    return std::string(kind.substr(prefix.size()));
}

Result<std::uint64_t> recheck_package_data(records::SharedDb& shared, std::int64_t now_ms) {
    std::int64_t mark = 0;
    std::vector<Candidate> candidates;
    {
        auto guard = shared.lock();
        auto& db = guard.db();
        CORVANE_TRY(m, db.query_int(kHighWaterMark));
        mark = m->value_or(0);
        if (mark == 0) return std::uint64_t{0};
        CORVANE_TRY(st, db.prepare(kCandidates));
        st->bind(1, mark);
        while (true) {
            CORVANE_TRY(row, st->step());
            if (!*row) break;
            candidates.push_back({st->text(0), st->int64(1), st->int64_or_null(3), st->int64_or_null(4)});
        }
    }
    std::uint64_t read = 0;
    for (const auto& c : candidates) {
        auto guard = shared.lock();
        CORVANE_TRY(was_read, recheck_one(guard.db(), c, mark, now_ms));
        if (*was_read) ++read;
    }
    return read;
}

}  // namespace corvane::market

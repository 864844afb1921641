// Row operations on the `challenges` table of history.db. The caller holds the records-database
// lock for the whole call; operations of several statements run in one transaction.
#include <fmt/format.h>

#include "agents/challenges/challenge.hpp"
#include "agents/challenges/json_writer.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::risk {

namespace {

constexpr std::string_view kEndRunning =
    "UPDATE challenges SET status = 'ended', ended_ms = ?1 WHERE active = 1 AND status = 'active'";
constexpr std::string_view kClearActive = "UPDATE challenges SET active = 0 WHERE active = 1";
constexpr std::string_view kInsert =
    "INSERT INTO challenges (run_id, phase, name, account, start_balance, start_ms, rules, state, "
    "status, reason, ended_ms, active, created_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, NULL, 1, ?11)";
constexpr std::string_view kOwnRun = "UPDATE challenges SET run_id = ?1 WHERE id = ?1";
constexpr std::string_view kUpdate =
    "UPDATE challenges SET rules = ?2, state = ?3, status = ?4, reason = ?5, ended_ms = ?6, name = ?7 "
    "WHERE id = ?1";

const std::string& active_query() {
    static const std::string q = fmt::format(
        "SELECT {} FROM challenges WHERE active = 1 ORDER BY id DESC LIMIT 1", kChallengeColumns);
    return q;
}

const std::string& history_query() {
    static const std::string q =
        fmt::format("SELECT {} FROM challenges ORDER BY id DESC LIMIT ?1", kChallengeColumns);
    return q;
}

// Maps one row of kChallengeColumns. The status, reason and end time of the row's columns win over
// the copies inside the state text (ending a phase changes only the columns).
Result<Challenge> read_row(const sql::Stmt& st) {
    Challenge c;
    c.id = st.int64(0);
    c.run_id = st.is_null(1) ? 0 : st.int64(1);
    c.phase = static_cast<std::uint32_t>(st.int64(2));
    c.name = st.text(3);
    c.account = st.text(4);
    c.start_balance = st.real(5);
    c.start_ms = st.int64(6);
    auto rules = parse_challenge_rules(st.text(7));
    if (!rules) return std::unexpected(rules.error());
    c.rules = std::move(*rules);
    auto state = parse_challenge_state(st.text(8));
    if (!state) return std::unexpected(state.error());
    c.state = std::move(*state);
    c.state.status = st.text(9);
    c.state.reason = st.text(10);
    c.state.ended_ms = st.int64_or_null(11);
    c.active = st.int64(12) != 0;
    return c;
}

}  // namespace

Result<std::int64_t> challenge_start_row(sql::Db& db, const Challenge& c,
                                         std::optional<std::int64_t> run_id, std::int64_t now_ms) {
    return sql::in_transaction(db, [&]() -> Result<std::int64_t> {
        if (auto s = db.run(kEndRunning, now_ms); !s) return std::unexpected(s.error());
        if (auto s = db.run(kClearActive); !s) return std::unexpected(s.error());
        auto st = db.prepare(kInsert);
        if (!st) return std::unexpected(st.error());
        st->bind_all(run_id.value_or(0), static_cast<std::int64_t>(c.phase), c.name, c.account,
                     c.start_balance, c.start_ms, challenge_rules_json(c.rules),
                     challenge_state_json(c.state), c.state.status, c.state.reason, now_ms);
        if (auto s = st->run(); !s) return std::unexpected(s.error());
        std::int64_t id = db.last_insert_rowid();
        if (!run_id) {
            if (auto s = db.run(kOwnRun, id); !s) return std::unexpected(s.error());
        }
        return id;
    });
}

Status challenge_update_row(sql::Db& db, const Challenge& c) {
    return db.run(kUpdate, c.id, challenge_rules_json(c.rules), challenge_state_json(c.state),
                  c.state.status, c.state.reason, c.state.ended_ms, c.name);
}

Result<std::optional<std::int64_t>> challenge_run_id(sql::Db& db, std::int64_t row_id) {
    return db.query_int("SELECT run_id FROM challenges WHERE id = ?1", row_id);
}

Status challenge_end_rows(sql::Db& db, const Challenge& c, std::int64_t now_ms) {
    return sql::in_transaction(db, [&]() -> Status {
        if (auto s = challenge_update_row(db, c); !s) return s;
        if (auto s = db.run(kEndRunning, now_ms); !s) return s;
        return db.run(kClearActive);
    });
}

Result<std::optional<Challenge>> load_active_challenge_row(sql::Db& db) {
    auto st = db.prepare(active_query());
    if (!st) return std::unexpected(st.error());
    auto r = st->step();
    if (!r) return std::unexpected(r.error());
    if (!*r) return std::optional<Challenge>{};
    auto c = read_row(*st);
    if (!c) return std::unexpected(c.error());
    return std::optional<Challenge>{std::move(*c)};
}

Result<std::vector<ChallengeHistoryEntry>> challenge_history(sql::Db& db, std::int64_t limit) {
    auto st = db.prepare(history_query());
    if (!st) return std::unexpected(st.error());
    st->bind(1, limit);
    std::vector<ChallengeHistoryEntry> out;
    for (;;) {
        auto r = st->step();
        if (!r) return std::unexpected(r.error());
        if (!*r) break;
        auto c = read_row(*st);
        if (!c) return std::unexpected(c.error());
        ChallengeHistoryEntry e;
        e.id = c->id;
        e.run_id = c->run_id;
        e.phase = c->phase;
        e.name = c->name;
        e.account = c->account;
        e.start_balance = c->start_balance;
        e.start_ms = c->start_ms;
        e.status = c->state.status;
        e.reason = c->state.reason;
        e.ended_ms = c->state.ended_ms;
        e.active = c->active;
        e.balance = c->state.balance;
        for (const auto& d : c->state.days) e.trading_days += d.traded ? 1 : 0;
        out.push_back(std::move(e));
    }
    return out;
}

std::string challenge_history_json(const std::vector<ChallengeHistoryEntry>& entries) {
    std::string out = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (i) out.push_back(',');
        detail::ObjectWriter w;
        w.integer("id", e.id)
            .integer("run_id", e.run_id)
            .integer("phase", e.phase)
            .str("name", e.name)
            .str("account", e.account)
            .num("start_balance", e.start_balance)
            .integer("start_ms", e.start_ms)
            .str("status", e.status)
            .str("reason", e.reason)
            .opt_integer("ended_ms", e.ended_ms)
            .boolean("active", e.active)
            .opt_num("balance", e.balance)
            .integer("trading_days", e.trading_days);
        out += w.finish();
    }
    out.push_back(']');
    return out;
}

}  // namespace corvane::risk

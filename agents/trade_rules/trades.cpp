#include "agents/trade_rules/trades.hpp"

#include <fmt/format.h>

#include "agents/records/savepoint.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"

namespace corvane::trade_rules {
namespace {

constexpr const char* kLog = "corvane_agents::trade_rules";
constexpr std::int64_t kKeepMs = 34'560'000'000;  // 400 days

Result<RuleTrade> read_trade(const sql::Stmt& st) {
    using namespace records;
    RuleTrade t;
    CORVANE_TRY(ticket, row_get_i64(st, 0));
    CORVANE_TRY(preset, row_get_opt_i64(st, 1));
    CORVANE_TRY(picked, row_get_string(st, 2));
    CORVANE_TRY(symbol, row_get_string(st, 3));
    CORVANE_TRY(side, row_get_string(st, 4));
    CORVANE_TRY(open_price, row_get_f64(st, 5));
    CORVANE_TRY(open_ms, row_get_i64(st, 6));
    CORVANE_TRY(point, row_get_f64(st, 7));
    CORVANE_TRY(initial_sl, row_get_f64(st, 8));
    CORVANE_TRY(initial_lots, row_get_f64(st, 9));
    CORVANE_TRY(be, row_get_bool(st, 10));
    CORVANE_TRY(p1, row_get_bool(st, 11));
    CORVANE_TRY(p2, row_get_bool(st, 12));
    CORVANE_TRY(time, row_get_bool(st, 13));
    CORVANE_TRY(seen, row_get_bool(st, 14));
    CORVANE_TRY(last, row_get_opt_string(st, 15));
    CORVANE_TRY(retry, row_get_i64(st, 16));
    CORVANE_TRY(trail, row_get_bool(st, 17));
    CORVANE_TRY(account, row_get_opt_i64(st, 18));
    t.ticket = *ticket;
    t.preset_id = *preset;
    t.picked_by = std::move(*picked);
    t.symbol = std::move(*symbol);
    t.side = std::move(*side);
    t.open_price = *open_price;
    t.open_ms = *open_ms;
    t.point = *point;
    t.initial_sl = *initial_sl;
    t.initial_lots = *initial_lots;
    t.be_done = *be;
    t.p1_done = *p1;
    t.p2_done = *p2;
    t.time_done = *time;
    t.seen = *seen;
    t.last_action = std::move(*last);
    t.retry_after_ms = *retry;
    t.trail_on = *trail;
    t.account_id = *account;
    return t;
}

// A row of another account under the same ticket is another trade: it goes, so the write that
// follows starts the row afresh.
Status forget_other_account(sql::Db& db, std::int64_t ticket, std::optional<std::int64_t> account_id) {
    if (!account_id) return {};
    return db.run("DELETE FROM trade_rule_trades WHERE ticket = ?1 AND account_id IS NOT NULL AND account_id <> ?2",
                  ticket, *account_id);
}

}  // namespace

std::vector<RuleTrade> list_rule_trades(sql::Db& db) {
    std::vector<RuleTrade> out;
    auto lent = db.lease(
        "SELECT ticket, preset_id, picked_by, symbol, side, open_price, open_ms, point, initial_sl, initial_lots, "
        "be_done, p1_done, p2_done, time_done, seen, last_action, retry_after_ms, trail_on, account_id "
        "FROM trade_rule_trades");
    if (!lent) return out;
    auto& st = lent->stmt();
    while (true) {
        auto more = st.step();
        if (!more) return {};
        if (!*more) break;
        auto t = read_trade(st);
        if (!t) return {};
        out.push_back(std::move(*t));
    }
    return out;
}

Status upsert_rule_trade(sql::Db& db, const RuleTrade& t, std::optional<std::int64_t> account_id,
                         std::int64_t now_ms) {
    return records::in_savepoint(db, [&]() -> Status {
        if (auto r = forget_other_account(db, t.ticket, account_id); !r) return r;
        auto lent = db.lease(
            "INSERT INTO trade_rule_trades (ticket, preset_id, picked_by, symbol, side, open_price, open_ms, point, "
            "initial_sl, initial_lots, be_done, p1_done, p2_done, time_done, seen, last_action, retry_after_ms, "
            "first_seen_ms, account_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
            "?17, ?18, ?19) ON CONFLICT (ticket) DO UPDATE SET preset_id = excluded.preset_id, "
            "picked_by = excluded.picked_by, symbol = excluded.symbol, side = excluded.side, "
            "open_price = excluded.open_price, open_ms = excluded.open_ms, point = excluded.point, "
            "initial_sl = excluded.initial_sl, initial_lots = excluded.initial_lots, be_done = excluded.be_done, "
            "p1_done = excluded.p1_done, p2_done = excluded.p2_done, time_done = excluded.time_done, "
            "seen = excluded.seen, last_action = excluded.last_action, retry_after_ms = excluded.retry_after_ms, "
            "account_id = COALESCE(excluded.account_id, account_id)");
        if (!lent) return std::unexpected(lent.error());
        auto& st = lent->stmt();
        st.bind_all(t.ticket, t.preset_id, t.picked_by, t.symbol, t.side, t.open_price, t.open_ms, t.point,
                    t.initial_sl, t.initial_lots, t.be_done, t.p1_done, t.p2_done, t.time_done, t.seen, t.last_action,
                    t.retry_after_ms, now_ms, account_id);
        return st.run();
    });
}

bool set_rule_trade_flag(sql::Db& db, std::int64_t ticket, TradeFlag flag, bool value) {
    Status r;
    switch (flag) {
        case TradeFlag::BeDone: r = db.run("UPDATE trade_rule_trades SET be_done = ?2 WHERE ticket = ?1", ticket, value); break;
        case TradeFlag::P1Done: r = db.run("UPDATE trade_rule_trades SET p1_done = ?2 WHERE ticket = ?1", ticket, value); break;
        case TradeFlag::P2Done: r = db.run("UPDATE trade_rule_trades SET p2_done = ?2 WHERE ticket = ?1", ticket, value); break;
        case TradeFlag::TimeDone: r = db.run("UPDATE trade_rule_trades SET time_done = ?2 WHERE ticket = ?1", ticket, value); break;
        case TradeFlag::TrailOn: r = db.run("UPDATE trade_rule_trades SET trail_on = ?2 WHERE ticket = ?1", ticket, value); break;
    }
    return r && db.changes() == 1;
}

void record_rule_trade_action(sql::Db& db, std::int64_t ticket, std::string_view text, std::int64_t retry_after_ms,
                              std::int64_t now_ms) {
    (void)db.run("UPDATE trade_rule_trades SET last_action = ?2, last_action_ms = ?3, retry_after_ms = ?4 WHERE ticket = ?1",
                 ticket, text, now_ms, retry_after_ms);
}

void note_rule_action_refused(sql::Db& db, std::int64_t ticket, std::int64_t now_ms, std::string_view action,
                              std::string_view reason) {
    LOG_WARN(kLog, "Trade rules: {} on #{} refused: {}", action, ticket, reason);
    record_rule_trade_action(db, ticket, fmt::format("{} refused: {}; trying again in 5 minutes", action, reason),
                             now_ms + 300'000, now_ms);
}

Status pick_rule_trade(sql::Db& db, std::int64_t ticket, std::optional<std::int64_t> preset_id,
                       std::optional<std::int64_t> account_id, std::int64_t now_ms) {
    return records::in_savepoint(db, [&]() -> Status {
        if (auto r = forget_other_account(db, ticket, account_id); !r) return r;
        return db.run(
            "INSERT INTO trade_rule_trades (ticket, preset_id, picked_by, first_seen_ms, account_id) "
            "VALUES (?1, ?2, 'you', ?3, ?4) ON CONFLICT (ticket) DO UPDATE SET preset_id = ?2, picked_by = 'you', "
            "retry_after_ms = 0, account_id = COALESCE(?4, account_id)",
            ticket, preset_id, now_ms, account_id);
    });
}

Status write_rule_exit_trade(sql::Db& db, const RuleExitTrade& t, std::optional<std::int64_t> account_id,
                             std::int64_t now_ms) {
    const std::string symbol = text::to_upper_ascii(text::trim(t.symbol));
    const std::string side = text::to_upper_ascii(text::trim(t.side));
    return records::in_savepoint(db, [&]() -> Status {
        if (auto r = forget_other_account(db, t.ticket, account_id); !r) return r;
        return db.run(
            "INSERT INTO trade_rule_trades (ticket, preset_id, picked_by, symbol, side, open_price, initial_sl, "
            "first_seen_ms, account_id) VALUES (?1, ?2, 'rule', ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (ticket) DO UPDATE "
            "SET preset_id = ?2, picked_by = 'rule', initial_sl = CASE WHEN ?6 > 0 AND be_done = 0 AND p1_done = 0 "
            "AND p2_done = 0 AND time_done = 0 AND trail_on = 0 THEN ?6 ELSE initial_sl END, "
            "account_id = COALESCE(?8, account_id) WHERE picked_by <> 'you'",
            t.ticket, t.preset_id, symbol, side, t.open_price, t.initial_sl, now_ms, account_id);
    });
}

Status prune_rule_trades(sql::Db& db, std::int64_t now_ms) {
    return db.run("DELETE FROM trade_rule_trades WHERE first_seen_ms < ?1", now_ms - kKeepMs);
}

std::optional<double> rule_trade_initial_stop(sql::Db& db, std::int64_t account_id, std::int64_t ticket,
                                              std::string_view symbol, std::string_view side, std::int64_t open_ms,
                                              double open_price) {
    {
        auto lent = db.lease("SELECT initial_sl, account_id FROM trade_rule_trades WHERE ticket = ?1");
        if (!lent) return std::nullopt;
        auto& st = lent->stmt();
        st.bind_all(ticket);
        auto row = st.step();
        if (!row) return std::nullopt;
        if (*row) {
            auto sl = records::row_get_f64(st, 0);
            auto account = records::row_get_opt_i64(st, 1);
            if (sl && account && *sl > 0 && (!*account || **account == account_id)) return *sl;
        }
    }
    auto lent = db.lease(
        "SELECT initial_sl FROM trade_rule_trades WHERE seen = 1 AND initial_sl > 0 AND UPPER(symbol) = UPPER(?1) "
        "AND side = ?2 AND open_ms = ?3 AND ABS(open_price - ?4) <= MAX(point / 2, 0.000000001) "
        "AND (account_id IS NULL OR account_id = ?5) ORDER BY first_seen_ms LIMIT 1");
    if (!lent) return std::nullopt;
    auto& st = lent->stmt();
    st.bind_all(symbol, side, open_ms, open_price, account_id);
    auto row = st.step();
    if (!row || !*row) return std::nullopt;
    auto sl = records::row_get_f64(st, 0);
    if (!sl) return std::nullopt;
    return *sl;
}

std::int64_t rule_trade_open_ms(sql::Db& db, std::int64_t ticket) {
    auto v = db.query_int("SELECT open_ms FROM trade_rule_trades WHERE ticket = ?1", ticket);
    return v && *v ? **v : 0;
}

}  // namespace corvane::trade_rules

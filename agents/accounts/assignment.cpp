#include "agents/accounts/assignment.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "agents/identity/closed_trades.hpp"
#include "agents/records/app_kv.hpp"
#include "agents/records/strat_entries.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/record_io.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "core/time/time.hpp"

namespace corvane::accounts {
namespace {

constexpr std::string_view kTarget = "corvane_agents::accounts";

constexpr std::string_view kLegacyTrades =
    "SELECT id, ext_id, symbol, close_ms, profit + swap + commission FROM closed_trades WHERE account_id = 1 AND "
    "status = 'active' ORDER BY close_ms, id";
constexpr std::string_view kEvidence = "SELECT trade_id, account_id, fields_match, detail FROM legacy_evidence "
                                       "ORDER BY trade_id, account_id";
constexpr std::string_view kTargetTickets = "SELECT ext_id FROM closed_trades WHERE account_id = ?1 AND ext_kind = ?2";
constexpr std::string_view kLegacyDays =
    "SELECT id, day, legacy_login FROM trading_days WHERE account_id = 1 ORDER BY day, id";
constexpr std::string_view kTargetDays = "SELECT day FROM trading_days WHERE account_id = ?1";
constexpr std::string_view kAccountLabels = "SELECT " CORVANE_TRADING_ACCOUNT_COLUMNS " FROM trading_accounts";

constexpr std::string_view kInsertMapping =
    "INSERT INTO account_mappings (created_ms, account_id, mode, ext_kind, trades, days, live_rows) VALUES (?1, ?2, "
    "?3, ?4, ?5, ?6, ?7)";
constexpr std::string_view kTradeKind = "SELECT ext_kind FROM closed_trades WHERE id = ?1";
constexpr std::string_view kMoveTrade =
    "UPDATE closed_trades SET account_id = ?2, ext_kind = ?3 WHERE id = ?1 AND account_id = 1";
constexpr std::string_view kMoveDay = "UPDATE trading_days SET account_id = ?2 WHERE id = ?1 AND account_id = 1";
constexpr std::string_view kItem =
    "INSERT INTO account_mapping_items (mapping_id, tbl, row_id, prev_account_id, prev_ext_kind) VALUES (?1, ?2, ?3, "
    "1, ?4)";
constexpr std::string_view kMapping = "SELECT account_id, ext_kind, reverted_ms FROM account_mappings WHERE id = ?1";
constexpr std::string_view kItems =
    "SELECT tbl, row_id, prev_account_id, prev_ext_kind FROM account_mapping_items WHERE mapping_id = ?1 "
    "ORDER BY rowid";
constexpr std::string_view kTradeBack =
    "UPDATE closed_trades SET account_id = ?2, ext_kind = ?3 WHERE id = ?1 AND account_id = ?4 AND ext_kind = ?5";
constexpr std::string_view kDayRow = "SELECT account_id, legacy_login, day FROM trading_days WHERE id = ?1";
constexpr std::string_view kDayTaken =
    "SELECT EXISTS(SELECT 1 FROM trading_days WHERE account_id = 1 AND legacy_login = ?1 AND day = ?2 AND id <> ?3)";
constexpr std::string_view kDayBack = "UPDATE trading_days SET account_id = ?2 WHERE id = ?1";
constexpr std::string_view kMarkReverted = "UPDATE account_mappings SET reverted_ms = ?2, note = ?3 WHERE id = ?1";

constexpr LiveTable kLiveTables[] = {LiveTable::ManagedTrades, LiveTable::TradeRuleTrades, LiveTable::PretradeChecks,
                                     LiveTable::TradeFills, LiveTable::Proposals};

// The statements of each live table: its account-1 rows with their ticket, moving a row, and
// moving it back. Table names never come from data: a stored name maps to one of these or none.
struct LiveSql {
    std::string_view rows;
    std::string_view move;
    std::string_view back;
};
LiveSql live_sql(LiveTable t) {
    switch (t) {
        case LiveTable::ManagedTrades:
            return {"SELECT rowid, ticket, '' FROM managed_trades WHERE account_id = 1",
                    "UPDATE managed_trades SET account_id = ?2 WHERE rowid = ?1",
                    "UPDATE managed_trades SET account_id = ?2 WHERE rowid = ?1 AND account_id = ?3"};
        case LiveTable::TradeRuleTrades:
            return {"SELECT rowid, ticket, '' FROM trade_rule_trades WHERE account_id = 1",
                    "UPDATE trade_rule_trades SET account_id = ?2 WHERE rowid = ?1",
                    "UPDATE trade_rule_trades SET account_id = ?2 WHERE rowid = ?1 AND account_id = ?3"};
        case LiveTable::PretradeChecks:
            return {"SELECT rowid, ticket, '' FROM pretrade_checks WHERE account_id = 1",
                    "UPDATE pretrade_checks SET account_id = ?2 WHERE rowid = ?1",
                    "UPDATE pretrade_checks SET account_id = ?2 WHERE rowid = ?1 AND account_id = ?3"};
        case LiveTable::TradeFills:
            return {"SELECT rowid, ticket, '' FROM trade_fills WHERE account_id = 1",
                    "UPDATE trade_fills SET account_id = ?2 WHERE rowid = ?1",
                    "UPDATE trade_fills SET account_id = ?2 WHERE rowid = ?1 AND account_id = ?3"};
        case LiveTable::Proposals:
            return {"SELECT rowid, ticket, COALESCE(result, '') FROM proposals WHERE account_id = 1",
                    "UPDATE proposals SET account_id = ?2 WHERE rowid = ?1",
                    "UPDATE proposals SET account_id = ?2 WHERE rowid = ?1 AND account_id = ?3"};
    }
    return {};
}

std::optional<LiveTable> live_table_of(std::string_view name) {
    for (auto t : kLiveTables)
        if (live_table_name(t) == name) return t;
    return std::nullopt;
}

struct Ev {
    std::int64_t account_id = 0;
    bool fields_match = false;
    std::string detail;
};

void opt_int(JsonSink& w, const std::optional<std::int64_t>& v) {
    if (v)
        w.integer(*v);
    else
        w.null();
}

}  // namespace

std::string_view assignment_mode_name(AssignmentMode mode) {
    return mode == AssignmentMode::Confirmed ? "confirmed" : "remaining";
}

std::string_view live_table_name(LiveTable t) {
    switch (t) {
        case LiveTable::ManagedTrades: return "managed_trades";
        case LiveTable::TradeRuleTrades: return "trade_rule_trades";
        case LiveTable::PretradeChecks: return "pretrade_checks";
        case LiveTable::TradeFills: return "trade_fills";
        case LiveTable::Proposals: return "proposals";
    }
    return "";
}

Result<AssignmentMode> read_assignment_mode_value(const Json& value) {
    auto named = [](const std::string& name) -> Result<AssignmentMode> {
        if (name == "confirmed") return AssignmentMode::Confirmed;
        if (name == "remaining") return AssignmentMode::Remaining;
        return fail(fmt::format("unknown variant `{}`, expected `confirmed` or `remaining`", name));
    };
    if (value.is_string()) return named(value.get<std::string>());
    if (value.is_object()) {
        if (value.size() != 1) return fail("invalid value: map, expected map with a single key");
        const auto& [name, content] = *value.items().begin();
        if (!content.is_null()) return fail(json_invalid_type(content, "unit variant"));
        return named(name);
    }
    return fail(json_invalid_type(value, "string or map"));
}

Result<AssignmentPlan> plan_assignment(sql::Db& db, std::int64_t account_id, AssignmentMode mode) {
    CORVANE_TRY(found, get_trading_account_conn(db, account_id));
    if (!*found) return fail("no such trading account");
    if (account_id == kLegacyAccountId) return fail("choose the account these trades belong to");
    const TradingAccount& target = **found;
    if (target.archived_ms) return fail("that account is archived: restore it first");
    if (target.platform != "MT4" && target.platform != "MT5")
        return fail("that account's platform isn't known, so its tickets can't be matched");

    AssignmentPlan plan;
    plan.account_id = account_id;
    plan.label = account_label(target);
    plan.mode = mode;
    plan.ext_kind = std::string(identity::ext_kind_for_platform(target.platform));

    struct Legacy {
        std::int64_t id, ticket;
        std::string symbol;
        std::int64_t close_ms;
        double net;
        std::string day;
    };
    std::vector<Legacy> trades;
    {
        CORVANE_TRY(st, db.prepare(kLegacyTrades));
        for (;;) {
            CORVANE_TRY(row, st->step());
            if (!*row) break;
            trades.push_back({st->int64(0), st->int64(1), st->text(2), st->int64(3), st->real(4),
                              utc_date_text(st->int64(3))});
        }
    }
    std::map<std::int64_t, std::vector<Ev>> evidence;
    {
        CORVANE_TRY(st, db.prepare(kEvidence));
        for (;;) {
            CORVANE_TRY(row, st->step());
            if (!*row) break;
            evidence[st->int64(0)].push_back({st->int64(1), st->int64(2) != 0, st->text(3)});
        }
    }
    std::set<std::int64_t> target_tickets;
    {
        CORVANE_TRY(st, db.prepare(kTargetTickets));
        st->bind(1, account_id).bind(2, plan.ext_kind);
        for (;;) {
            CORVANE_TRY(row, st->step());
            if (!*row) break;
            target_tickets.insert(st->int64(0));
        }
    }
    std::map<std::int64_t, std::string> labels;
    {
        CORVANE_TRY(st, db.prepare(kAccountLabels));
        for (;;) {
            CORVANE_TRY(row, st->step());
            if (!*row) break;
            CORVANE_TRY(a, read_trading_account_row(*st));
            labels[a->id] = account_label(*a);
        }
    }

    std::set<std::int64_t> moving_tickets;
    std::map<std::string, std::pair<int, int>> by_day;  // day -> (trades, moving)
    double net = 0;
    for (const auto& t : trades) {
        auto& day = by_day[t.day];
        ++day.first;
        const auto& evs = evidence[t.id];
        const Ev* own = nullptr;
        const Ev* other = nullptr;
        for (const auto& e : evs) {
            if (e.account_id == account_id)
                own = &e;
            else if (!other && (e.fields_match || e.detail.starts_with("conflict")))
                other = &e;
        }
        if (mode == AssignmentMode::Confirmed && !own) continue;
        std::string reason;
        if (other) {
            auto it = labels.find(other->account_id);
            reason = it != labels.end() ? fmt::format("{}'s MetaTrader reported this trade", it->second)
                                        : fmt::format("account {}", other->account_id);
        } else if (own && !own->fields_match) {
            reason = fmt::format("this account's MetaTrader reports ticket #{} differently ({})", t.ticket, own->detail);
        } else if (target_tickets.count(t.ticket)) {
            reason = fmt::format("this account already has a trade with ticket #{}", t.ticket);
        }
        if (!reason.empty()) {
            plan.skipped.push_back({t.id, t.ticket, t.symbol, t.close_ms, std::move(reason)});
            continue;
        }
        ++day.second;
        plan.trade_ids.push_back(t.id);
        moving_tickets.insert(t.ticket);
        net += t.net;
        if (!plan.first_close_ms) plan.first_close_ms = t.close_ms;
        plan.last_close_ms = t.close_ms;
    }
    plan.trades = static_cast<std::int64_t>(plan.trade_ids.size());
    plan.net = text::round_dp(net, 2);

    struct DayRow {
        std::int64_t id;
        std::string day, login;
    };
    std::vector<DayRow> days;
    std::map<std::string, int> rows_per_day;
    {
        CORVANE_TRY(st, db.prepare(kLegacyDays));
        for (;;) {
            CORVANE_TRY(row, st->step());
            if (!*row) break;
            days.push_back({st->int64(0), st->text(1), st->text(2)});
            ++rows_per_day[days.back().day];
        }
    }
    std::set<std::string> target_days;
    {
        CORVANE_TRY(st, db.prepare(kTargetDays));
        st->bind(1, account_id);
        for (;;) {
            CORVANE_TRY(row, st->step());
            if (!*row) break;
            target_days.insert(st->text(0));
        }
    }
    for (const auto& d : days) {
        std::string reason;
        auto it = by_day.find(d.day);
        if (it != by_day.end() && it->second.first > 0) {
            if (it->second.second == 0)
                reason = "its trades aren't part of this assignment";
            else if (it->second.second < it->second.first)
                reason = "other earlier trades of that day stay unassigned";
        } else if (d.login.empty() || d.login != target.login) {
            reason = "no trades that day to tell which account it was";
        }
        if (reason.empty()) {
            if (rows_per_day[d.day] > 1)
                reason = "that day was saved under more than one login";
            else if (target_days.count(d.day))
                reason = "the account already has a record of that day";
        }
        if (!reason.empty()) {
            plan.days_stay.push_back({d.day, d.login, std::move(reason)});
            continue;
        }
        plan.days_move.push_back(d.day);
        plan.day_ids.push_back(d.id);
    }

    for (auto table : kLiveTables) {
        CORVANE_TRY(st, db.prepare(live_sql(table).rows));
        for (;;) {
            CORVANE_TRY(row, st->step());
            if (!*row) break;
            std::optional<std::int64_t> ticket = st->is_null(1) ? std::nullopt : std::optional(st->int64(1));
            if (table == LiveTable::Proposals && (!ticket || *ticket == 0)) ticket = records::parse_ticket_ref(st->text(2));
            if (ticket && moving_tickets.count(*ticket)) plan.live.emplace_back(table, st->int64(0));
        }
    }
    plan.live_rows = static_cast<std::int64_t>(plan.live.size());
    return plan;
}

void write_assignment_plan(JsonSink& w, const AssignmentPlan& p) {
    w.begin_object();
    w.key("account_id");
    w.integer(p.account_id);
    w.key("label");
    w.string(p.label);
    w.key("mode");
    w.string(assignment_mode_name(p.mode));
    w.key("ext_kind");
    w.string(p.ext_kind);
    w.key("trades");
    w.integer(p.trades);
    w.key("net");
    w.real(p.net);
    w.key("first_close_ms");
    opt_int(w, p.first_close_ms);
    w.key("last_close_ms");
    opt_int(w, p.last_close_ms);
    w.key("skipped");
    w.begin_array();
    for (const auto& s : p.skipped) {
        w.begin_object();
        w.key("trade_id");
        w.integer(s.trade_id);
        w.key("ticket");
        w.integer(s.ticket);
        w.key("symbol");
        w.string(s.symbol);
        w.key("close_ms");
        w.integer(s.close_ms);
        w.key("reason");
        w.string(s.reason);
        w.end_object();
    }
    w.end_array();
    w.key("days_move");
    w.begin_array();
    for (const auto& d : p.days_move) w.string(d);
    w.end_array();
    w.key("days_stay");
    w.begin_array();
    for (const auto& d : p.days_stay) {
        w.begin_object();
        w.key("day");
        w.string(d.day);
        w.key("login");
        w.string(d.login);
        w.key("reason");
        w.string(d.reason);
        w.end_object();
    }
    w.end_array();
    w.key("live_rows");
    w.integer(p.live_rows);
    w.end_object();
}

Result<LegacyMapping> apply_assignment(records::SharedDb& shared, std::int64_t account_id, AssignmentMode mode,
                                       std::int64_t now_ms) {
    std::int64_t mapping_id = 0;
    AssignmentPlan plan;
    {
        auto g = shared.lock();
        sql::Db& db = g.db();
        auto done = sql::in_transaction(db, [&]() -> Status {
            CORVANE_TRY(p, plan_assignment(db, account_id, mode));
            plan = std::move(*p);
            if (plan.trade_ids.empty() && plan.day_ids.empty()) return fail("there is nothing to assign");
            CORVANE_TRY(ins, db.run(kInsertMapping, now_ms, account_id, assignment_mode_name(mode), plan.ext_kind,
                                    plan.trades, static_cast<std::int64_t>(plan.day_ids.size()), plan.live_rows));
            mapping_id = db.last_insert_rowid();
            for (auto id : plan.trade_ids) {
                CORVANE_TRY(kind, db.query_text(kTradeKind, id));
                CORVANE_TRY(moved, db.run(kMoveTrade, id, account_id, plan.ext_kind));
                CORVANE_TRY(item, db.run(kItem, mapping_id, "closed_trades", id, *kind));
            }
            for (auto id : plan.day_ids) {
                CORVANE_TRY(moved, db.run(kMoveDay, id, account_id));
                CORVANE_TRY(item, db.run(kItem, mapping_id, "trading_days", id, nullptr));
            }
            for (const auto& [table, rowid] : plan.live) {
                CORVANE_TRY(moved, db.run(live_sql(table).move, rowid, account_id));
                CORVANE_TRY(item, db.run(kItem, mapping_id, live_table_name(table), rowid, nullptr));
            }
            return {};
        });
        if (!done) return std::unexpected(done.error());
    }
    for (auto& m : list_legacy_mappings(shared)) {
        if (m.id != mapping_id) continue;
        log::write(log::Level::Info, kTarget,
                   fmt::format("earlier history: {} trade(s) and {} day(s) assigned to {} ({})", plan.trades,
                               plan.day_ids.size(), plan.label, assignment_mode_name(mode)));
        return m;
    }
    return fail("the assignment was not recorded");
}

void write_revert_result(JsonSink& w, const RevertResult& r) {
    w.begin_object();
    w.key("trades");
    w.integer(r.trades);
    w.key("days");
    w.integer(r.days);
    w.key("live_rows");
    w.integer(r.live_rows);
    w.key("kept");
    w.begin_array();
    for (const auto& k : r.kept) w.string(k);
    w.end_array();
    w.end_object();
}

Result<RevertResult> revert_assignment(records::SharedDb& shared, std::int64_t mapping_id, std::int64_t now_ms) {
    RevertResult out;
    auto g = shared.lock();
    sql::Db& db = g.db();
    auto done = sql::in_transaction(db, [&]() -> Status {
        std::int64_t account_id = 0;
        std::string ext_kind;
        {
            CORVANE_TRY(st, db.prepare(kMapping));
            st->bind(1, mapping_id);
            CORVANE_TRY(row, st->step());
            if (!*row) return fail("no such assignment");
            if (!st->is_null(2)) return fail("this assignment was already moved back");
            account_id = st->int64(0);
            ext_kind = st->text(1);
        }
        struct Item {
            std::string tbl;
            std::int64_t row_id;
            std::int64_t prev_account;
            std::string prev_kind;
        };
        std::vector<Item> items;
        {
            CORVANE_TRY(st, db.prepare(kItems));
            st->bind(1, mapping_id);
            for (;;) {
                CORVANE_TRY(row, st->step());
                if (!*row) break;
                items.push_back({st->text(0), st->int64(1), st->is_null(2) ? kLegacyAccountId : st->int64(2),
                                 st->is_null(3) ? std::string("legacy") : st->text(3)});
            }
        }
        for (const auto& it : items) {
            if (it.tbl == "closed_trades") {
                CORVANE_TRY(ran, db.run(kTradeBack, it.row_id, it.prev_account, it.prev_kind, account_id, ext_kind));
                if (db.changes() == 1)
                    ++out.trades;
                else
                    out.kept.push_back(fmt::format("trade {} was changed since and stays where it is", it.row_id));
            } else if (it.tbl == "trading_days") {
                CORVANE_TRY(st, db.prepare(kDayRow));
                st->bind(1, it.row_id);
                CORVANE_TRY(row, st->step());
                if (!*row) continue;
                const std::int64_t now_account = st->int64(0);
                const std::string login = st->text(1);
                const std::string day = st->text(2);
                if (now_account != account_id) {
                    out.kept.push_back(fmt::format("the day {} was moved since and stays where it is", day));
                    continue;
                }
                CORVANE_TRY(taken, db.query_int(kDayTaken, login, day, it.row_id));
                if (*taken && **taken) {
                    out.kept.push_back(
                        fmt::format("the day {} stays with the account: earlier history has a record of that day again", day));
                    continue;
                }
                CORVANE_TRY(ran, db.run(kDayBack, it.row_id, it.prev_account));
                ++out.days;
            } else if (auto table = live_table_of(it.tbl)) {
                CORVANE_TRY(ran, db.run(live_sql(*table).back, it.row_id, it.prev_account, account_id));
                out.live_rows += db.changes();
            }
        }
        std::string note;
        for (std::size_t i = 0; i < out.kept.size(); ++i) note += (i ? "; " : "") + out.kept[i];
        CORVANE_TRY(marked, db.run(kMarkReverted, mapping_id, now_ms, note));
        return {};
    });
    if (!done) return std::unexpected(done.error());
    log::write(log::Level::Info, kTarget,
               fmt::format("earlier history: assignment {} moved back ({} trade(s), {} day(s))", mapping_id, out.trades,
                           out.days));
    return out;
}

Status dismiss_legacy_mapping(records::SharedDb& shared, bool dismissed) {
    auto g = shared.lock();
    return records::app_kv_put(g.db(), "legacy_mapping_dismissed", dismissed ? "1" : "0");
}

}  // namespace corvane::accounts

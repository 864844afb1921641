#pragma once
// Rule-managed trade records (`trade_rule_trades`, one row per ticket): which preset manages a
// trade and why, the facts its rules are measured against, the steps already done and the last
// action. Every statement on the table is here.
//
// The table is keyed by ticket across accounts. The writers that know the current account (the
// trader's pick, a rule's exits, the trade manager's full write) treat a row whose known account
// differs as a different trade: they replace it whole, so no preset, done step or first stop of
// another account's trade carries over.
//
// Every operation runs on a connection the caller holds locked.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::trade_rules {

struct RuleTrade {
    std::int64_t ticket = 0;
    std::optional<std::int64_t> preset_id;
    std::string picked_by = "default";  // "default", "you" or "rule"
    std::string symbol;
    std::string side;
    double open_price = 0;
    std::int64_t open_ms = 0;
    double point = 0;
    double initial_sl = 0;
    double initial_lots = 0;
    bool be_done = false;
    bool p1_done = false;
    bool p2_done = false;
    bool time_done = false;
    bool seen = false;
    std::optional<std::string> last_action;
    std::int64_t retry_after_ms = 0;
    bool trail_on = false;
    std::optional<std::int64_t> account_id;
};

// All rows, in no particular order; an empty list on a database error.
std::vector<RuleTrade> list_rule_trades(sql::Db& db);

// The trade manager's full write (trail_on and last_action_ms untouched on an existing row).
Status upsert_rule_trade(sql::Db& db, const RuleTrade& trade, std::optional<std::int64_t> account_id,
                         std::int64_t now_ms);

// The step flags the trade manager sets.
enum class TradeFlag { BeDone, P1Done, P2Done, TimeDone, TrailOn };
// True only when exactly one row changed.
bool set_rule_trade_flag(sql::Db& db, std::int64_t ticket, TradeFlag flag, bool value);
// Errors are ignored.
void record_rule_trade_action(sql::Db& db, std::int64_t ticket, std::string_view text, std::int64_t retry_after_ms,
                              std::int64_t now_ms);
// Logs the refusal and asks for a retry in five minutes.
void note_rule_action_refused(sql::Db& db, std::int64_t ticket, std::int64_t now_ms, std::string_view action,
                              std::string_view reason);

// The trader's pick: preset or none (not managed), `picked_by` "you", retry wait cleared.
Status pick_rule_trade(sql::Db& db, std::int64_t ticket, std::optional<std::int64_t> preset_id,
                       std::optional<std::int64_t> account_id, std::int64_t now_ms);

// A trade opened by a strategy rule whose exits it manages: `picked_by` "rule", never over a pick
// of the trader's; `initial_sl` replaced only while no step is done.
struct RuleExitTrade {
    std::int64_t ticket = 0;
    std::int64_t preset_id = 0;
    std::string symbol;  // trimmed and upper-cased by the writer
    std::string side;
    double open_price = 0;
    double initial_sl = 0;
};
Status write_rule_exit_trade(sql::Db& db, const RuleExitTrade& trade, std::optional<std::int64_t> account_id,
                             std::int64_t now_ms);

// Rows first written more than 400 days before now go.
Status prune_rule_trades(sql::Db& db, std::int64_t now_ms);

// The first stop of a trade for R figures of closed trades: the ticket's own row, else a seen row of
// the same symbol, side, open time and open price (within half a point) on that account.
std::optional<double> rule_trade_initial_stop(sql::Db& db, std::int64_t account_id, std::int64_t ticket,
                                              std::string_view symbol, std::string_view side, std::int64_t open_ms,
                                              double open_price);

// SELECT open_ms FROM trade_rule_trades WHERE ticket = ?1 (0 without a row).
std::int64_t rule_trade_open_ms(sql::Db& db, std::int64_t ticket);

}  // namespace corvane::trade_rules

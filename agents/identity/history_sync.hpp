#pragma once
// The MetaTrader history sync: the rows of a HISTORY reply become closed trades of the terminal's
// account. New trades are recorded, trades an import undo withdrew are brought back, MT5 ids are
// filled in, every trade gets one observation from this source, MT5 trades that older Expert
// Advisors recorded under the position number are moved to their closing deal, and records that
// disagree become identity conflicts for the trader.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agents/accounts/accounts.hpp"
#include "agents/identity/closed_trades.hpp"
#include "agents/performance/trades.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::identity {

// The magic number of orders the app places itself.
inline constexpr std::int64_t kAppMagic = 20261104;

// One HISTORY row as read from the reply.
struct HistoryRow {
    std::int64_t ticket = 0;
    std::string side;
    std::int64_t open_ms = 0;
    std::int64_t close_ms = 0;
    std::optional<std::string> pos_state;  // "open" or "closed"; only with HIST2
    std::string symbol;
    double lots = 0, open_price = 0, close_price = 0, sl = 0, tp = 0, profit = 0, swap = 0, commission = 0;
    std::string comment;
    std::optional<std::int64_t> position_id;  // only with HIST2
    std::optional<std::int64_t> deal_id;      // only with HIST2
    std::int64_t magic = 0;

    ReportedTrade reported() const;
};

using ReplyRow = std::map<std::string, std::string>;

// Applies the row rules in order and keeps the rows that pass (a row failing TICKET, TYPE, TIME or
// CLOSE_TIME is dropped without a message).
std::vector<HistoryRow> parse_history_rows(const std::vector<ReplyRow>& rows, bool hist2);

// "HIST2" among the comma-separated, trimmed capabilities.
bool caps_have_hist2(std::string_view caps);

struct HistorySyncResult {
    std::vector<performance::TradeRow> added;
    std::vector<performance::TradeRow> added_after_repair;
    std::map<std::int64_t, std::int64_t> partial_positions;  // trade id -> position number
    std::int64_t repaired = 0;
    std::int64_t to_check = 0;
    std::set<std::int64_t> quiet;
    bool hist2 = false;
    bool first_sync = false;
};

// Steps up to the announce key run in one transaction under the shared lock; the linking of
// closing pieces follows in its own hold of the lock. A database error rolls everything back.
Result<HistorySyncResult> sync_closed_trades(records::SharedDb& shared, const accounts::TradingAccount& account,
                                             const std::vector<ReplyRow>& rows, bool hist2, std::int64_t desk_magic,
                                             std::int64_t now_ms);

// The identity repair and checks, on the sync's connection inside its transaction.
struct RepairOutcome {
    std::set<std::int64_t> skip;
    std::set<std::int64_t> final_closes;
    std::int64_t repaired = 0;
    std::int64_t conflicts = 0;
};
Result<RepairOutcome> repair_position_keys(sql::Db& db, std::int64_t account_id, const std::vector<HistoryRow>& rows,
                                           std::int64_t now_ms);
Result<std::int64_t> check_mt5_identity(sql::Db& db, std::int64_t account_id, std::int64_t trade_id,
                                        const HistoryRow& row, std::int64_t now_ms);
Result<std::int64_t> check_older_mt5_row(sql::Db& db, std::int64_t account_id, std::int64_t trade_id,
                                         const HistoryRow& row, std::int64_t now_ms);

// Figures match: lots within 1e-9, same close time, close price within max(|price|, 1) * 1e-9.
bool figures_match(const records::IdentityFacts& stored, const HistoryRow& row);

}  // namespace corvane::identity

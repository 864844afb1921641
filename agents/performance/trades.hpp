#pragma once
// Closed-trade rows as the reports, the journal and most other readers see them: the stored closed
// trade plus its R multiple from the first stop the application recorded for it, and the readers
// built on the one trade query.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result/result.hpp"
#include "core/sqlite/sql_text.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane {
class JsonWriter;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::performance {

struct TradeRow {
    std::int64_t id = 0;
    std::int64_t account_id = 0;
    std::string ext_kind;
    std::int64_t ticket = 0;  // ext_id
    std::string symbol;
    std::string side;
    double lots = 0;
    double open_price = 0;
    double close_price = 0;
    double sl = 0;
    double tp = 0;
    double profit = 0;
    double swap = 0;
    double commission = 0;
    std::int64_t open_ms = 0;   // broker clock
    std::int64_t close_ms = 0;  // broker clock
    std::int64_t magic = 0;
    std::string comment;
    std::string source;
    std::int64_t seen_ms = 0;  // computer clock
    std::optional<double> r;

    // profit + swap + commission, as stored.
    double net() const { return profit + swap + commission; }
    bool operator==(const TradeRow&) const = default;
};

// The 21 members of a trade row's JSON object, in declaration order ("r" null when absent), written
// into an object the caller has opened.
void write_trade_row_fields(JsonWriter& w, const TradeRow& row);

// A TradeRow with its origin code ("manual", "app", "lead", "auto", "trend", "rules", "import" or
// another stored source).
struct PerformanceTrade {
    TradeRow trade;
    std::string origin;
    bool operator==(const PerformanceTrade&) const = default;
};

// The condition that leaves withdrawn records out; most clauses end with it.
inline sql::SqlText active_trade() { return sql::SqlText("t.status = 'active'"); }

// Runs one statement over closed_trades t with the caller's clause: ?1 .. ?(n-1) are the clause's
// parameters and the last value, bound as ?n, is the row limit. Newest close first, ties by the
// higher id first. Any database error (prepare, parameter count, bind, step, a column that does not
// read) is returned.
Result<std::vector<TradeRow>> query_trades(sql::Db& db, const sql::SqlText& clause,
                                           const std::vector<sql::SqlValue>& values);
Result<std::vector<TradeRow>> query_trades(records::SharedDb& shared, const sql::SqlText& clause,
                                           const std::vector<sql::SqlValue>& values);

// The active trades among ids (bound as one JSON array), newest close first.
Result<std::vector<TradeRow>> trade_rows_by_ids(sql::Db& db, const std::vector<std::int64_t>& ids);

// The form the report readers use: an error gives an empty list and one warning line.
std::vector<TradeRow> report_trades(records::SharedDb& shared, const sql::SqlText& clause,
                                    const std::vector<sql::SqlValue>& values);

// The R multiple of a trade from its first stop (when present and above 0), else its own stop;
// rounded to 2 decimals, halves away from zero. None without a stop on the right side of the entry.
std::optional<double> trade_r_multiple(const TradeRow& row, std::optional<double> first_stop);

// The same over a WHERE made at run time by the trade filter, whose text holds only fixed texts, its
// own numbered placeholders and decimal ids it wrote itself; every value is bound.
Result<std::vector<TradeRow>> query_trades_where(sql::Db& db, std::string_view where,
                                                 const std::vector<sql::SqlValue>& values);

// One trade by its row id, withdrawn trades included; none when there is no such row or it cannot
// be read (command handlers use it to refuse work on a trade that no longer exists).
std::optional<TradeRow> get_trade_row_any_status(records::SharedDb& shared, std::int64_t trade_id);

// The active trades of the accounts closed at or after since_ms (broker clock), newest first.
// An empty account list gives [] without reading.
Result<std::vector<TradeRow>> trades_in_accounts_since(records::SharedDb& shared,
                                                       const std::vector<std::int64_t>& account_ids,
                                                       std::int64_t since_ms, std::int32_t limit);

// Ticket -> (optional account id, model) of executed proposals, in query order per ticket.
using ProposalModels = std::map<std::int64_t, std::vector<std::pair<std::optional<std::int64_t>, std::string>>>;
ProposalModels executed_proposal_models(records::SharedDb& shared);

// The origin code of a trade from its source and the model that proposed it.
std::string trade_origin(std::string_view source, const std::optional<std::string>& model);

// The model of a trade's executed proposal: the first entry of its own account, else the first
// without an account (or of account 1), else none.
std::optional<std::string> trade_model(const ProposalModels& models, const TradeRow& trade);

// All active trades of a scope (all accounts when account_ids is none), at most 1,000,000 (the
// newest), each with its origin, oldest close first, ties by the lower id first.
std::vector<PerformanceTrade> performance_trades(records::SharedDb& shared,
                                                 const std::optional<std::vector<std::int64_t>>& account_ids);

}  // namespace corvane::performance

#pragma once
// What a statement import compares against: the account's recorded trades by ticket, earlier
// history by ticket, the figure comparison of a recorded trade with a statement trade, the fields a
// statement would fill in, the index of trades by symbol, side and times, and the recorded balance
// operations. Every read runs on a connection the caller holds; nothing here writes.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "agents/statement/statement.hpp"
#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::sql {
class Db;
}

namespace corvane::imports {

// A closed_trades row as loaded for matching.
struct RecordedTrade {
    std::int64_t id = 0;
    std::int64_t ext_id = 0;
    std::string symbol;
    std::string side;
    double lots = 0, open_price = 0, close_price = 0, profit = 0, swap = 0, commission = 0;
    std::int64_t open_ms = 0;
    std::int64_t close_ms = 0;
    std::string status;
    std::optional<std::string> currency;
    std::optional<std::int64_t> position_id;  // none also for a stored ''
    std::optional<std::int64_t> deal_id;
    std::string comment;
};

// One field that differs, or that a statement would fill in. Values are JSON: a string for texts,
// a number for money, lots and prices, an integer for times and ids, null for a missing value or a
// number that is not finite. Fills carry no label.
struct FieldChange {
    std::string field;
    std::string label;
    Json existing;
    Json incoming;
    bool operator==(const FieldChange&) const = default;
};

// The trader's label of a stored field ("Open price"); any other field is its own label.
std::string import_field_label(std::string_view field);

// A number as a FieldChange value: null when not finite.
Json money_value(double v);

// The statement as the import compares it: sides upper-cased ("buy" of an MT4 statement is the
// journal's "BUY") and the header currency trimmed and upper-cased. Done once per import.
statement::ParsedStatement prepare_statement(const statement::ParsedStatement& parsed);

// "mt4_ticket" for an MT4 statement, "mt5_close" for an MT5 report or deals export.
std::string_view statement_ext_kind(const statement::ParsedStatement& s);
std::string_view statement_platform(const statement::ParsedStatement& s);

// The account's record of a statement trade: the one under its key, else, for a trade whose closing
// deal is known, the one recorded under that deal (MetaTrader's sync keys every MT5 close by its
// deal, while a report keys a position's final close by the position number).
const RecordedTrade* find_recorded(const std::map<std::int64_t, RecordedTrade>& recorded,
                                   const statement::StatementTrade& t);

// Rounded to cents, halves away from zero.
double round_cents(double v);
// profit + swap + commission rounded to cents (fees are never part of it).
double statement_net(const statement::StatementTrade& t);

using RecordedTrades = std::map<std::int64_t, RecordedTrade>;

// The account's trades in the namespace by ticket, withdrawn ones included.
Result<RecordedTrades> load_recorded_trades(sql::Db& db, std::int64_t account_id, std::string_view ext_kind);
// The active earlier-history trades (account 1) whose ticket is in the set.
Result<RecordedTrades> earlier_history_by_ticket(sql::Db& db, const std::set<std::int64_t>& tickets);

// The fields that differ, in the fixed order symbol, side, lots, open and close price, open and
// close time, profit, swap, commission; the statement's fee is never compared.
std::vector<FieldChange> compare_trade_figures(const RecordedTrade& journal, const statement::StatementTrade& s,
                                               bool times_to_minute);
// What importing would fill in on the recorded trade: currency, position_id, deal_id, comment.
std::vector<FieldChange> statement_fills(const RecordedTrade& journal, const statement::StatementTrade& s,
                                         std::string_view currency);

using SameTimesKey = std::tuple<std::string, std::string, std::int64_t, std::int64_t>;
// Active trades of the account (none: the import creates it) and of earlier history by (symbol,
// side, open_ms, close_ms). Read in id order, so of trades sharing a key the highest id stands.
Result<std::map<SameTimesKey, std::int64_t>> build_same_times_index(sql::Db& db, std::optional<std::int64_t> account_id);

struct RecordedCash {
    double amount = 0;
    std::int64_t time_ms = 0;
};
// The account's balance operations by (ticket, kind).
Result<std::map<std::pair<std::int64_t, std::string>, RecordedCash>> load_cash_flow_index(sql::Db& db,
                                                                                         std::int64_t account_id);

}  // namespace corvane::imports

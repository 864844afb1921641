#pragma once
// Taking back a whole statement import: what only this import brought in is removed (or withdrawn
// when the trader worked on it), what another source also vouches for is kept, cash flows and
// recorded changes go over to other imports still in place, values the import overwrote go back
// when nobody changed them since, and the batch is marked undone with a line in import_undo_log.
// The same computation answers the preview (reading only) and the undo (writing).
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::imports {

inline constexpr std::string_view kNoSuchImport = "There is no such import.";

struct UndoTrade {
    std::int64_t trade_id = 0;
    std::int64_t ext_id = 0;
    std::string symbol;
    std::string side;
    std::int64_t close_ms = 0;
    double net = 0;
    std::vector<std::string> work;
};

struct UndoChange {
    std::optional<std::int64_t> trade_id, cash_flow_id, account_id, ext_id;
    std::string field;
    std::string label;
    Json now;
    Json before;
    bool restored = false;
    std::string text;
};

struct UndoReport {
    std::int64_t batch_id = 0;
    std::string file_name;
    std::int64_t account_id = 0;
    std::string account_label;
    std::optional<std::int64_t> undone_ms;
    std::int64_t cash_removed = 0;
    std::int64_t cash_kept = 0;
    std::int64_t observations = 0;
    std::vector<UndoTrade> deleted;
    std::vector<UndoTrade> withdrawn;
    std::int64_t kept = 0;
    std::vector<UndoChange> restored;
    std::vector<UndoChange> not_restored;
    std::int64_t evidence_removed = 0;
    std::int64_t evidence_kept = 0;
    std::vector<std::string> effects;
    std::vector<std::string> explanations;
    std::string summary;
};
void write_undo_report(JsonWriter& w, const UndoReport& r);
std::string undo_report_json(const UndoReport& r);

// The tables whose values an undo may put back.
enum class ChangeTable { ClosedTrades, CashFlows, TradingAccounts };
struct PutBack {
    ChangeTable table;
    std::string field;  // one of the allowed fields of the table
    std::int64_t row_id = 0;
    Json value;
};
struct HandOver {
    std::int64_t change_id = 0;
    std::int64_t batch_id = 0;
};
struct ChangeUndoPlan {
    std::vector<UndoChange> restored;
    std::vector<UndoChange> not_restored;
    std::vector<PutBack> put_backs;
    std::vector<HandOver> hand_overs;
};

// The recorded changes of a batch, newest first: handed over, put back or left with a line.
Result<ChangeUndoPlan> plan_change_undo(sql::Db& db, std::int64_t batch_id, std::string_view account_label,
                                        const std::set<std::int64_t>& deleted_trades,
                                        const std::set<std::int64_t>& deleted_cash);
Status apply_change_undo(sql::Db& db, const ChangeUndoPlan& plan);

// Stored JSON text (or NULL) as a value; NULL or a text that is not JSON gives null.
Json stored_json_value(const std::optional<std::string>& text);
std::string undo_field_label(std::string_view field);
std::string undo_value_text(std::string_view field, const Json& v);
Result<Json> trace_account_before(sql::Db& db, std::int64_t account_id, std::string_view field, Json before,
                                  std::int64_t batch_id);

// With `apply` clear only reads; with it set also writes, inside the caller's transaction.
Result<UndoReport> undo_import(sql::Db& db, std::int64_t batch_id, std::int64_t now_ms, bool apply);

// The entry points of the two commands, each under one hold of the records lock: the preview, and
// the undo in one transaction ("Nothing was undone: {}" on a database error, everything rolled
// back), with its log lines after the commit.
Result<UndoReport> import_undo_preview(records::SharedDb& shared, std::int64_t batch_id);
Result<UndoReport> import_undo(records::SharedDb& shared, std::int64_t batch_id, std::int64_t now_ms);

}  // namespace corvane::imports

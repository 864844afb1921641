#pragma once
// Conflicts of imports: where a statement disagreed with the journal, the listing with its labels,
// the value conversions a decision uses, the decision itself, and the fills an import held back that
// follow once every conflict of a trade went to the statement.
//
// The columns an import or a decision may write are a closed list of (table, column) pairs with
// their SQL texts fixed in code; a stored field name outside it is refused, never spliced.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::sql {
class Db;
class Stmt;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::imports {

struct ImportConflict {
    std::int64_t id = 0;
    std::int64_t batch_id = 0;
    std::string file_name;
    std::optional<std::int64_t> trade_id;
    std::optional<std::int64_t> cash_flow_id;
    std::optional<std::int64_t> ext_id;
    std::string symbol;  // the trade's symbol, or the balance operation's kind
    std::optional<std::int64_t> close_ms;
    std::string field;
    std::string label;
    Json existing;
    Json incoming;
    std::optional<std::int64_t> resolved_ms;
    std::optional<std::string> resolution;
};
void write_import_conflict(JsonWriter& w, const ImportConflict& c);
std::string import_conflict_json(const ImportConflict& c);

// The conflicts of batches not undone, newest batch first, then in recording order: of one batch
// when given, open ones only unless `all`. A failed read gives [] and one warning line.
std::vector<ImportConflict> list_import_conflicts(records::SharedDb& shared, std::optional<std::int64_t> batch_id,
                                                  bool all);
std::vector<ImportConflict> list_import_conflicts(sql::Db& db, std::optional<std::int64_t> batch_id, bool all);
// The same listing with its database error, for callers that must not show a failure as "none".
Result<std::vector<ImportConflict>> query_import_conflicts(sql::Db& db, std::optional<std::int64_t> batch_id,
                                                           bool all);
// Every conflict of one batch (undone or not), undecided ones first, then by id.
Result<std::vector<ImportConflict>> batch_import_conflicts(sql::Db& db, std::int64_t batch_id);
// Reads one row of the listing's thirteen columns.
Result<ImportConflict> read_import_conflict(const sql::Stmt& st);

// A stored text as JSON; a text that is not JSON becomes a JSON string holding it.
Json parse_json_or_text(std::string_view text);

// A column value: NULL, INTEGER, REAL, TEXT or BLOB.
struct Blob {
    std::vector<std::uint8_t> bytes;
    bool operator==(const Blob&) const = default;
};
using DbValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

// null -> NULL, booleans -> 0/1, integers that fit 64 bits -> INTEGER (others REAL), other numbers
// -> REAL, strings -> TEXT, arrays and objects -> TEXT of their compact JSON.
DbValue json_to_sql_value(const Json& v);
// Same kind and equal: numbers exactly, texts and blobs byte for byte.
bool sql_values_equal(const DbValue& a, const DbValue& b);
// Numbers of which at least one is real are equal within 1e-9; everything else as sql_values_equal.
bool stored_value_unchanged(const DbValue& current, const DbValue& recorded);

// The same table and conversion under the names the undo of recorded changes uses.
std::string change_field_label(std::string_view field);
DbValue json_to_column_value(const Json& v);

// The columns an import may write, with their fixed statements.
enum class ImportTable { ClosedTrades, CashFlows };
struct ImportColumn {
    ImportTable table;
    std::string_view field;
    std::string_view select_sql;  // SELECT {field} FROM {table} WHERE id = ?1
    std::string_view update_sql;  // UPDATE {table} SET {field} = ?2 WHERE id = ?1
    std::string_view fill_sql;    // the same, only over an empty value; "" where no fill is made
};
// The column of a table, or none when an import may not write it.
const ImportColumn* import_column(ImportTable table, std::string_view field);
inline constexpr std::string_view kFieldRefused = "that field can't be changed by an import";

// Column 0 of the first row of a one-parameter SELECT; no row is the database's "no rows" error.
Result<DbValue> read_record_field(sql::Db& db, std::string_view select_sql, std::int64_t id);
// Binds a column value.
void bind_db_value(sql::Stmt& st, int index, const DbValue& v);

// After a decision on one of the trade's conflicts in the batch: once none is open and none was
// kept, and the trade is in no open identity conflict, fills position_id, deal_id (unless another
// trade of the account holds it) and currency from the batch's observation and the account, each
// with an "enrich" change whose before is null.
Status enrich_resolved_trade(sql::Db& db, std::int64_t batch_id, std::int64_t trade_id, std::int64_t now_ms);

// Decides one conflict in one transaction: the statement's value (written over the journal's when
// the journal still holds the value the conflict recorded, with a "resolve" change) or the
// journal's. Answers the conflict as now stored.
Result<ImportConflict> decide_import_conflict(sql::Db& db, std::int64_t conflict_id, bool use_statement,
                                              std::int64_t now_ms);
// "import conflict 7 (Profit of #1234): the statement's value used".
std::string import_conflict_log_line(const ImportConflict& c);

}  // namespace corvane::imports

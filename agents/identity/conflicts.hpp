#pragma once
// The trader's list of trade identity checks: each stored check read back, explained in plain
// words, with the choices it offers and whether its decision can be taken back; and the lenient
// readers of the record snapshots a check stores (one trade's facts, the journal rows, the
// preview).
//
// Every operation runs on a connection the caller holds (under the shared lock).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/records/identity.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::identity {

using Facts = records::IdentityFacts;
using Row = records::IdentityRow;
using Preview = records::IdentityPreview;

// Readers of the stored snapshots: a record is an object (keys in any order, unknown keys skipped)
// or an array of its fields in declared order. A missing required field, a repeated key (caught
// by the strict text reader), a short array or a non-integer in an integer field is an error.
Result<Facts> facts_from_value(const Json& v);
Result<std::optional<Facts>> optional_facts_from_value(const Json& v);
Result<std::vector<Row>> preview_rows_from_value(const Json& v);
Result<Preview> preview_from_value(const Json& v);
Result<Preview> read_preview(std::string_view text);

// A JSON integer that fits a signed 64-bit value; anything else (null, 77.0, text) is none.
std::optional<std::int64_t> json_exact_i64(const Json& v);
// The integers (within i64) of the array under `key` of an object, in order; [] otherwise.
std::vector<std::int64_t> json_id_list(const Json& v, std::string_view key);

// One stored check as read.
struct IdentityConflict {
    std::int64_t id = 0;
    std::int64_t account_id = 0;
    std::string kind;
    std::string trade_ids;
    std::string evidence;
    std::string preview;
    std::string status;
    std::int64_t created_ms = 0;
    std::optional<std::int64_t> resolved_ms;
    std::optional<std::string> resolution;
};

struct ConflictAction {
    std::string key;  // "merge", "statement", "clear_deal" or "dismiss"
    std::optional<std::int64_t> keep;
    std::string label;
};

// One item of the list; JSON keys in declared order.
struct IdentityConflictView {
    std::int64_t id = 0;
    std::int64_t account_id = 0;
    std::string account_label;
    std::string kind;
    std::string title;
    std::string explanation;
    std::vector<std::int64_t> trade_ids;
    Json evidence;  // null when unreadable
    Preview preview;
    std::string status;
    std::int64_t created_ms = 0;
    std::optional<std::int64_t> resolved_ms;
    Json resolution;  // null when absent or unreadable
    std::vector<ConflictAction> actions;
    bool undo = false;
};

// The fixed selections of the list: the open checks, every check, or one check by id.
enum class ConflictSelection { Open, All, ById };

Result<std::vector<IdentityConflict>> query_identity_conflicts(sql::Db& db, ConflictSelection which,
                                                               std::int64_t id = 0);
Result<IdentityConflictView> identity_conflict_view(sql::Db& db, const IdentityConflict& c);
Result<std::optional<IdentityConflictView>> identity_conflict_by_id(sql::Db& db, std::int64_t id);
// The list as the trader sees it (open first, newest first); `all` adds the decided checks.
Result<std::vector<IdentityConflictView>> list_identity_conflicts(sql::Db& db, bool all);
Result<std::vector<IdentityConflictView>> list_identity_conflicts(records::SharedDb& shared, bool all);

void write_identity_conflict_view(JsonWriter& w, const IdentityConflictView& v);
std::string identity_conflict_view_json(const IdentityConflictView& v);
std::string identity_conflict_list_json(const std::vector<IdentityConflictView>& list);

}  // namespace corvane::identity

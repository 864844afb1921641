#pragma once
// The plan of a statement import: the account it goes to, what each statement trade, balance
// operation and unread row would become, what stops the import, how the statement compares with the
// journal, and a token over everything the plan depends on. It only reads; the import rebuilds it
// inside its transaction and writes what the rows say.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/imports/account_choice.hpp"
#include "agents/imports/lookups.hpp"
#include "agents/imports/reconciliation.hpp"
#include "agents/statement/statement.hpp"
#include "core/result/result.hpp"

namespace corvane::imports {

// The chosen file as the preview read it.
struct ImportSource {
    std::string file_name;
    std::string fingerprint;  // SHA-256 of the file's bytes
    statement::StatementSettings settings;
    std::uint64_t size = 0;
};

struct ImportPlanRow {
    std::int64_t n = 0;
    std::string row;
    std::string kind;    // trade, cash_flow, note
    std::string status;
    std::optional<std::int64_t> ext_id;
    std::optional<std::int64_t> trade_id;
    std::string symbol, side;
    double lots = 0;
    std::optional<std::int64_t> open_ms, close_ms;
    std::optional<double> net, amount;
    std::string cash_kind;
    std::string text;
    std::vector<FieldChange> diffs;
    std::vector<FieldChange> fills;
    std::optional<std::int64_t> possible_match;
    // For the import only: the journal and statement trades have different known deal numbers, and
    // the row's index in its own statement list.
    bool different_deal = false;
    std::size_t index = 0;
};

struct ImportCounts {
    std::int64_t trades = 0, cash_flows = 0, new_trades = 0, duplicates = 0, enrich = 0, conflicts = 0,
                 legacy_match = 0, legacy_conflict = 0, reactivate = 0, possible_matches = 0, cash_new = 0,
                 cash_duplicates = 0, cash_conflicts = 0, skipped = 0, rejected = 0;
};

struct ImportPlan {
    std::string token;
    ImportSource source;
    std::string format, format_label, parser, encoding, decimal;
    bool decimal_detected = false;
    std::string separator, margin_mode;
    statement::StatementHeader header;
    AccountProposal proposal;
    ImportMapping mapping;
    std::optional<ImportTarget> target;
    std::string currency, currency_note, time_note, sessions_note;
    std::optional<std::int64_t> coverage_from_ms, coverage_to_ms;
    std::vector<std::string> sections_present, sections_missing, limits;
    ImportCounts counts;
    std::vector<ImportPlanRow> rows;
    Reconciliation reconciliation;
    std::vector<std::string> missing;
    std::vector<std::string> blockers;
    bool nothing_new = false;
    std::optional<double> closing_balance;
};

// Builds the plan on a connection the caller holds. A database error ends the call; problems the
// trader can fix are blockers.
Result<ImportPlan> build_import_plan(sql::Db& db, const statement::ParsedStatement& parsed, const ImportMapping& mapping,
                                     const ImportSource& source);
// The same for a statement already prepared (prepare_statement); `display` is the statement as
// read, whose texts the rows show.
Result<ImportPlan> build_import_plan_prepared(sql::Db& db, const statement::ParsedStatement& prepared,
                                              const statement::ParsedStatement& display, const ImportMapping& mapping,
                                              const ImportSource& source);

// Whether the account's broker clock offset was ever measured; false on any failure.
bool account_has_offset(sql::Db& db, std::int64_t account_id);

// The SHA-256 (hex) over the stored state the plan depends on: the batches' high mark, the
// accounts and aliases of the platform and login, the target account's row, trades and balance
// operations, and earlier history.
Result<std::string> journal_state_digest(sql::Db& db, std::string_view platform, std::string_view login,
                                         std::optional<std::int64_t> account_id);
// 32 hex digits over the file, the reading choices, the account choice, the target and the digest.
std::string plan_token(const ImportSource& source, std::string_view parser, const ImportMapping& mapping,
                       const std::optional<ImportTarget>& target, std::string_view digest);

// The JSON form, with at most row_limit rows (the preview sends 50; the rest page by page).
void write_import_plan(JsonWriter& w, const ImportPlan& plan, std::size_t row_limit = 50);
std::string import_plan_json(const ImportPlan& plan, std::size_t row_limit = 50);
void write_plan_row(JsonWriter& w, const ImportPlanRow& row);
void write_statement_settings(JsonWriter& w, const statement::StatementSettings& s);

}  // namespace corvane::imports

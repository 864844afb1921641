#pragma once
// The import history: every statement import read back from import_batches, newest first, with the
// account's label, the short fingerprint, the format's display name and two counts taken when the
// list is read (conflicts still open, trades an undo withdrew that are still withdrawn).
//
// On a connection the caller holds for the whole call.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::imports {

struct ImportBatch {
    std::int64_t id = 0;
    std::int64_t created_ms = 0;
    std::int64_t account_id = 0;
    std::string account_label;
    std::string file_name;
    std::string fingerprint;
    std::string fingerprint_short;
    std::string parser;
    std::string format_label;
    std::optional<std::int64_t> coverage_from_ms;
    std::optional<std::int64_t> coverage_to_ms;
    std::optional<double> closing_balance;
    std::int64_t added = 0, matched = 0, enriched = 0, reactivated = 0, conflicts = 0, conflicts_open = 0,
                 legacy_confirmed = 0, cash_added = 0, cash_matched = 0, skipped = 0, rejected = 0;
    std::string reconciliation;
    std::optional<std::int64_t> undone_ms;
    std::int64_t withdrawn = 0;
};

// The fixed selections of the history: every batch, one batch by id, the batches of one file.
enum class BatchSelection { All, ById, ByFingerprint };

// `id` is used with ById, `fingerprint` with ByFingerprint.
Result<std::vector<ImportBatch>> import_history(sql::Db& db, BatchSelection which, std::int64_t id = 0,
                                                std::string_view fingerprint = {});

// The display name of a parser id ("mt5_html@1" -> "MetaTrader 5 Trade History Report (HTML)").
std::string import_format_label(std::string_view parser);

void write_import_batch(JsonWriter& w, const ImportBatch& b);
std::string import_batch_list_json(const std::vector<ImportBatch>& list);

}  // namespace corvane::imports

#pragma once
// The experiment package of a run (the prices it ran on, kept beside it), the sentence for a price
// history that changed since, and whether a backtest can be repeated exactly.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane {
class JsonWriter;
}

namespace corvane::records {

struct ExperimentPackageRow {
    std::string state = "none";  // "stored", "skipped", "deleted", or "none" without a package row
    std::int64_t bytes = 0;
    std::int64_t bar_count = 0;
    std::string data_hash;
    std::int32_t sim_version = 0;
    std::string reason;
    std::int64_t created_ms = 0;
    std::optional<std::int64_t> deleted_ms;
    std::optional<std::string> change_note;
};

// The package summary the saved-run and walk-forward lists show: {state, bytes, bars, data_hash,
// sim_version, reason, created_ms, deleted_ms, revision}; `revision` (the change note) only for a
// stored package, null otherwise.
void write_package_summary(JsonWriter& w, const ExperimentPackageRow& row);

struct RerunNote {
    std::string text;
    bool exact = false;
};

// The caller holds the connection.
Result<ExperimentPackageRow> experiment_package_rows(sql::Db& db, std::string_view kind, std::int64_t owner_id);
// The sentence of a change found in a stored package's price history; none otherwise (errors too).
std::optional<std::string> package_change_note(sql::Db& db, std::string_view kind, std::int64_t owner_id);
std::string data_change_text(std::int64_t changed, std::int64_t missing, std::int64_t added, std::string_view series,
                             std::optional<std::int64_t> from_t, std::optional<std::int64_t> to_t);
Result<RerunNote> rerun_note(sql::Db& db, std::int64_t backtest_id, bool backtest_exists);

}  // namespace corvane::records

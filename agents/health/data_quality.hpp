#pragma once
// The data-quality report: the data-source rows, the audit of every stored price series and the
// saved experiments whose stored prices no longer match the history, computed afresh on each call.
#include <cstdint>
#include <string>
#include <vector>

#include "agents/market/audit.hpp"
#include "agents/market/health_rows.hpp"

namespace corvane::records {
class SharedDb;
}
namespace corvane::sql {
class Stmt;
}

namespace corvane::health {

struct ChangedExperiment {
    std::string kind;  // "backtest", "walk_forward" or "portfolio:…"
    std::int64_t owner_id = 0;
    std::string name;    // empty when the experiment row is gone
    std::string symbol;
    std::string page;    // "portfolio" for portfolio kinds, otherwise the kind
    std::uint64_t changed = 0;
    std::uint64_t missing = 0;
    std::uint64_t added = 0;
    std::string note;
    std::int64_t checked_ms = 0;
};

struct DataQualityReport {
    std::int64_t checked_ms = 0;
    std::vector<market::SourceHealth> sources;
    market::SeriesAuditResult history;
    bool clock_known = false;
    std::vector<ChangedExperiment> changed;
    std::uint64_t compared = 0;
    std::vector<std::string> errors;
};

// The changed-experiments listing, newest check first (only checks of packages still stored and
// made after the package was created). Takes the records-database lock itself.
Result<std::vector<ChangedExperiment>> list_changed_experiments(records::SharedDb& db);
// One row of that listing's statement.
Result<ChangedExperiment> read_changed_experiment(const sql::Stmt& st);

// The blocking part of the report: the package re-check (stamped with checked_ms), the series audit
// against the broker's clock when its offset is known, the changed experiments and the nine source
// rows. Never fails: a failing step adds its sentence to `errors`.
DataQualityReport data_quality_report(records::SharedDb& db, const market::DataHealthInputs& inputs,
                                      std::int64_t checked_ms);

// {"checked_ms","sources","history":{"series","clock_known","error"},"changed","compared","errors"}
std::string data_quality_report_json(const DataQualityReport& report);

}  // namespace corvane::health

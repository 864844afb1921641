#pragma once
// The SQL batches of the upgrade steps, in ranges, and the checks that steps 44 and 61 take
// around their batches. Internal to the records database module.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result/result.hpp"
#include "agents/records_db/upgrade_checks.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {

std::span<const std::string_view> steps_01_to_43();
std::span<const std::string_view> steps_44_to_55();
std::span<const std::string_view> steps_56_to_85();

// Counts taken before a re-keying batch, compared after it.
struct StepChecks {
    RekeyCounts rekey;  // step 44
    RadarCounts radar;  // step 61
};

Status checks_before_batch(sql::Db& db, int step, StepChecks& checks);
Status checks_after_batch(sql::Db& db, int step, const StepChecks& checks);
// Step 44 drops the old trades table once its check has passed.
Status drop_after_check(sql::Db& db, int step);

}  // namespace corvane::records

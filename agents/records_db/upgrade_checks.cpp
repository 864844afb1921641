#include "agents/records_db/schema_steps.hpp"

namespace corvane::records {

Status checks_before_batch(sql::Db&, int, StepChecks&) { return {}; }
Status checks_after_batch(sql::Db&, int, const StepChecks&) { return {}; }
Status drop_after_check(sql::Db&, int) { return {}; }

}  // namespace corvane::records

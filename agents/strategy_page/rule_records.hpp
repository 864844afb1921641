#pragma once
// A rule's records that carry no version (paper signals and proposals from before versions were
// recorded) and the model label a rule's own proposals are recorded under. The deployment
// segments themselves are read with records::rule_deployment_history. The caller holds the
// connection.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result/result.hpp"

namespace corvane::sql {
class Db;
}

namespace corvane::strategy_page {

Result<std::int64_t> count_unversioned_paper_signals(sql::Db& db, std::int64_t rule_id);
// "rule: {name} (code)", the name trimmed.
std::string rule_model_label(std::string_view rule_name);
Result<std::int64_t> count_unattributed_rule_proposals(sql::Db& db, std::string_view model_label);

}  // namespace corvane::strategy_page

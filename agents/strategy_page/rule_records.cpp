#include "agents/strategy_page/rule_records.hpp"

#include <fmt/format.h>

#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

namespace corvane::strategy_page {

Result<std::int64_t> count_unversioned_paper_signals(sql::Db& db, std::int64_t rule_id) {
    CORVANE_TRY(n, db.query_int("SELECT COUNT(*) FROM paper_signals WHERE rule_id = ?1 AND rule_version_id IS NULL", rule_id));
    return n->value_or(0);
}

std::string rule_model_label(std::string_view rule_name) {
    return fmt::format("rule: {} (code)", text::trim(rule_name));
}

Result<std::int64_t> count_unattributed_rule_proposals(sql::Db& db, std::string_view model_label) {
    CORVANE_TRY(n, db.query_int(
                       "SELECT COUNT(*) FROM proposals WHERE model = ?1 AND rule_version_id IS NULL AND rule_id IS NULL",
                       std::string(model_label)));
    return n->value_or(0);
}

}  // namespace corvane::strategy_page

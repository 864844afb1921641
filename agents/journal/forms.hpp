#pragma once
// The JSON forms the journal, playbook and filter screens exchange with the web UI: journal tags,
// the trade filter's option lists, playbook analytics rows, and the reader of a playbook's rule
// list. Every form is one compact object with its members in the order written here; a float that
// is not finite is written as null.
//
// Written elsewhere and reused as they stand: the saved filter preset (trade_filter/presets.hpp),
// a trade's playbook review (adherence.hpp), the journal category (categories.hpp), the outcome
// statistics (compare/result.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/compare/result.hpp"
#include "agents/journal/categories.hpp"
#include "agents/journal/lookups.hpp"
#include "agents/playbooks/playbooks.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::journal {

// {"id","kind","name","archived","builtin"}; a list as an array in the order given.
void write_journal_tag(JsonWriter& w, const JournalTag& tag);
std::string journal_tag_json(const JournalTag& tag);
std::string journal_tags_json(const std::vector<JournalTag>& tags);

// One playbook the filter can name, with its versions.
struct PlaybookOption {
    std::int64_t id = 0;
    std::string name;
    bool archived = false;
    std::vector<std::pair<std::int64_t, std::uint32_t>> versions;  // (version id, version number)
    bool operator==(const PlaybookOption&) const = default;
};

// The option-list members of the trade filter's options answer, each written as key then value.
// "setups" / "mistakes": arrays of tags.
void write_tag_options(JsonWriter& w, std::string_view key, const std::vector<JournalTag>& tags);
// "playbooks": [{"id","name","archived","versions":[{"id","version"}]}]
void write_playbook_options(JsonWriter& w, const std::vector<PlaybookOption>& playbooks);
// "categories": [{"id","scope","name","description","multi","position","archived","created_ms",
// "updated_ms","values":[{"id","category_id","name","position","archived","created_ms","updated_ms","uses"}]}]
void write_category_options(JsonWriter& w, const std::vector<JournalCategory>& categories);
// "strategies": [{"key","kind","name","versions":[{"ref_id","version_label"}]}]
void write_strategy_options(JsonWriter& w, const std::vector<StrategyTarget>& strategies);

// One playbook (or one version of it) in the playbook analytics, with its versions' rows.
struct MostMissedRule {
    std::string group;
    std::string text;
    bool required = true;
    std::uint32_t missed = 0;
    std::uint32_t answered = 0;
    bool operator==(const MostMissedRule&) const = default;
};

struct ReviewCounts {
    std::uint32_t followed = 0;
    std::uint32_t missed = 0;
    std::uint32_t na = 0;
    std::uint32_t unreviewed = 0;
    std::optional<double> adherence_pct;
    std::optional<double> coverage_pct;
    std::uint32_t complete = 0;
    std::uint32_t compliant = 0;
    std::uint32_t noncompliant = 0;
    std::uint32_t incomplete = 0;
    std::uint32_t not_scorable = 0;
    bool operator==(const ReviewCounts&) const = default;
};

struct PlaybookAnalyticsRow {
    std::int64_t playbook_id = 0;
    std::optional<std::int64_t> version_id;
    std::optional<std::uint32_t> version;
    std::string name;
    bool archived = false;
    compare::CellOutcome outcome;
    ReviewCounts review;
    compare::CellOutcome compliant;
    compare::CellOutcome noncompliant;
    std::vector<MostMissedRule> most_missed;
    std::vector<std::string> notes;
    std::vector<PlaybookAnalyticsRow> versions;
    bool operator==(const PlaybookAnalyticsRow&) const = default;
};

// {"playbook_id","version_id","version","name","archived","outcome","review","compliant",
// "noncompliant","most_missed","notes","versions"}, recursive through versions.
void write_playbook_analytics_row(JsonWriter& w, const PlaybookAnalyticsRow& row);
std::string playbook_analytics_rows_json(const std::vector<PlaybookAnalyticsRow>& rows);

// A playbook's rule list as the editor sends it: an array whose elements are objects {group, text,
// required?} (other members ignored, a repeated one refused) or arrays [group, text] /
// [group, text, required]. A missing `required` reads as true. The JSON reader's sentences on
// failure ("invalid length 1, expected struct RuleInput with 3 elements", "missing field `text`").
Result<std::vector<playbooks::PlaybookRuleInput>> read_rule_list(const Json& value);
// The same from text, which can also see a repeated member ("duplicate field `group`").
Result<std::vector<playbooks::PlaybookRuleInput>> read_rule_list_text(std::string_view text);

}  // namespace corvane::journal

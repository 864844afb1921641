#pragma once
// Playbooks: the inserts that create a playbook, a version and its checklist, the playbook list,
// and the three example playbooks written once, the first time the list is read.
//
// Versions and rules are only ever inserted; an edit that changes a playbook's content makes a new
// version (the editor decides, then calls these inserts inside its own transaction).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::playbooks {

// The rule groups in their fixed order; numbered 0 to 4, any other number reads as "review".
inline constexpr std::string_view kRuleGroups[] = {"entry", "risk", "management", "exit", "review"};
std::string_view rule_group_name(std::int64_t index);

struct PlaybookRuleInput {
    std::string grp;
    std::string text;
    bool required = true;
    bool operator==(const PlaybookRuleInput&) const = default;
};

struct PlaybookInput {
    std::string name;
    std::string description;
    std::string rationale;
    std::string market_context;
    std::vector<PlaybookRuleInput> rules;  // checklist order
    bool operator==(const PlaybookInput&) const = default;
};

// On a connection inside the caller's transaction; a failure leaves what was written so far for the
// caller to roll back.
// The playbook row (created and updated now), then version 1 with its rules: the new playbook id.
Result<std::int64_t> insert_playbook(sql::Db& db, const PlaybookInput& input, std::string_view example_slug,
                                     std::int64_t now_ms);
// The version row with the four texts as given, then its rules: the new version id.
Result<std::int64_t> insert_playbook_version(sql::Db& db, std::int64_t playbook_id, std::int32_t version,
                                             const PlaybookInput& input, std::int64_t now_ms);
// One row per rule at positions 0, 1, 2 ...; stops at the first failing insert.
Status insert_playbook_rules(sql::Db& db, std::int64_t version_id, const std::vector<PlaybookRuleInput>& rules);

struct PlaybookSummary {
    std::int64_t id = 0;
    std::string name;         // of the latest version
    std::string description;  // of the latest version
    bool archived = false;
    std::string example;  // the example's slug; "" for the trader's own
    std::int64_t version = 0;
    std::int64_t version_id = 0;
    std::uint32_t rules = 0;     // of the latest version
    std::uint32_t required = 0;  // of those, required
    std::uint32_t trades = 0;    // trades linked to any version
    std::int64_t updated_ms = 0;
    bool operator==(const PlaybookSummary&) const = default;
};

// Seeds the examples on the first list ever (one transaction with the "playbook_examples_seeded"
// mark; a failure rolls both back, so the next list tries again), then lists every playbook with its
// latest version: active first, then by the lower-cased name, then by id; archived ones only when
// asked. A read error gives [].
std::vector<PlaybookSummary> list_playbooks(records::SharedDb& shared, bool archived, std::int64_t now_ms);

// {"id","name","description","archived","example","version","version_id","rules","required","trades","updated_ms"}
void write_playbook_summary(JsonWriter& w, const PlaybookSummary& summary);
std::string playbook_list_json(const std::vector<PlaybookSummary>& list);

// The example playbooks, as the trader first sees them.
struct ExamplePlaybook {
    std::string_view slug;
    PlaybookInput input;
};
const std::vector<ExamplePlaybook>& example_playbooks();

}  // namespace corvane::playbooks

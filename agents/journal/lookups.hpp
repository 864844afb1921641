#pragma once
// Small reads shared by the trade filter's description, its options, the presets and the journal
// screens: the journal tags, a playbook's latest version, the strategies a filter can name, and
// one amount format. A database failure reads as nothing found.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::journal {

struct JournalTag {
    std::int64_t id = 0;
    std::string kind;  // "setup" or "mistake"
    std::string name;
    bool archived = false;
    bool builtin = false;
    bool operator==(const JournalTag&) const = default;
};

// By kind, built-in tags first, then id; archived ones only when asked. Empty on any failure.
std::vector<JournalTag> list_journal_tags(records::SharedDb& shared, bool include_archived);

// The newest version of a playbook; none when it has no version.
Result<std::optional<std::int64_t>> latest_playbook_version_id(sql::Db& db, std::int64_t playbook_id);

// One strategy a filter can name: "{kind}:{source id}", the newest reference's name, and every
// reference (id, version label), newest first.
struct StrategyTarget {
    std::string key;
    std::string kind;
    std::string name;
    std::vector<std::pair<std::int64_t, std::string>> versions;
    bool operator==(const StrategyTarget&) const = default;
};
// Only references some captured entry or assertion points at; by lower-case name, then key.
std::vector<StrategyTarget> list_strategy_targets(records::SharedDb& shared);

// Two decimals, then a space and the unit when there is one: (12.5, "pips") -> "12.50 pips".
std::string format_amount_with_unit(double amount, std::string_view unit);

}  // namespace corvane::journal

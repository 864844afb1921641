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

#include "agents/trading_day/playbook_version.hpp"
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

struct PlaybookVersionSummary {
    std::int64_t id = 0;
    std::uint32_t version = 0;
    std::int64_t created_ms = 0;
    std::uint32_t trades = 0;
    bool operator==(const PlaybookVersionSummary&) const = default;
};

struct Playbook {
    std::int64_t id = 0;
    bool archived = false;
    bool example = false;
    std::string example_key;  // the example it was seeded from, "" for the trader's own
    std::int64_t created_ms = 0;
    std::int64_t updated_ms = 0;
    trading_day::PlaybookVersion current;        // the latest version
    std::vector<PlaybookVersionSummary> versions;  // highest version first
    std::uint32_t trades = 0;
    bool operator==(const Playbook&) const = default;
};

// A playbook with its latest version and its version list, read under one lock; none when it does
// not exist, has no version, or a read fails.
std::optional<Playbook> get_playbook(records::SharedDb& shared, std::int64_t playbook_id);
// One version; none when it does not exist or the read fails.
std::optional<trading_day::PlaybookVersion> find_playbook_version(records::SharedDb& shared, std::int64_t version_id);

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

#pragma once
// Small text operations that records of several subsystems share: the key of a strategy source,
// the words for a missing evidence step, the short label of an auto-mode note and the practice
// check kinds. Pure functions; none reads the database or fails.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::records {

// Where a strategy comes from.
struct StrategySource {
    enum class Kind { Rule, Playbook, Described, Trend };
    Kind kind = Kind::Trend;
    std::int64_t id = 0;  // unused for Trend
};

// "rule:{id}", "playbook:{id}", "described:{id}" or "trend".
std::string strategy_source_key(const StrategySource& source);

// The plain words for a missing evidence step ("backtest", "criteria", "walk_forward", "holdout",
// "shadow"); any other key gives "something unknown".
std::string_view evidence_step_text(std::string_view key);

struct EvidenceStep {
    std::string key;
    bool done = false;
};
// The keys of the steps not done, in list order.
std::vector<std::string> pending_evidence_steps(const std::vector<EvidenceStep>& steps);

// The short label of a note auto mode left on an idea it did not act on: the first phrase of the
// fixed table found in the note, else the note's own first clause (at most 60 characters, then
// "…").
std::string auto_note_label(std::string_view note);

// The idea fields the list of ideas auto mode left to the trader shows.
struct AutoNoteIdea {
    std::int64_t id = 0;
    std::int64_t created_at = 0;
    std::string kind;
    std::string symbol;
    std::string side;
};
struct AutoNoteEntry {
    std::int64_t id = 0;
    std::int64_t created_at = 0;
    std::string kind;
    std::string symbol;  // trimmed
    std::string side;
    std::string label;
};
AutoNoteEntry auto_note_entry(const AutoNoteIdea& idea, std::string_view note);

enum class PracticeCheckKind { Documented, ChecklistAnswered, ValidStop, RiskCap, Several };
// Exact, case-sensitive name match.
std::optional<PracticeCheckKind> practice_check_kind(std::string_view name);

}  // namespace corvane::records

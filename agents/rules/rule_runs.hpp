#pragma once
// The record a run of a saved rule keeps of what it saw and did on each symbol (stored as JSON in
// `rules.last_run`).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::rules {

// The signal read on the last closed bar.
struct LiveRead {
    std::int64_t time = 0;
    double close = 0;
    std::int8_t dir = 0;  // 1 buy, -1 sell, 0 none
    std::int8_t prev_dir = 0;
    bool fresh = false;
    bool filters_ok = false;
    bool in_session = false;
    bool fundamentals_ok = false;
    double atr = 0;
    double stop_dist = 0;
    double vote = 0;

    bool operator==(const LiveRead&) const = default;
};

struct SymbolView {
    std::string symbol;
    std::optional<LiveRead> read;
    std::string held;
    std::string action;
    std::optional<std::int64_t> proposal_id;
    std::optional<std::int64_t> paper_id;
    std::string outcome;
    std::string reason;

    bool operator==(const SymbolView&) const = default;
};

struct RuleRun {
    std::int64_t at_ms = 0;
    std::string mode;
    std::vector<SymbolView> views;
    std::vector<std::string> notes;

    bool operator==(const RuleRun&) const = default;
};

// Compact, keys in declared order, absent values as null.
std::string rule_run_text(const RuleRun& run);
// Object or array form; any error (a missing key, a repeated key, a direction outside -128..127 or
// with a fraction, text after the value) makes the whole record absent.
std::optional<RuleRun> rule_run_from_text(std::string_view text);

}  // namespace corvane::rules

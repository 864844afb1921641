#pragma once
// How far a tested run stands for a rule version: the verdict (`Compat`) with its sentences, the
// symbols a version runs on, and the verdict's JSON form.
//
// The settings comparison is the caller's: it passes the behaviour-setting paths that differ
// between the version's configuration and the run's (empty when the behaviour is the same), as the
// strategy configuration's behaviour comparison gives them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {

// Trimmed, upper-cased, empty ones and repeats dropped, the first 30 kept.
std::vector<std::string> normalize_symbol_list(const std::vector<std::string>& symbols);
// The ASCII letters and digits of a name, upper-cased ("EURUSD.m" -> "EURUSDM").
std::string symbol_match_key(std::string_view symbol);
// One name is the other with a short broker prefix or suffix (at most 4 more letters or digits).
bool symbols_look_alike(std::string_view a, std::string_view b);

// The symbols a rule version runs on: its listed symbols, or the watchlist (whose symbols may be
// unknown).
struct RuleSymbols {
    bool watchlist = false;
    std::optional<std::vector<std::string>> symbols;  // none only for a watchlist not given
};
// The symbols of the rule's open deployment segment, else its latest one; an empty or unreadable
// list means the watchlist.
Result<RuleSymbols> rule_symbols_for_version(sql::Db& db, std::int64_t version_id,
                                             const std::optional<std::vector<std::string>>& watchlist);

// What the verdict needs of a tested run.
struct RunFacts {
    std::string symbol;
    double oos_pct = 0;
    std::uint32_t trades = 0;
    std::uint32_t oos_trades = 0;
    Json config = Json();  // the run's configuration
};

struct Compat {
    std::string state;  // "compatible", "partial", "insufficient", "incompatible", "unavailable"
    std::vector<std::string> reasons;
    std::vector<std::string> differing;
    std::vector<std::string> untested_symbols;
    std::vector<std::string> symbol_variants;
    std::optional<std::string> snapshot_state;
};

// differing: the behaviour-setting paths that differ (empty: the same behaviour).
Compat compat_verdict(const std::vector<std::string>& differing, const RuleSymbols& symbols, const RunFacts& run);
Compat unavailable_compat(std::string sentence);
// Compact, members in declared order.
std::string compat_to_json(const Compat& c);
// None when the text is unreadable (not one object, a member twice, a value of the wrong type);
// missing members keep the empty record's values, unknown members are skipped.
std::optional<Compat> compat_from_json(std::string_view text);

}  // namespace corvane::records

#pragma once
// The brief's records and the clean-up every brief and symbol view goes through before it is stored
// or shown: word-valued fields forced into their allowed values, unusable numbers removed, ranges
// clamped, inconsistent trade ideas refused and scenario probabilities scaled to about 100.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::brief {

struct KeyEvent {
    std::string time_utc;  // RFC 3339 in UTC, or empty
    std::string currency;
    std::string event;
    std::string importance;  // "high", "medium", "low"
    std::string note;
    bool operator==(const KeyEvent&) const = default;
};

struct Scenario {
    std::string if_;  // "if" in JSON
    std::string then;
    std::int64_t probability = 0;
    bool operator==(const Scenario&) const = default;
};

struct TradeIdea {
    std::string direction = "none";  // "long", "short", "none"
    double entry = 0;
    double stop = 0;
    double target = 0;
    std::int64_t probability = 0;
    std::string rationale;
    bool operator==(const TradeIdea&) const = default;
};

struct SymbolView {
    std::string symbol;
    std::string bias;        // "bullish", "bearish", "neutral"
    std::string confidence;  // "low", "medium", "high"
    std::string summary;
    std::string technical_view;
    std::string fundamental_view;
    std::vector<double> support;
    std::vector<double> resistance;
    std::vector<Scenario> scenarios;
    std::vector<std::string> risks;
    std::int64_t conviction = 0;  // -3..3
    std::string invalidation;
    TradeIdea trade_idea;
    bool operator==(const SymbolView&) const = default;
};

struct MacroView {
    std::string currency;
    std::string policy_stance;  // "hawkish", "neutral", "dovish"
    std::string policy_rate;
    std::string next_move;
    std::string inflation;
    std::string growth;
    std::int64_t score = 0;  // -2..2
    std::string as_of;       // "%Y-%m-%d" when carried over from an earlier brief
    bool operator==(const MacroView&) const = default;
};

struct Brief {
    std::string headline;
    std::string market_overview;
    std::vector<KeyEvent> key_events;
    std::vector<SymbolView> symbols;
    std::string risk_notes;
    std::vector<MacroView> macro;
    std::vector<std::string> themes;
    std::string cross_asset;
    std::vector<std::string> notes;  // added by the brief runner, never by the model
    bool operator==(const Brief&) const = default;
};

// The value trimmed and lower-cased when that is one of the allowed words, else the fallback.
std::string normalise_choice(std::string_view value, const std::array<std::string_view, 3>& allowed,
                             std::string_view fallback);

// Probabilities a model gives are clamped to 0..1,000,000 before they are summed, so absurd values
// cannot overflow; sane values are unaffected.
SymbolView normalise_symbol_view(SymbolView view);

// Each view normalised, views ordered by the watchlist (ASCII case ignored; unknown symbols last),
// macro rows and key events cleaned, key events ordered by importance then time.
Brief normalise_brief(Brief brief, const std::vector<std::string>& watchlist);

// Whether a text is an RFC 3339 date-time: date, "T"/"t"/" ", time with seconds, an optional
// fraction, then "Z"/"z" or a numeric offset.
bool is_rfc3339(std::string_view text);

// The distinct currencies of a watchlist in first-seen order.
std::vector<std::string> watchlist_currencies(const std::vector<std::string>& symbols);

}  // namespace corvane::brief

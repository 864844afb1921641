#pragma once
// Trade review findings: the mistake detectors every closed trade reaching the journal runs once.
// A finding becomes a suggested mistake tag on the trade's journal entry (the trader confirms or
// dismisses it) and an info line in the log; the proposal that opened the trade fills an empty
// reason and may suggest a setup tag. Suggestions are written once and never changed here: a tag
// the trader decided on keeps its state when the detectors run again.
//
// Sides are read ignoring ASCII case ("buy" and "BUY" are the same side) by every detector and the
// trade picture alike.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/calendar/calendar.hpp"
#include "agents/journal/entry.hpp"
#include "agents/performance/trades.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::journal {

// "BUY" in any letter case, white space around it ignored.
bool is_buy_side(std::string_view side);

struct Finding {
    std::string message;
    std::string label;  // the mistake tag it suggests
    std::string key;    // the detector; the suggestion's origin is "detector:{key}"
    bool operator==(const Finding&) const = default;
};

inline constexpr std::int64_t kRecentLookbackMs = 2'592'000'000;
inline constexpr std::int32_t kRecentTradesMax = 2000;
inline constexpr std::int64_t kNewsWindowMs = 900'000;

// What the record detectors of one batch share, read once.
struct FindingInputs {
    std::vector<performance::TradeRow> recent;      // newest close first
    std::vector<calendar::CalendarEvent> events;    // high impact, by time
    std::optional<std::int64_t> broker_offset_s;    // broker time = UTC + offset
    // Whether a configured trading session holds the instant (UTC ms); empty when none is set.
    std::function<bool(std::int64_t)> in_session;
    std::string zone;  // the zone of the sessions' clock; "" for the computer's
};

// The six record detectors in their order (no_stop, stop_moved, oversized, revenge, news,
// sessions). first_stop: the first recorded stop, used when above 0.
std::vector<Finding> record_findings(const performance::TradeRow& trade, std::optional<double> first_stop,
                                     const FindingInputs& in);

// The two bar detectors (closed_early, held_past_target) from the picture's best move in R.
std::vector<Finding> bar_findings(const performance::TradeRow& trade, std::optional<double> first_stop,
                                  std::optional<double> mfe_r);

// The setup a proposal's model or text points at.
struct SetupGuess {
    std::string tag_name;  // the setup tag suggested
    std::string label;     // what the note names
    bool rule = false;     // a rule's own setup tag, created when missing
    bool operator==(const SetupGuess&) const = default;
};
std::optional<SetupGuess> guess_setup(const ProposalDecision& proposal);
// "Your rule \"{}\" made this trade." or "The proposal read like a {}."
std::string setup_note(const SetupGuess& guess);
// The rationale up to its second sentence end, then " Wrong if: {invalidation}" when there is one.
std::string proposal_reason(std::string_view rationale, std::string_view invalidation);

// The first stop known for the trade: the trade manager's initial stop (any sign), else the trade
// rules' record. Read failures count as none.
std::optional<double> first_recorded_stop(records::SharedDb& shared, const performance::TradeRow& trade);

// Files the findings as suggestions under one hold of the lock: the entry made when missing, then
// each finding whose label names a mistake tag (archived ones count). A failed write is logged once
// for the trade. stamp: also set detected_ms to now.
void store_findings(records::SharedDb& shared, const performance::TradeRow& trade, const std::vector<Finding>& findings,
                    std::int64_t now_ms);

struct DetectorSetup {
    std::int64_t now_ms = 0;
    std::function<bool(std::int64_t)> in_session;  // empty: no sessions configured
    std::string zone;
};

// Runs the record detectors over the trades in order: findings, the reason from the opening
// proposal, suggested tags, detected_ms, and one info line per trade with findings. Never fails.
void detect_trade_findings(records::SharedDb& shared, const DetectorSetup& setup,
                           const std::vector<performance::TradeRow>& trades);

}  // namespace corvane::journal

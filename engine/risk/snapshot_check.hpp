#pragma once
// The pre-trade checks against the terminal's snapshot: today's loss in the live equity, the book
// limits, the broker's contract limits, the stop floor, margin and notional caps, risk per trade,
// the challenge, risk across open trades and the caps of a strategy in Limited live.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/risk/challenge_check.hpp"
#include "engine/risk/limits.hpp"
#include "engine/risk/risk_text.hpp"
#include "engine/risk/snapshot_types.hpp"
#include "engine/wire/command.hpp"

namespace corvane::risk {

// A strategy in Limited live: its name, the tickets of its open positions and its cap.
struct LimitedLiveContext {
    std::string name;
    std::vector<std::int64_t> tickets;
    double risk_pct = 0;
    std::uint32_t max_open = 0;  // 0 = no limit
};

struct MarginProjection {
    bool known = false;
    double pct = 0;      // margin in use after the order, percent of equity
    std::string reason;  // when unknown
};

struct NotionalProjection {
    enum class Kind { Known, Partial, Unknown };
    Kind kind = Kind::Unknown;
    double multiple = 0;  // open notional after the order ÷ equity
    std::string reason;   // Partial and Unknown
};

MarginProjection project_margin(const TerminalSnapshot& snap, double lots);
NotionalProjection project_notional(const TerminalSnapshot& snap, double lots);
std::uint32_t count_strategy_positions(const std::vector<SnapshotRow>& rows, const LimitedLiveContext& ctx);

// An order is unattended when its source is "auto" in any letter case.
bool is_unattended(std::string_view source);

Verdict check_book_limits(const engine::EngineCommand& command, const RiskLimits& limits,
                          std::optional<double> start_equity, const TerminalSnapshot& snap, bool unattended);

// The orders sent moments ago that MetaTrader does not list yet, merged into a copy of the snapshot
// (step 1 of the unattended path; the engine's order log provides it).
struct InflightMerge {
    TerminalSnapshot snapshot;
    std::optional<LimitedLiveContext> live;
    std::string note;  // appended to book refusals; empty when nothing was counted
};
using InflightLoader = std::function<Result<InflightMerge>(const TerminalSnapshot&,
                                                           const std::optional<LimitedLiveContext>&)>;

// Steps 2 to 6 on an already adjusted snapshot.
Verdict check_prepared_snapshot(const engine::EngineCommand& command, const RiskLimits& limits,
                                std::optional<double> start_equity, const TerminalSnapshot& snap,
                                bool unattended, const std::optional<LimitedLiveContext>& live,
                                std::string_view inflight_note, const ChallengeInputs& challenge,
                                std::int64_t now_ms);

// The whole check. For unattended orders the loader merges the in-flight orders first; an
// unreadable order log refuses with PRETRADE_CHECK_FAILED. A missing loader counts as unreadable.
Verdict check_against_snapshot(const engine::EngineCommand& command, const RiskLimits& limits,
                               std::optional<double> start_equity, const TerminalSnapshot& snap,
                               std::string_view source, const std::optional<LimitedLiveContext>& live,
                               std::int64_t now_ms, const ChallengeInputs& challenge,
                               const InflightLoader& inflight);

// The caps (margin, notional) the snapshot does not let the order be checked against.
struct CapUnknown {
    std::string message;
    std::string code;   // MARGIN_UNKNOWN or NOTIONAL_UNKNOWN
    std::string label;  // "Margin cap" or "Notional cap"

    bool operator==(const CapUnknown&) const = default;
};
std::vector<CapUnknown> cap_unknowns(const engine::EngineCommand& request, const TerminalSnapshot& snap, double lots,
                                     double max_margin_pct, double max_notional_x);

}  // namespace corvane::risk

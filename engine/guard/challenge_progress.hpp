#pragma once
// Challenge progress: the challenge day in the firm's zone, the overview the Challenge page and the
// status show, the evaluation of every account reply of the challenge's account (day records,
// figures, pass or failure), what is still missing to pass, and the consistency figure.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/challenges/challenge.hpp"
#include "core/risk/blackout.hpp"

namespace corvane::engine {

class Engine;

// UTC ms at which the challenge day holding t began (reset in minutes after midnight, 0-1439).
std::int64_t challenge_day_start(std::int64_t t_ms, risk::ChallengeZone zone, std::uint32_t reset_minutes);
// The later of day start + 22 h and the day start of (day start + 25 h).
std::int64_t challenge_next_reset(std::int64_t day_start_ms, risk::ChallengeZone zone, std::uint32_t reset_minutes);

struct ChallengeConsistency {
    double limit_pct = 0;
    double best_day = 0;
    std::optional<std::string> best_day_key;
    double total_profit = 0;
    std::optional<double> ratio_pct;
    bool ok = true;
    std::optional<double> profit_needed;
};
std::optional<ChallengeConsistency> challenge_consistency(const std::vector<risk::ChallengeDay>& days,
                                                          double limit_pct, double start_balance,
                                                          double balance);
// Target, trading days, consistency, in that order; empty when the phase has no target.
std::vector<std::string> challenge_pass_missing(const risk::Challenge& c);

struct ChallengeNotice {
    std::string code;  // "CHALLENGE_PASSED" or "CHALLENGE_FAILED"
    std::string text;
    bool operator==(const ChallengeNotice&) const = default;
};
struct ChallengeEvaluation {
    std::vector<ChallengeNotice> notices;
    bool changed = false;
};
// One account reply at now_ms. The figures always follow the reply; day records, the high and the
// verdict only while the challenge is active.
ChallengeEvaluation evaluate_challenge(risk::Challenge& c, std::int64_t now_ms, double equity,
                                       std::optional<double> balance, std::optional<double> open_pl,
                                       std::optional<std::uint32_t> positions);
// The intake's use of it: for a reply of the challenge's account, evaluates under the challenge's
// lock; on a change hands a copy to the challenge listener (no lock held) and publishes the
// notices as risk events. Returns the notices.
std::vector<ChallengeNotice> engine_evaluate_challenge(Engine& engine, const std::string& account,
                                                       double equity, std::optional<double> balance,
                                                       std::optional<double> open_pl,
                                                       std::optional<std::uint32_t> positions);

struct ChallengeOverview {
    std::int64_t id = 0;
    std::string name;
    std::string account;
    std::uint32_t phase = 1;
    std::uint32_t phases = 0;
    std::string status;
    std::string reason;
    std::int64_t start_ms = 0;
    double start_balance = 0;
    risk::ChallengeRules rules;
    std::string day;
    std::int64_t day_start_ms = 0;
    std::int64_t next_reset_ms = 0;
    std::optional<double> balance, equity, open_pl, profit, target_pct, target_money;
    std::optional<double> day_start_reference;
    bool day_estimated = false;
    std::optional<double> daily_limit, daily_loss, daily_floor, daily_room;
    std::optional<double> overall_limit, overall_floor, overall_drawdown, overall_room;
    std::optional<double> equity_high;
    double buffer = 0;
    std::optional<double> user_daily_room, effective_daily_room;
    double effective_max_lots = 0;
    std::uint32_t trading_days = 0;
    std::uint32_t min_trading_days = 0;
    std::optional<ChallengeConsistency> consistency;
    std::uint64_t days_elapsed = 0;
    std::optional<std::uint64_t> days_left;
    std::vector<std::string> pass_missing;
    std::optional<std::string> blocked;
    bool weekend_window = false;
    bool weekend_holding = false;
    std::optional<double> auto_flatten_at;
};

// Pure form: the challenge at now with the trader's daily limit and lots and today's start equity.
ChallengeOverview challenge_overview_at(const risk::Challenge& c, std::int64_t now_ms,
                                        double user_daily_loss_pct, double user_max_lots,
                                        std::optional<double> today_start_equity);
// The tracked challenge's overview, or nothing when none is tracked. Never fails.
std::optional<ChallengeOverview> challenge_progress(Engine& engine);
std::string challenge_overview_json(const ChallengeOverview& o);

// Replaces the engine's challenge news blackouts.
void engine_set_challenge_blackouts(Engine& engine, std::vector<risk::Blackout> list);

}  // namespace corvane::engine

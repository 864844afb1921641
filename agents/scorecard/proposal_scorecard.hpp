#pragma once
// The lead proposal scorecard: do the desk's trade ideas beat random entries? Distinct ideas'
// mean R tested against zero, the bracket win rate against chance, a verdict, seven groupings of
// the proposals, calibration of the stated probabilities, and the execution costs suffered.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "agents/scorecard/paper_book.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::scorecard {

struct ScoredProposal {
    std::int64_t id = 0;
    std::int64_t created_at = 0;
    std::string symbol;
    std::string side;
    std::string confidence;
    std::optional<std::int64_t> quality;
    std::string status;
    std::optional<std::string> decided_by;
    std::int64_t sl_points = 0;
    std::int64_t tp_points = 0;
    std::string outcome;
    double r = 0;
    std::optional<double> probability;
    std::optional<bool> rule_fired;
    std::optional<std::string> prompt_version;
    std::optional<std::string> model;
    std::optional<std::int64_t> account_id;
    std::optional<std::int64_t> repeat_of;
};

struct CalibrationBand {
    std::string range;
    std::uint32_t n = 0;
    double predicted_pct = 0;
    double hit_pct = 0;
};

struct ExecutionSummary {
    std::uint32_t n = 0;
    std::optional<double> avg_slippage_points;
    std::optional<double> avg_shortfall_points;
    std::optional<double> worst_shortfall_points;
    std::vector<std::tuple<std::string, std::uint32_t, double>> by_symbol;  // symbol, count, average shortfall
};

struct ProposalScorecard {
    std::uint32_t days = 0;
    std::uint32_t proposals = 0;
    std::uint32_t scored = 0;
    std::uint32_t running = 0;
    std::uint32_t no_data = 0;
    PaperGroup overall;
    std::optional<double> profitable_pct;
    std::optional<double> t_stat;
    std::uint32_t ideas_scored = 0;
    std::optional<double> t_critical;
    std::uint32_t bracket_n = 0;
    std::optional<double> bracket_win_pct;
    std::optional<double> chance_win_pct;
    std::optional<double> chance_z;
    std::string verdict;
    std::string verdict_text;
    std::vector<PaperGroup> by_confidence, by_quality, by_decision, by_symbol, by_rule, by_prompt, by_maker;
    std::uint32_t brier_n = 0;
    std::optional<double> brier;
    std::optional<double> brier_base;
    std::optional<double> brier_skill;
    std::vector<CalibrationBand> calibration;
    ExecutionSummary execution;
    std::vector<ScoredProposal> recent;
};

Result<std::vector<ScoredProposal>> load_scored_proposals(records::SharedDb& db, std::int64_t since_ms);
ProposalScorecard build_proposal_scorecard(const std::vector<ScoredProposal>& rows, std::uint32_t days);
// Never fails: a failed query gives an empty summary and a row that does not read is skipped.
ExecutionSummary load_execution_summary(records::SharedDb& db, std::int64_t since_ms);
std::string proposal_scorecard_json(const ProposalScorecard& s);

}  // namespace corvane::scorecard

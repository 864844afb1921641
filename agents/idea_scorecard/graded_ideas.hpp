#pragma once
// Graded ideas: the open BUY and SELL proposals of a window (or of one auto-mode settings
// version), proposals that repeat one idea collapsed into a single idea, each idea's result taken
// from its deciding proposal, and the labels the scorecards show.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::idea_scorecard {

struct IdeaRow {
    std::int64_t id = 0;
    std::int64_t created_at = 0;
    std::string symbol;
    std::string side;
    std::string confidence;
    std::optional<std::int64_t> quality;
    std::optional<double> probability;
    std::string status;
    std::optional<std::string> decided_by;
    std::optional<std::string> prompt_version;
    std::optional<std::string> model;
    std::string outcome;  // empty without a proposal_outcomes row
    double r = 0;
    std::optional<double> mfe_r;
    std::optional<double> mae_r;
    std::optional<std::int64_t> account_id;
    std::optional<std::int64_t> repeat_of;
    std::optional<std::string> regime;
};

struct GradedIdea {
    std::optional<double> r;
    std::optional<double> mfe_r;
    std::optional<double> mae_r;
    std::string key;
    std::string symbol;
    std::string side;
    std::string confidence;
    std::string grade;
    std::string probability_band;
    std::string session;
    std::string model;
    std::string prompt_version;
    std::string regime;
    std::string decision;
    std::int64_t id = 0;
    std::int64_t created_at = 0;
    std::uint32_t proposals = 0;
};

// Which proposals a caller reads: those made at or after a time, or those of one auto-mode
// settings version. Each is a constant condition with the one value bound to it.
enum class IdeaCondition { CreatedSince, AutoVersion };

Result<std::vector<IdeaRow>> load_idea_rows(records::SharedDb& db, IdeaCondition condition, std::int64_t value);
std::vector<GradedIdea> grade_ideas(const std::vector<IdeaRow>& rows);
std::string idea_origin_label(const std::optional<std::string>& model);

bool is_scored_outcome(std::string_view outcome);  // "win", "loss" or "timeout"
std::string quality_grade(const std::optional<std::int64_t>& quality);
std::string probability_band(const std::optional<double>& probability);
std::string session_label(std::int64_t created_at_ms);

}  // namespace corvane::idea_scorecard

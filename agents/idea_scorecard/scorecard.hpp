#pragma once
// The statistics of one group of graded ideas, and the idea scorecard: the distinct ideas of the
// last N days broken down along nine dimensions, with the confidence-inversion sentence.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/idea_scorecard/graded_ideas.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}
namespace corvane {
class JsonWriter;
}

namespace corvane::idea_scorecard {

struct ScorecardBucket {
    std::string key;
    std::uint32_t n = 0;
    std::uint32_t up = 0;
    std::uint32_t down = 0;
    std::optional<double> avg_r;
    std::optional<double> avg_mfe_r;
    std::optional<double> avg_mae_r;
    bool small_sample = true;
    std::optional<double> sd_r;
    std::optional<double> low_r;
    std::optional<double> high_r;
};

ScorecardBucket scorecard_bucket(std::string_view key, const std::vector<const GradedIdea*>& ideas);
void write_bucket(JsonWriter& w, const ScorecardBucket& b);

struct ScorecardDimension {
    std::string id;
    std::string title;
    std::vector<ScorecardBucket> buckets;
};

struct IdeaScorecard {
    std::uint32_t days = 0;
    std::uint32_t proposals = 0;
    std::uint32_t ideas = 0;
    std::uint32_t scored = 0;
    std::uint32_t running = 0;
    ScorecardBucket overall;
    std::vector<ScorecardDimension> dimensions;
    std::optional<std::string> inversion;
    std::uint32_t min_sample = 0;
    std::uint32_t small_sample = 20;
    bool refit_ready = false;
    std::uint32_t refit_min = 200;
};

// From graded ideas already read (the scorecard without its query).
IdeaScorecard idea_scorecard_from(const std::vector<GradedIdea>& ideas, std::uint32_t proposals, std::uint32_t days,
                                  std::uint32_t min_sample);
Result<IdeaScorecard> build_idea_scorecard(records::SharedDb& db, std::uint32_t days, std::uint32_t min_sample,
                                           std::int64_t now_ms);
std::string idea_scorecard_json(const IdeaScorecard& s);

}  // namespace corvane::idea_scorecard

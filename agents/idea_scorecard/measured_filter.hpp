#pragma once
// Auto mode's measured confidence step and filter, on the idea scorecard: whether a proposal is
// judged by the measured record, the confidence words whose mean R is significantly above the
// trader's floor (Holm's step-down over the candidates), and a new proposal in the scorecard's labels.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/idea_scorecard/scorecard.hpp"

namespace corvane::desk {
struct Proposal;
}
namespace corvane::settings {
struct DeskSettings;
}

namespace corvane::idea_scorecard {

struct IdeaFeature {
    std::string id;
    std::string value;
    bool operator==(const IdeaFeature&) const = default;
};

bool measured_filter_applies(const desk::Proposal& p, const settings::DeskSettings& s);
std::optional<ScorecardBucket> find_confidence_bucket(const std::vector<ScorecardDimension>& dimensions,
                                                      std::string_view word);
std::vector<std::string> measured_confidence_labels(const std::vector<ScorecardDimension>& dimensions,
                                                    std::uint32_t min_sample, double floor_r);
bool label_listed(std::string_view word, const std::vector<std::string>& words);
int confidence_rank(std::string_view word);
std::vector<IdeaFeature> proposal_idea_features(const desk::Proposal& p);

}  // namespace corvane::idea_scorecard

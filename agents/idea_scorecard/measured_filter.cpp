#include "agents/idea_scorecard/measured_filter.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include "agents/desk/proposal.hpp"
#include "agents/stats/student_t.hpp"
#include "core/settings/sections.hpp"
#include "core/text/text.hpp"

namespace corvane::idea_scorecard {

namespace {

const ScorecardDimension* confidence_dimension(const std::vector<ScorecardDimension>& dimensions) {
    for (const auto& d : dimensions)
        if (d.id == "confidence") return &d;
    return nullptr;
}

}  // namespace

bool measured_filter_applies(const desk::Proposal& p, const settings::DeskSettings& s) {
    if (!s.auto_measured_filter || p.kind != "open") return false;
    if (p.model && std::string_view(*p.model).ends_with("(code)")) return false;
    return s.auto_confidence_basis == "measured" || (s.auto_confidence_basis == "quality" && s.auto_min_quality != 0);
}

std::optional<ScorecardBucket> find_confidence_bucket(const std::vector<ScorecardDimension>& dimensions,
                                                      std::string_view word) {
    const ScorecardDimension* d = confidence_dimension(dimensions);
    if (!d) return std::nullopt;
    for (const auto& b : d->buckets)
        if (b.key == word) return b;
    return std::nullopt;
}

int confidence_rank(std::string_view word) { return word == "high" ? 2 : word == "medium" ? 1 : 0; }

bool label_listed(std::string_view word, const std::vector<std::string>& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

std::vector<std::string> measured_confidence_labels(const std::vector<ScorecardDimension>& dimensions,
                                                    std::uint32_t min_sample, double floor_r) {
    const ScorecardDimension* d = confidence_dimension(dimensions);
    if (!d) return {};
    struct Candidate {
        const ScorecardBucket* bucket;
        double p;
        bool passed = false;
    };
    std::vector<Candidate> candidates;
    const std::uint32_t need = std::max<std::uint32_t>(min_sample, 2);
    for (const auto& b : d->buckets) {
        if (b.key != "low" && b.key != "medium" && b.key != "high") continue;
        if (b.n < need || !b.avg_r) continue;
        double p = 1;
        if (b.sd_r && b.n > 1) {
            if (*b.sd_r <= 0) {
                p = floor_r < *b.avg_r ? 0 : 1;
            } else {
                const double t = (*b.avg_r - floor_r) / (*b.sd_r / std::sqrt(static_cast<double>(b.n)));
                p = 1 - stats::student_t_cdf(t, static_cast<double>(b.n - 1));
            }
        }
        candidates.push_back({&b, p});
    }
    std::vector<Candidate*> order;
    for (auto& c : candidates) order.push_back(&c);
    std::stable_sort(order.begin(), order.end(),
                     [](const Candidate* a, const Candidate* b) { return std::strong_order(a->p, b->p) < 0; });
    const std::size_t m = order.size();
    for (std::size_t k = 0; k < m; ++k) {
        if (!(order[k]->p <= 0.05 / static_cast<double>(m - k))) break;
        order[k]->passed = true;
    }
    std::vector<std::string> out;
    for (const auto& c : candidates)
        if (c.passed) out.push_back(c.bucket->key);
    return out;
}

std::vector<IdeaFeature> proposal_idea_features(const desk::Proposal& p) {
    return {
        {"confidence", p.confidence},
        {"quality", quality_grade(p.quality)},
        {"probability", probability_band(p.probability)},
        {"symbol", text::to_upper_unicode(text::trim(p.symbol))},
        {"session", session_label(p.created_at)},
        {"prompt", p.prompt_version && !p.prompt_version->empty() ? *p.prompt_version : std::string("before 2026-11-08")},
    };
}

}  // namespace corvane::idea_scorecard

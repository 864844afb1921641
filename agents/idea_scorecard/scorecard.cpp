#include "agents/idea_scorecard/scorecard.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "agents/scorecard/texts.hpp"
#include "agents/stats/student_t.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"

namespace corvane::idea_scorecard {

namespace {

struct DimensionDef {
    std::string_view id;
    std::string_view title;
    const std::string GradedIdea::*value;
    std::vector<std::string_view> order;
};

const std::array<DimensionDef, 9>& dimension_defs() {
    static const std::array<DimensionDef, 9> defs = {{
        {"confidence", "Lead's confidence", &GradedIdea::confidence, {"high", "medium", "low"}},
        {"quality", "The app's quality grade", &GradedIdea::grade,
         {"A (75+)", "B (60-74)", "C (45-59)", "D (under 45)", "Not graded"}},
        {"probability", "The probability Lead stated", &GradedIdea::probability_band,
         {"80% and up", "60-80%", "40-60%", "under 40%", "Not stated"}},
        {"symbol", "Symbol", &GradedIdea::symbol, {}},
        {"session", "Session (UTC)", &GradedIdea::session,
         {"Asia", "London", "London + New York", "New York", "Between sessions"}},
        {"model", "AI model", &GradedIdea::model, {}},
        {"prompt", "Lead's instructions (prompt version)", &GradedIdea::prompt_version, {}},
        {"regime", "Market regime (daily)", &GradedIdea::regime,
         {"trending", "mixed", "quiet", "ranging", "volatile", "Not recorded"}},
        {"decision", "What became of it", &GradedIdea::decision,
         {"Taken by auto mode", "Taken by you", "Turned down", "Failed", "Expired (nobody decided)", "Open"}},
    }};
    return defs;
}

std::optional<double> mean_of(const std::vector<double>& v) {
    if (v.empty()) return std::nullopt;
    double s = 0;
    for (double x : v) s += x;
    return s / static_cast<double>(v.size());
}

std::optional<double> rounded(const std::optional<double>& v) {
    if (!v) return std::nullopt;
    return text::round_dp(*v, 2);
}

}  // namespace

ScorecardBucket scorecard_bucket(std::string_view key, const std::vector<const GradedIdea*>& ideas) {
    ScorecardBucket b;
    b.key = std::string(key);
    std::vector<double> rs, mfes, maes;
    for (const GradedIdea* i : ideas) {
        if (!i->r) continue;
        rs.push_back(*i->r);
        if (i->mfe_r) mfes.push_back(*i->mfe_r);
        if (i->mae_r) maes.push_back(*i->mae_r);
    }
    b.n = static_cast<std::uint32_t>(rs.size());
    for (double r : rs) {
        b.up += r > 0;
        b.down += r < 0;
    }
    const auto mean = mean_of(rs);
    b.avg_r = rounded(mean);
    if (b.n >= 2) {
        double ss = 0;
        for (double r : rs) ss += (r - *mean) * (r - *mean);
        const double sd = std::sqrt(ss / static_cast<double>(b.n - 1));
        b.sd_r = text::round_dp(sd, 2);
        if (std::isfinite(*mean) && std::isfinite(sd)) {
            const double df = std::max<double>(b.n - 1, 1);
            const double half = sd * stats::t95(df) / std::sqrt(static_cast<double>(b.n));
            b.low_r = text::round_dp(*mean - half, 2);
            b.high_r = text::round_dp(*mean + half, 2);
        }
    }
    b.avg_mfe_r = rounded(mean_of(mfes));
    b.avg_mae_r = rounded(mean_of(maes));
    b.small_sample = b.n < 20;
    return b;
}

void write_bucket(JsonWriter& w, const ScorecardBucket& b) {
    w.begin_object();
    w.field("key", b.key).field("n", b.n).field("up", b.up).field("down", b.down).field("avg_r", b.avg_r);
    w.field("avg_mfe_r", b.avg_mfe_r).field("avg_mae_r", b.avg_mae_r).field("small_sample", b.small_sample);
    w.field("sd_r", b.sd_r).field("low_r", b.low_r).field("high_r", b.high_r);
    w.end_object();
}

IdeaScorecard idea_scorecard_from(const std::vector<GradedIdea>& ideas, std::uint32_t proposals, std::uint32_t days,
                                  std::uint32_t min_sample) {
    IdeaScorecard s;
    s.days = days;
    s.proposals = proposals;
    s.ideas = static_cast<std::uint32_t>(ideas.size());
    for (const auto& i : ideas) s.scored += i.r.has_value();
    s.running = s.ideas - s.scored;

    std::vector<const GradedIdea*> all;
    all.reserve(ideas.size());
    for (const auto& i : ideas) all.push_back(&i);

    for (const DimensionDef& def : dimension_defs()) {
        std::map<std::string, std::vector<const GradedIdea*>> groups;
        for (const GradedIdea* i : all) groups[i->*(def.value)].push_back(i);
        ScorecardDimension dim{std::string(def.id), std::string(def.title), {}};
        for (const auto& [key, members] : groups) dim.buckets.push_back(scorecard_bucket(key, members));
        auto rank = [&](const std::string& key) {
            auto it = std::find(def.order.begin(), def.order.end(), key);
            return static_cast<std::size_t>(it - def.order.begin());
        };
        std::stable_sort(dim.buckets.begin(), dim.buckets.end(), [&](const ScorecardBucket& a, const ScorecardBucket& b) {
            const auto ra = rank(a.key), rb = rank(b.key);
            if (ra != rb) return ra < rb;
            if (a.n != b.n) return a.n > b.n;
            return a.key < b.key;
        });
        s.dimensions.push_back(std::move(dim));
    }
    s.overall = scorecard_bucket("All ideas", all);

    const std::uint32_t need = std::max<std::uint32_t>(min_sample, 1);
    std::vector<std::pair<int, const ScorecardBucket*>> eligible;
    for (const auto& b : s.dimensions.front().buckets) {
        const int rank = b.key == "high" ? 2 : b.key == "medium" ? 1 : b.key == "low" ? 0 : -1;
        if (rank >= 0 && b.n >= need && b.avg_r) eligible.emplace_back(rank, &b);
    }
    const ScorecardBucket *best_a = nullptr, *best_b = nullptr;
    double best = 0;
    for (const auto& [ra, a] : eligible)
        for (const auto& [rb, b] : eligible) {
            if (ra <= rb) continue;
            const double diff = *b->avg_r - *a->avg_r;
            if (diff > 0 && (!best_a || diff > best)) {
                best = diff;
                best_a = a;
                best_b = b;
            }
        }
    if (best_a)
        s.inversion = fmt::format(
            "Lead's \"{}\" confidence ideas averaged {}R over {} distinct ideas, while its \"{}\" ones averaged {}R over "
            "{}. So far its own confidence label has run backwards: it is not a useful filter on this record. You can "
            "base auto mode's confidence step on the app's quality grade or on the measured record instead (Lead "
            "settings \u2192 Auto mode \u2192 measured filter). Small samples can mislead, and a past record says "
            "nothing certain about the next idea.",
            best_a->key, scorecard::signed_fixed(*best_a->avg_r, 2), best_a->n, best_b->key,
            scorecard::signed_fixed(*best_b->avg_r, 2), best_b->n);
    s.min_sample = min_sample;
    s.refit_ready = s.scored >= 200;
    return s;
}

Result<IdeaScorecard> build_idea_scorecard(records::SharedDb& db, std::uint32_t days, std::uint32_t min_sample,
                                           std::int64_t now_ms) {
    const std::int64_t start = now_ms - static_cast<std::int64_t>(days) * 86'400'000;
    CORVANE_TRY(rows, load_idea_rows(db, IdeaCondition::CreatedSince, start));
    const auto ideas = grade_ideas(*rows);
    return idea_scorecard_from(ideas, static_cast<std::uint32_t>(rows->size()), days, min_sample);
}

std::string idea_scorecard_json(const IdeaScorecard& s) {
    JsonWriter w;
    w.begin_object();
    w.field("days", s.days).field("proposals", s.proposals).field("ideas", s.ideas).field("scored", s.scored);
    w.field("running", s.running);
    w.key("overall");
    write_bucket(w, s.overall);
    w.key("dimensions").begin_array();
    for (const auto& d : s.dimensions) {
        w.begin_object();
        w.field("id", d.id).field("title", d.title);
        w.key("buckets").begin_array();
        for (const auto& b : d.buckets) write_bucket(w, b);
        w.end_array();
        w.end_object();
    }
    w.end_array();
    w.field("inversion", s.inversion).field("min_sample", s.min_sample).field("small_sample", s.small_sample);
    w.field("refit_ready", s.refit_ready).field("refit_min", s.refit_min);
    w.end_object();
    return w.str();
}

}  // namespace corvane::idea_scorecard

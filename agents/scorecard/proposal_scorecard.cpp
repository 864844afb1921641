#include "agents/scorecard/proposal_scorecard.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "agents/idea_scorecard/graded_ideas.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/scorecard/texts.hpp"
#include "agents/stats/student_t.hpp"
#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

namespace corvane::scorecard {

namespace {

using text::round_dp;

bool scored_outcome(const std::string& o) { return o == "win" || o == "loss" || o == "timeout"; }
bool is_hit(const ScoredProposal& p) { return p.outcome == "win" || (p.outcome == "timeout" && p.tp_points <= 0 && p.r > 0); }

std::vector<PaperGroup> grouping(const std::vector<const ScoredProposal*>& rows, std::span<const std::string_view> order,
                                 std::string (*key_of)(const ScoredProposal&)) {
    std::map<std::string, PaperGroup> groups;
    for (const ScoredProposal* p : rows) {
        std::string key = key_of(*p);
        auto& g = groups[key];
        g.key = std::move(key);
        add_to_paper_group(g, p->outcome, p->r);
    }
    std::vector<PaperGroup> out;
    for (auto& [k, g] : groups) {
        finish_paper_group(g);
        out.push_back(std::move(g));
    }
    auto rank = [&](const std::string& key) {
        auto it = std::find(order.begin(), order.end(), key);
        return static_cast<std::size_t>(it - order.begin());
    };
    std::stable_sort(out.begin(), out.end(), [&](const PaperGroup& a, const PaperGroup& b) {
        const auto ra = rank(a.key), rb = rank(b.key);
        if (ra != rb) return ra < rb;
        if (a.n != b.n) return a.n > b.n;
        return a.key < b.key;
    });
    return out;
}

constexpr std::string_view kConfidence[] = {"high", "medium", "low"};
constexpr std::string_view kQuality[] = {"A (75+)", "B (60-74)", "C (45-59)", "D (under 45)", "Not graded"};
constexpr std::string_view kDecision[] = {"Taken by you", "Taken by auto mode", "Turned down", "Expired (nobody decided)",
                                          "Other (failed or open)"};
constexpr std::string_view kRule[] = {"Signal fired", "No measured signal", "Not checked"};
constexpr std::string_view kMaker[] = {"The lead", "Trend desk"};

}  // namespace

Result<std::vector<ScoredProposal>> load_scored_proposals(records::SharedDb& db, std::int64_t since_ms) {
    auto g = db.lock();
    CORVANE_TRY(lent, g->lease("SELECT p.id, p.created_at, p.symbol, p.side, p.confidence, p.quality, p.status, "
                               "p.decided_by, p.sl_points, p.tp_points, COALESCE(o.outcome, ''), COALESCE(o.r, 0), "
                               "p.probability, p.rule_fired, p.prompt_version, p.model, p.account_id, p.repeat_of "
                               "FROM proposals p LEFT JOIN proposal_outcomes o ON o.proposal_id = p.id "
                               "WHERE p.kind = 'open' AND p.created_at >= ?1 AND p.side IN ('BUY', 'SELL')"));
    sql::Stmt& st = lent->stmt();
    st.bind(1, since_ms);
    std::vector<ScoredProposal> rows;
    for (;;) {
        CORVANE_TRY(more, st.step());
        if (!*more) break;
        ScoredProposal p;
        CORVANE_TRY_ASSIGN(p.id, records::row_get_i64(st, 0));
        CORVANE_TRY_ASSIGN(p.created_at, records::row_get_i64(st, 1));
        CORVANE_TRY_ASSIGN(p.symbol, records::row_get_string(st, 2));
        CORVANE_TRY_ASSIGN(p.side, records::row_get_string(st, 3));
        CORVANE_TRY_ASSIGN(p.confidence, records::row_get_string(st, 4));
        CORVANE_TRY_ASSIGN(p.quality, records::row_get_opt_i64(st, 5));
        CORVANE_TRY_ASSIGN(p.status, records::row_get_string(st, 6));
        CORVANE_TRY_ASSIGN(p.decided_by, records::row_get_opt_string(st, 7));
        CORVANE_TRY_ASSIGN(p.sl_points, records::row_get_i64(st, 8));
        CORVANE_TRY_ASSIGN(p.tp_points, records::row_get_i64(st, 9));
        CORVANE_TRY_ASSIGN(p.outcome, records::row_get_string(st, 10));
        CORVANE_TRY_ASSIGN(p.r, records::row_get_f64(st, 11));
        CORVANE_TRY_ASSIGN(p.probability, records::row_get_opt_f64(st, 12));
        CORVANE_TRY(fired, records::row_get_opt_i64(st, 13));
        if (*fired) p.rule_fired = **fired != 0;
        CORVANE_TRY_ASSIGN(p.prompt_version, records::row_get_opt_string(st, 14));
        CORVANE_TRY_ASSIGN(p.model, records::row_get_opt_string(st, 15));
        CORVANE_TRY_ASSIGN(p.account_id, records::row_get_opt_i64(st, 16));
        CORVANE_TRY_ASSIGN(p.repeat_of, records::row_get_opt_i64(st, 17));
        rows.push_back(std::move(p));
    }
    return rows;
}

ProposalScorecard build_proposal_scorecard(const std::vector<ScoredProposal>& rows, std::uint32_t days) {
    ProposalScorecard s;
    s.days = days;
    s.proposals = static_cast<std::uint32_t>(rows.size());
    std::vector<const ScoredProposal*> scored;
    for (const auto& p : rows) {
        if (p.outcome.empty()) ++s.running;
        else if (p.outcome == "nodata") ++s.no_data;
        if (scored_outcome(p.outcome)) scored.push_back(&p);
    }
    s.scored = static_cast<std::uint32_t>(scored.size());
    s.overall.key = "All";
    std::uint32_t profitable = 0;
    for (const ScoredProposal* p : scored) {
        add_to_paper_group(s.overall, p->outcome, p->r);
        profitable += p->r > 0;
    }
    finish_paper_group(s.overall);
    if (s.scored > 0) s.profitable_pct = round_dp(100.0 * profitable / s.scored, 1);

    // Distinct ideas: each represented by its deciding proposal.
    std::vector<idea_scorecard::IdeaRow> idea_rows;
    std::map<std::int64_t, const ScoredProposal*> by_id;
    for (const ScoredProposal* p : scored) {
        idea_scorecard::IdeaRow r;
        r.id = p->id;
        r.created_at = p->created_at;
        r.symbol = p->symbol;
        r.side = p->side;
        r.confidence = p->confidence;
        r.quality = p->quality;
        r.probability = p->probability;
        r.status = p->status;
        r.decided_by = p->decided_by;
        r.prompt_version = p->prompt_version;
        r.model = p->model;
        r.outcome = p->outcome;
        r.r = p->r;
        r.account_id = p->account_id;
        r.repeat_of = p->repeat_of;
        idea_rows.push_back(std::move(r));
        by_id.emplace(p->id, p);
    }
    std::vector<const ScoredProposal*> ideas;
    for (const auto& gi : idea_scorecard::grade_ideas(idea_rows))
        if (gi.r) ideas.push_back(by_id.at(gi.id));
    s.ideas_scored = static_cast<std::uint32_t>(ideas.size());
    const std::size_t n = ideas.size();
    double mean = 0;
    for (const ScoredProposal* p : ideas) mean += p->r;
    if (n > 0) mean /= static_cast<double>(n);
    if (n >= 2) {
        double ss = 0;
        for (const ScoredProposal* p : ideas) ss += (p->r - mean) * (p->r - mean);
        const double variance = ss / static_cast<double>(n - 1);
        s.t_stat = variance > 0 ? round_dp(mean / (std::sqrt(variance) / std::sqrt(static_cast<double>(n))), 2) : 0.0;
        s.t_critical = round_dp(stats::t95(static_cast<double>(n - 1)), 2);
    }

    std::uint32_t bracket_wins = 0;
    double sum_p = 0, sum_pq = 0;
    for (const ScoredProposal* p : ideas) {
        if (p->tp_points < 1 || p->outcome == "timeout") continue;
        ++s.bracket_n;
        bracket_wins += p->outcome == "win";
        const double chance = static_cast<double>(p->sl_points) / static_cast<double>(p->sl_points + p->tp_points);
        sum_p += chance;
        sum_pq += chance * (1 - chance);
    }
    if (s.bracket_n > 0) {
        s.bracket_win_pct = round_dp(100.0 * bracket_wins / s.bracket_n, 1);
        s.chance_win_pct = round_dp(100.0 * sum_p / s.bracket_n, 1);
        if (sum_pq > 0) s.chance_z = round_dp((bracket_wins - sum_p) / std::sqrt(sum_pq), 2);
    }

    const std::string label = s.ideas_scored == s.scored ? fmt::format("{} ideas", s.ideas_scored)
                                                         : fmt::format("{} distinct ideas ({} proposals)", s.ideas_scored,
                                                                       s.scored);
    const std::string avg = signed_fixed(round_dp(mean, 2), 2);
    if (s.ideas_scored < 20) {
        s.verdict = "too_early";
        s.verdict_text = fmt::format(
            "{} distinct idea(s) scored so far ({} proposals; a repeat counts once). At least {} are needed before the "
            "record says anything: until then, treat the lead's ideas as unproven.",
            s.ideas_scored, s.scored, 20);
    } else if (*s.t_stat >= *s.t_critical) {
        s.verdict = "edge";
        s.verdict_text = fmt::format(
            "Over {} the lead averaged {}R per idea, better than luck would explain. Past results don't guarantee future "
            "ones.",
            label, avg);
    } else if (*s.t_stat <= -*s.t_critical) {
        s.verdict = "negative";
        s.verdict_text = fmt::format(
            "Over {} the lead averaged {}R per idea: worse than random entries. Keep auto mode off and question its ideas.",
            label, avg);
    } else {
        s.verdict = "no_edge";
        s.verdict_text = fmt::format(
            "Over {} the lead averaged {}R per idea: not clearly better or worse than random entries yet.", label, avg);
    }

    s.by_confidence = grouping(scored, kConfidence, [](const ScoredProposal& p) { return p.confidence; });
    s.by_quality = grouping(scored, kQuality, [](const ScoredProposal& p) { return idea_scorecard::quality_grade(p.quality); });
    s.by_decision = grouping(scored, kDecision, [](const ScoredProposal& p) -> std::string {
        if (p.status == "executed") return p.decided_by == "auto" ? "Taken by auto mode" : "Taken by you";
        if (p.status == "rejected") return "Turned down";
        if (p.status == "expired") return "Expired (nobody decided)";
        return "Other (failed or open)";
    });
    s.by_symbol = grouping(scored, {}, [](const ScoredProposal& p) { return p.symbol; });
    s.by_rule = grouping(scored, kRule, [](const ScoredProposal& p) -> std::string {
        if (!p.rule_fired) return "Not checked";
        return *p.rule_fired ? "Signal fired" : "No measured signal";
    });
    s.by_prompt = grouping(scored, {}, [](const ScoredProposal& p) {
        return p.prompt_version ? *p.prompt_version : std::string("before 2026-11-08");
    });
    s.by_maker = grouping(scored, kMaker, [](const ScoredProposal& p) { return idea_scorecard::idea_origin_label(p.model); });

    double b = 0, hits = 0;
    std::vector<std::pair<double, int>> stated;
    for (const ScoredProposal* p : scored)
        if (p->probability) stated.emplace_back(*p->probability, is_hit(*p) ? 1 : 0);
    s.brier_n = static_cast<std::uint32_t>(stated.size());
    if (!stated.empty()) {
        for (const auto& [p, h] : stated) {
            b += (p - h) * (p - h);
            hits += h;
        }
        const double m = hits / stated.size();
        double b0 = 0;
        for (const auto& [p, h] : stated) b0 += (m - h) * (m - h);
        b /= stated.size();
        b0 /= stated.size();
        s.brier = round_dp(b, 3);
        s.brier_base = round_dp(b0, 3);
        if (b0 > 0) s.brier_skill = round_dp(1 - b / b0, 2);
        const std::pair<const char*, std::pair<double, double>> bands[] = {
            {"under 40%", {0, 0.4}}, {"40-60%", {0.4, 0.6}}, {"60-80%", {0.6, 0.8}}, {"80% and up", {0.8, 1.01}}};
        for (const auto& [name, lim] : bands) {
            std::uint32_t count = 0, band_hits = 0;
            double sum = 0;
            for (const auto& [p, h] : stated)
                if (p >= lim.first && p < lim.second) {
                    ++count;
                    band_hits += h;
                    sum += p;
                }
            if (count > 0)
                s.calibration.push_back({name, count, round_dp(100.0 * sum / count, 1), round_dp(100.0 * band_hits / count, 1)});
        }
    }

    for (const ScoredProposal* p : scored) s.recent.push_back(*p);
    std::stable_sort(s.recent.begin(), s.recent.end(),
                     [](const ScoredProposal& a, const ScoredProposal& b) { return a.created_at > b.created_at; });
    if (s.recent.size() > 50) s.recent.resize(50);
    return s;
}

ExecutionSummary load_execution_summary(records::SharedDb& db, std::int64_t since_ms) {
    ExecutionSummary e;
    std::vector<double> slippage;
    std::map<std::string, std::vector<double>> shortfall;
    std::vector<double> all_shortfall;
    {
        auto g = db.lock();
        auto lent = g->lease("SELECT symbol, slippage_points, shortfall_points FROM proposals WHERE kind = 'open' AND "
                             "status = 'executed' AND created_at >= ?1");
        if (!lent) return e;
        sql::Stmt& st = lent->stmt();
        st.bind(1, since_ms);
        for (;;) {
            auto more = st.step();
            if (!more) return ExecutionSummary{};
            if (!*more) break;
            auto symbol = records::row_get_string(st, 0);
            auto slip = records::row_get_opt_f64(st, 1);
            auto fall = records::row_get_opt_f64(st, 2);
            if (!symbol || !slip || !fall) continue;
            ++e.n;
            if (*slip) slippage.push_back(**slip);
            if (*fall) {
                shortfall[*symbol].push_back(**fall);
                all_shortfall.push_back(**fall);
            }
        }
    }
    auto mean = [](const std::vector<double>& v) {
        double s = 0;
        for (double x : v) s += x;
        return s / static_cast<double>(v.size());
    };
    if (!slippage.empty()) e.avg_slippage_points = round_dp(mean(slippage), 1);
    if (!all_shortfall.empty()) {
        e.avg_shortfall_points = round_dp(mean(all_shortfall), 1);
        e.worst_shortfall_points = *std::max_element(all_shortfall.begin(), all_shortfall.end());
    }
    for (const auto& [symbol, v] : shortfall)
        e.by_symbol.emplace_back(symbol, static_cast<std::uint32_t>(v.size()), round_dp(mean(v), 1));
    return e;
}

std::string proposal_scorecard_json(const ProposalScorecard& s) {
    JsonWriter w;
    w.begin_object();
    w.field("days", s.days).field("proposals", s.proposals).field("scored", s.scored).field("running", s.running);
    w.field("no_data", s.no_data).key("overall");
    write_paper_group(w, s.overall);
    w.field("profitable_pct", s.profitable_pct).field("t_stat", s.t_stat).field("ideas_scored", s.ideas_scored);
    w.field("t_critical", s.t_critical).field("bracket_n", s.bracket_n).field("bracket_win_pct", s.bracket_win_pct);
    w.field("chance_win_pct", s.chance_win_pct).field("chance_z", s.chance_z).field("verdict", s.verdict);
    w.field("verdict_text", s.verdict_text);
    write_paper_groups(w, "by_confidence", s.by_confidence);
    write_paper_groups(w, "by_quality", s.by_quality);
    write_paper_groups(w, "by_decision", s.by_decision);
    write_paper_groups(w, "by_symbol", s.by_symbol);
    write_paper_groups(w, "by_rule", s.by_rule);
    write_paper_groups(w, "by_prompt", s.by_prompt);
    write_paper_groups(w, "by_maker", s.by_maker);
    w.field("brier_n", s.brier_n).field("brier", s.brier).field("brier_base", s.brier_base);
    w.field("brier_skill", s.brier_skill).key("calibration").begin_array();
    for (const auto& c : s.calibration) {
        w.begin_object();
        w.field("range", c.range).field("n", c.n).field("predicted_pct", c.predicted_pct).field("hit_pct", c.hit_pct);
        w.end_object();
    }
    w.end_array();
    const ExecutionSummary& e = s.execution;
    w.key("execution").begin_object();
    w.field("n", e.n).field("avg_slippage_points", e.avg_slippage_points);
    w.field("avg_shortfall_points", e.avg_shortfall_points).field("worst_shortfall_points", e.worst_shortfall_points);
    w.key("by_symbol").begin_array();
    for (const auto& [symbol, count, avg] : e.by_symbol) {
        w.begin_array();
        w.value(symbol).value(count).value(avg);
        w.end_array();
    }
    w.end_array();
    w.end_object();
    w.key("recent").begin_array();
    for (const auto& p : s.recent) {
        w.begin_object();
        w.field("id", p.id).field("created_at", p.created_at).field("symbol", p.symbol).field("side", p.side);
        w.field("confidence", p.confidence).field("quality", p.quality).field("status", p.status);
        w.field("decided_by", p.decided_by).field("sl_points", p.sl_points).field("tp_points", p.tp_points);
        w.field("outcome", p.outcome).field("r", p.r).field("probability", p.probability);
        w.field("rule_fired", p.rule_fired).field("prompt_version", p.prompt_version).field("model", p.model);
        w.field("account_id", p.account_id).field("repeat_of", p.repeat_of);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return w.str();
}

}  // namespace corvane::scorecard

#include "agents/scorecard/track_records.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "agents/idea_scorecard/graded_ideas.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/scorecard/proposal_scorecard.hpp"
#include "agents/scorecard/texts.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

namespace corvane::scorecard {

namespace {

struct BriefDay {
    std::string day;
    Json technicals;
    Json brief;
};

Json parse_or_null(const std::optional<std::string>& text) {
    if (!text) return Json();
    auto v = parse_json(*text);
    return v ? std::move(*v) : Json();
}

Result<std::vector<BriefDay>> brief_days(records::SharedDb& db, std::int64_t since_ms) {
    std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>> by_day;
    {
        auto g = db.lock();
        CORVANE_TRY(lent, g->lease("SELECT day, technicals, brief FROM briefs WHERE status = 'ok' AND created_at >= ?1 "
                                   "ORDER BY created_at"));
        sql::Stmt& st = lent->stmt();
        st.bind(1, since_ms);
        for (;;) {
            CORVANE_TRY(more, st.step());
            if (!*more) break;
            CORVANE_TRY(day, records::row_get_string(st, 0));
            CORVANE_TRY(technicals, records::row_get_opt_string(st, 1));
            CORVANE_TRY(brief, records::row_get_opt_string(st, 2));
            by_day[std::move(*day)] = {std::move(*technicals), std::move(*brief)};
        }
    }
    std::vector<BriefDay> days;
    for (auto& [day, cols] : by_day) days.push_back({day, parse_or_null(cols.first), parse_or_null(cols.second)});
    return days;
}

std::string text_or(const Json& obj, std::string_view key, std::string_view fallback) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_string()) return it->get<std::string>();
    return std::string(fallback);
}

std::optional<double> number_at(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return std::nullopt;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

const Json* symbol_entry(const Json& technicals, std::string_view symbol) {
    if (!technicals.is_array()) return nullptr;
    for (const auto& e : technicals) {
        if (!e.is_object()) continue;
        auto s = e.find("symbol");
        if (s != e.end() && s->is_string() && text::iequals_ascii(s->get_ref<const std::string&>(), symbol)) return &e;
    }
    return nullptr;
}

const Json* symbols_of(const Json& brief) {
    if (!brief.is_object()) return nullptr;
    auto it = brief.find("symbols");
    if (it == brief.end() || !it->is_array()) return nullptr;
    return &*it;
}

void write_tally(JsonWriter& w, const CallTally& t) {
    w.begin_object();
    w.field("calls", t.calls).field("hits", t.hits).field("avg_move_pct", t.avg_move_pct);
    w.end_object();
}

void write_tallies(JsonWriter& w, std::string_view key, const TallyMap& m) {
    w.key(key).begin_object();
    for (const auto& [k, t] : m) {
        w.key(k);
        write_tally(w, t);
    }
    w.end_object();
}

}  // namespace

void add_call(CallTally& t, double move_pct, bool hit) {
    t.avg_move_pct = (std::fabs(move_pct) + t.avg_move_pct * t.calls) / (t.calls + 1);
    t.calls += 1;
    t.hits += hit ? 1 : 0;
}

std::optional<double> d1_close_of(const Json& technicals, std::string_view symbol) {
    const Json* e = symbol_entry(technicals, symbol);
    if (!e) return std::nullopt;
    auto tfs = e->find("timeframes");
    if (tfs == e->end() || !tfs->is_array()) return std::nullopt;
    for (const auto& tf : *tfs) {
        if (!tf.is_object()) continue;
        auto name = tf.find("timeframe");
        if (name != tf.end() && name->is_string() && name->get_ref<const std::string&>() == "D1")
            return number_at(tf, "close");
    }
    return std::nullopt;
}

Result<BriefBiasRecord> brief_bias_record(records::SharedDb& db, std::int64_t since_ms) {
    CORVANE_TRY(days, brief_days(db, since_ms));
    BriefBiasRecord rec;
    for (std::size_t i = 0; i + 1 < days->size(); ++i) {
        const BriefDay& a = (*days)[i];
        const BriefDay& b = (*days)[i + 1];
        const Json* symbols = symbols_of(a.brief);
        if (!symbols) continue;
        for (const auto& e : *symbols) {
            if (!e.is_object()) continue;
            const std::string symbol = text_or(e, "symbol", "");
            const std::string bias = text_or(e, "bias", "");
            const int sign = bias == "bullish" ? 1 : bias == "bearish" ? -1 : 0;
            if (sign == 0) continue;
            const auto c0 = d1_close_of(a.technicals, symbol);
            const auto c1 = d1_close_of(b.technicals, symbol);
            if (!c0 || !c1 || !(*c0 > 0)) continue;
            const double move = (*c1 - *c0) / *c0 * 100.0;
            const bool hit = sign * move > 0;
            add_call(rec.by_symbol[symbol], move, hit);
            add_call(rec.by_confidence[text_or(e, "confidence", "low")], move, hit);
            add_call(rec.overall, move, hit);
        }
    }
    return rec;
}

Result<BriefIdeasRecord> brief_ideas_record(records::SharedDb& db, std::int64_t since_ms) {
    CORVANE_TRY(days, brief_days(db, since_ms));
    BriefIdeasRecord rec;
    double prob_sum = 0;
    for (std::size_t i = 0; i < days->size(); ++i) {
        const Json* symbols = symbols_of((*days)[i].brief);
        if (!symbols) continue;
        for (const auto& e : *symbols) {
            if (!e.is_object()) continue;
            auto ti = e.find("trade_idea");
            const Json idea = ti != e.end() ? *ti : Json();
            const std::string direction = idea.is_object() ? text_or(idea, "direction", "none") : "none";
            if (direction == "none") continue;
            const double stop = number_at(idea, "stop").value_or(0);
            const double target = number_at(idea, "target").value_or(0);
            const double prob = number_at(idea, "probability").value_or(0);
            if (!(stop > 0 && target > 0)) continue;
            const std::string symbol = text_or(e, "symbol", "");
            rec.ideas += 1;
            std::optional<bool> won;
            for (std::size_t j = i + 1; j <= i + 5 && j < days->size() && !won; ++j) {
                const Json* t = symbol_entry((*days)[j].technicals, symbol);
                if (!t) continue;
                auto pd = t->find("prev_day");
                if (pd == t->end()) continue;
                const auto high = number_at(*pd, "high");
                const auto low = number_at(*pd, "low");
                if (!high || !low) continue;
                if (direction == "long") {
                    if (*low <= stop) won = false;
                    else if (*high >= target) won = true;
                } else {
                    if (*high >= stop) won = false;
                    else if (*low <= target) won = true;
                }
            }
            if (!won) {
                rec.open += 1;
                continue;
            }
            (*won ? rec.wins : rec.losses) += 1;
            prob_sum += prob;
            const char* bucket = prob < 50 ? "<50%" : prob < 60 ? "50-59%" : "60%+";
            add_call(rec.by_bucket[bucket], 0, *won);
        }
    }
    const std::uint32_t decided = rec.wins + rec.losses;
    if (decided > 0) {
        rec.stated_prob_pct = text::round_dp(prob_sum / decided, 1);
        rec.actual_win_pct = text::round_dp(100.0 * rec.wins / decided, 1);
    }
    return rec;
}

namespace {

std::string tally_line(std::string_view key, const CallTally& t) {
    if (t.calls == 0) return fmt::format("  {}: no data", key);
    return fmt::format("  {}: {}/{} correct ({}%), avg move {}%", key, t.hits, t.calls,
                       fixed(100.0 * t.hits / t.calls, 0), fixed(t.avg_move_pct, 2));
}

void scorecard_lines(records::SharedDb& db, std::int64_t since_ms, std::int64_t now_ms, std::vector<std::string>& out) {
    std::int64_t days = (now_ms - since_ms) / 86'400'000;
    days = std::clamp<std::int64_t>(days, 1, 3650);
    auto rows = load_scored_proposals(db, now_ms - days * 86'400'000);
    if (!rows) return;
    std::vector<ScoredProposal> lead;
    for (auto& p : *rows)
        if (idea_scorecard::idea_origin_label(p.model) == "The lead") lead.push_back(std::move(p));
    const ProposalScorecard s = build_proposal_scorecard(lead, static_cast<std::uint32_t>(days));
    if (s.scored == 0) return;
    out.push_back(fmt::format(
        "Lead proposal scorecard (your own ideas only, not the trend desk's or the trader's rules'; {} days, replayed "
        "on M15 bars, stop first when a bar touches both): {} scored, {} won, {} lost, {} timed out; average {}R; {}",
        days, s.scored, s.overall.wins, s.overall.losses, s.overall.timeouts, signed_fixed(s.overall.avg_r.value_or(0), 2),
        s.verdict_text));
    for (const auto& g : s.by_confidence)
        out.push_back(fmt::format("  {} confidence: {} scored, avg {}R", one_line(g.key), g.n,
                                  signed_fixed(g.avg_r.value_or(0), 2)));
    if (s.bracket_win_pct && s.chance_win_pct)
        out.push_back(fmt::format("  With a target: won {}% vs {}% for random entries with the same stop and target",
                                  fixed(*s.bracket_win_pct, 0), fixed(*s.chance_win_pct, 0)));
    if (s.brier && s.brier_base && s.brier_n >= 10) {
        std::string skill = "no skill measurable";
        if (s.brier_skill)
            skill = *s.brier_skill > 0 ? fmt::format("skill {}%", signed_fixed(100.0 * *s.brier_skill, 0))
                                       : fmt::format("skill {}%: worse than the base rate",
                                                     signed_fixed(100.0 * *s.brier_skill, 0));
        std::vector<std::string> bands;
        for (const auto& c : s.calibration)
            bands.push_back(fmt::format("said {} \u2192 came off {}% of {}", c.range, fixed(c.hit_pct, 0), c.n));
        out.push_back(fmt::format(
            "  Calibration of your stated probabilities over {} ideas: Brier {} vs {} for always saying the base rate "
            "({}); {}",
            s.brier_n, fixed(*s.brier, 3), fixed(*s.brier_base, 3), skill, text::strings_join(bands, ", ")));
    } else if (s.brier_n >= 3) {
        double n = 0, predicted = 0, hit = 0;
        for (const auto& c : s.calibration) {
            n += c.n;
            predicted += c.predicted_pct * c.n;
            hit += c.hit_pct * c.n;
        }
        const double div = n < 1 ? 1 : n;
        out.push_back(fmt::format(
            "  Your stated probabilities so far ({} ideas): {}% on average; {}% came off. The trader is shown a "
            "record-adjusted figure next to yours: state probabilities the record can support.",
            s.brier_n, fixed(predicted / div, 0), fixed(hit / div, 0)));
    }
}

}  // namespace

std::string track_record_text(records::SharedDb& db, std::int64_t since_ms, std::int64_t now_ms) {
    std::vector<std::string> lines;
    lines.push_back("News direction calls vs. price:");
    if (auto news = backtest::news_call_track_record(db, since_ms)) {
        for (const auto& [k, t] : news->by_horizon) lines.push_back(tally_line(k, t));
        for (const auto& [k, t] : news->by_importance) lines.push_back(tally_line(k, t));
    }
    lines.push_back("Morning brief bias vs. next day's close:");
    if (auto bias = brief_bias_record(db, since_ms)) {
        lines.push_back(tally_line("overall", bias->overall));
        for (const auto& [k, t] : bias->by_symbol) lines.push_back(tally_line(one_line(k), t));
        for (const auto& [k, t] : bias->by_confidence) lines.push_back(tally_line(fmt::format("{} confidence", one_line(k)), t));
    }
    if (auto ideas = brief_ideas_record(db, since_ms); ideas && ideas->wins + ideas->losses > 0)
        lines.push_back(fmt::format("Brief trade ideas: {} won, {} lost, {} unresolved; stated probability {}% vs actual {}%",
                                    ideas->wins, ideas->losses, ideas->open, fixed(ideas->stated_prob_pct, 0),
                                    fixed(ideas->actual_win_pct, 0)));
    scorecard_lines(db, since_ms, now_ms, lines);
    return text::strings_join(lines, "\n");
}

std::string track_records_json(const backtest::NewsTrackRecord& news, const BriefBiasRecord& bias,
                               const BriefIdeasRecord& ideas) {
    JsonWriter w;
    w.begin_object();
    w.key("news").begin_object();
    write_tallies(w, "by_horizon", news.by_horizon);
    write_tallies(w, "by_importance", news.by_importance);
    write_tallies(w, "by_source", news.by_source);
    w.end_object();
    w.key("briefs").begin_object();
    write_tallies(w, "by_symbol", bias.by_symbol);
    write_tallies(w, "by_confidence", bias.by_confidence);
    w.key("overall");
    write_tally(w, bias.overall);
    w.end_object();
    w.key("ideas").begin_object();
    w.field("ideas", ideas.ideas).field("wins", ideas.wins).field("losses", ideas.losses).field("open", ideas.open);
    w.field("stated_prob_pct", ideas.stated_prob_pct).field("actual_win_pct", ideas.actual_win_pct);
    write_tallies(w, "by_bucket", ideas.by_bucket);
    w.end_object();
    w.end_object();
    return w.str();
}

}  // namespace corvane::scorecard

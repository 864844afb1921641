#include "agents/idea_scorecard/graded_ideas.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

namespace corvane::idea_scorecard {

namespace {

#define CORVANE_IDEA_SELECT                                                                                           \
    "SELECT p.id, p.created_at, p.symbol, p.side, p.confidence, p.quality, p.probability, p.status, p.decided_by, " \
    "p.prompt_version, p.model, COALESCE(o.outcome, ''), COALESCE(o.r, 0), o.mfe_r, o.mae_r, p.account_id, "        \
    "p.repeat_of, p.regime FROM proposals p LEFT JOIN proposal_outcomes o ON o.proposal_id = p.id "                 \
    "WHERE p.kind = 'open' AND "
#define CORVANE_IDEA_TAIL " AND p.side IN ('BUY', 'SELL') AND (p.model IS NULL OR p.model NOT LIKE '%(code)')"

constexpr std::string_view kSinceSql = CORVANE_IDEA_SELECT "(p.created_at >= ?1)" CORVANE_IDEA_TAIL;
constexpr std::string_view kVersionSql = CORVANE_IDEA_SELECT "(p.desk_auto_version = ?1)" CORVANE_IDEA_TAIL;

#undef CORVANE_IDEA_SELECT
#undef CORVANE_IDEA_TAIL

std::string upper_trim(std::string_view s) { return text::to_upper_unicode(text::trim(s)); }

Result<IdeaRow> read_idea_row(const sql::Stmt& st) {
    IdeaRow r;
    CORVANE_TRY_ASSIGN(r.id, records::row_get_i64(st, 0));
    CORVANE_TRY_ASSIGN(r.created_at, records::row_get_i64(st, 1));
    CORVANE_TRY_ASSIGN(r.symbol, records::row_get_string(st, 2));
    CORVANE_TRY_ASSIGN(r.side, records::row_get_string(st, 3));
    CORVANE_TRY_ASSIGN(r.confidence, records::row_get_string(st, 4));
    CORVANE_TRY_ASSIGN(r.quality, records::row_get_opt_i64(st, 5));
    CORVANE_TRY_ASSIGN(r.probability, records::row_get_opt_f64(st, 6));
    CORVANE_TRY_ASSIGN(r.status, records::row_get_string(st, 7));
    CORVANE_TRY_ASSIGN(r.decided_by, records::row_get_opt_string(st, 8));
    CORVANE_TRY_ASSIGN(r.prompt_version, records::row_get_opt_string(st, 9));
    CORVANE_TRY_ASSIGN(r.model, records::row_get_opt_string(st, 10));
    CORVANE_TRY_ASSIGN(r.outcome, records::row_get_string(st, 11));
    CORVANE_TRY_ASSIGN(r.r, records::row_get_f64(st, 12));
    CORVANE_TRY_ASSIGN(r.mfe_r, records::row_get_opt_f64(st, 13));
    CORVANE_TRY_ASSIGN(r.mae_r, records::row_get_opt_f64(st, 14));
    CORVANE_TRY_ASSIGN(r.account_id, records::row_get_opt_i64(st, 15));
    CORVANE_TRY_ASSIGN(r.repeat_of, records::row_get_opt_i64(st, 16));
    CORVANE_TRY_ASSIGN(r.regime, records::row_get_opt_string(st, 17));
    return r;
}

std::string decision_label(const std::vector<const IdeaRow*>& rows) {
    auto any = [&](auto pred) { return std::any_of(rows.begin(), rows.end(), [&](const IdeaRow* r) { return pred(*r); }); };
    if (any([](const IdeaRow& r) { return r.status == "executed" && r.decided_by == "auto"; })) return "Taken by auto mode";
    if (any([](const IdeaRow& r) { return r.status == "executed"; })) return "Taken by you";
    if (any([](const IdeaRow& r) { return r.status == "failed"; })) return "Failed";
    if (any([](const IdeaRow& r) { return r.status == "rejected"; })) return "Turned down";
    if (any([](const IdeaRow& r) { return r.status == "expired"; })) return "Expired (nobody decided)";
    return "Open";
}

}  // namespace

bool is_scored_outcome(std::string_view o) { return o == "win" || o == "loss" || o == "timeout"; }

std::string quality_grade(const std::optional<std::int64_t>& q) {
    if (!q) return "Not graded";
    if (*q >= 75) return "A (75+)";
    if (*q >= 60) return "B (60-74)";
    if (*q >= 45) return "C (45-59)";
    return "D (under 45)";
}

std::string probability_band(const std::optional<double>& p) {
    if (!p || !std::isfinite(*p) || !(*p > 0)) return "Not stated";
    if (*p < 0.4) return "under 40%";
    if (*p < 0.6) return "40-60%";
    if (*p < 0.8) return "60-80%";
    return "80% and up";
}

std::string session_label(std::int64_t created_at_ms) {
    std::int64_t secs = created_at_ms / 1000;
    if (created_at_ms % 1000 != 0 && created_at_ms < 0) --secs;
    std::int64_t sod = secs % 86400;
    if (sod < 0) sod += 86400;
    const std::int64_t h = sod / 3600;
    if (h >= 7 && h <= 11) return "London";
    if (h >= 12 && h <= 15) return "London + New York";
    if (h >= 16 && h <= 20) return "New York";
    if (h >= 21 && h <= 22) return "Between sessions";
    return "Asia";
}

std::string idea_origin_label(const std::optional<std::string>& model) {
    if (!model) return "The lead";
    std::string_view m = *model;
    if (m.size() >= 10 && m.substr(0, 10) == "trend desk") return "Trend desk";
    if (m.size() >= 6 && m.substr(0, 6) == "rule: ") {
        while (m.starts_with("rule: ")) m.remove_prefix(6);
        while (m.ends_with("(code)")) m.remove_suffix(6);
        return fmt::format("Rule: {}", text::trim(m));
    }
    return "The lead";
}

Result<std::vector<IdeaRow>> load_idea_rows(records::SharedDb& db, IdeaCondition condition, std::int64_t value) {
    auto g = db.lock();
    CORVANE_TRY(lent, g->lease(condition == IdeaCondition::CreatedSince ? kSinceSql : kVersionSql));
    sql::Stmt& st = lent->stmt();
    st.bind(1, value);
    std::vector<IdeaRow> rows;
    for (;;) {
        CORVANE_TRY(more, st.step());
        if (!*more) break;
        CORVANE_TRY(row, read_idea_row(st));
        rows.push_back(std::move(*row));
    }
    return rows;
}

std::vector<GradedIdea> grade_ideas(const std::vector<IdeaRow>& input) {
    std::vector<const IdeaRow*> rows;
    rows.reserve(input.size());
    for (const auto& r : input) rows.push_back(&r);
    std::sort(rows.begin(), rows.end(), [](const IdeaRow* a, const IdeaRow* b) {
        return std::tie(a->created_at, a->id) < std::tie(b->created_at, b->id);
    });

    struct Group {
        std::vector<const IdeaRow*> rows;
        std::optional<std::int64_t> account;
        std::int64_t first_at = 0;
    };
    std::vector<Group> groups;
    std::map<std::tuple<std::string, std::string, std::string>, std::size_t> latest;
    for (const IdeaRow* r : rows) {
        auto key = std::make_tuple(idea_origin_label(r->model), upper_trim(r->symbol), upper_trim(r->side));
        auto it = latest.find(key);
        if (it != latest.end()) {
            Group& g = groups[it->second];
            const bool accounts_agree = !r->account_id || !g.account || *r->account_id == *g.account;
            if (!r->repeat_of && r->created_at - g.first_at <= 43'200'000 && accounts_agree) {
                if (r->account_id) g.account = r->account_id;
                g.rows.push_back(r);
                continue;
            }
        }
        groups.push_back({{r}, r->account_id, r->created_at});
        latest[std::move(key)] = groups.size() - 1;
    }

    std::vector<GradedIdea> out;
    out.reserve(groups.size());
    for (const Group& g : groups) {
        const IdeaRow* first = g.rows.front();
        const IdeaRow* d = first;
        for (const IdeaRow* r : g.rows)
            if (is_scored_outcome(r->outcome)) {
                d = r;
                break;
            }
        GradedIdea idea;
        if (is_scored_outcome(d->outcome)) {
            idea.r = d->r;
            idea.mfe_r = d->mfe_r;
            idea.mae_r = d->mae_r;
        }
        idea.key = fmt::format("{}|{}|{}", upper_trim(first->symbol), upper_trim(first->side), first->created_at);
        idea.symbol = upper_trim(d->symbol);
        idea.side = upper_trim(d->side);
        idea.confidence = d->confidence;
        idea.grade = quality_grade(d->quality);
        idea.probability_band = probability_band(d->probability);
        idea.session = session_label(d->created_at);
        const std::string_view model = d->model ? text::trim(*d->model) : std::string_view();
        idea.model = model.empty() ? "Not recorded" : std::string(model);
        idea.prompt_version = d->prompt_version && !d->prompt_version->empty() ? *d->prompt_version : "before 2026-11-08";
        const std::string_view regime = d->regime ? text::trim(*d->regime) : std::string_view();
        idea.regime = regime.empty() ? "Not recorded" : text::to_lower_unicode(regime);
        idea.decision = decision_label(g.rows);
        idea.id = d->id;
        idea.created_at = d->created_at;
        idea.proposals = static_cast<std::uint32_t>(g.rows.size());
        out.push_back(std::move(idea));
    }
    std::sort(out.begin(), out.end(), [](const GradedIdea& a, const GradedIdea& b) {
        return std::tie(a.created_at, a.id) < std::tie(b.created_at, b.id);
    });
    return out;
}

}  // namespace corvane::idea_scorecard

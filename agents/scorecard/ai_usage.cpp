#include "agents/scorecard/ai_usage.hpp"

#include <algorithm>
#include <compare>
#include <map>
#include <optional>
#include <span>
#include <utility>

#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/json/record_io.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::scorecard {
namespace {
struct ModelUse {
    std::string model;
    std::uint64_t input_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::uint64_t cache_read = 0;
    std::uint64_t cache_write = 0;
    std::optional<double> cost_usd;
};
}  // namespace
}  // namespace corvane::scorecard

namespace corvane::json_io {
template <>
struct RecordDef<scorecard::ModelUse> {
    using M = scorecard::ModelUse;
    static constexpr std::string_view name = "ModelUse";
    static std::span<const FieldDef<M>> fields() {
        static const FieldDef<M> f[] = {
            CORVANE_FIELD_REQUIRED(M, model), CORVANE_FIELD(M, input_tokens), CORVANE_FIELD(M, output_tokens),
            CORVANE_FIELD(M, cache_read),     CORVANE_FIELD(M, cache_write),  CORVANE_FIELD(M, cost_usd),
        };
        return f;
    }
    static M defaults() { return {}; }
};
}  // namespace corvane::json_io

namespace corvane::scorecard {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;

bool cost_before(double a, double b) { return std::strong_order(a, b) == std::strong_ordering::greater; }

struct Use {
    std::string model;
    std::int64_t input = 0, output = 0, cache_read = 0, cache_write = 0;
    double cost = 0;
    bool cache_known = false;
};

template <class... A>
Result<std::int64_t> count(sql::Db& db, std::string_view sql, const A&... args) {
    CORVANE_TRY(v, db.query_int(sql, args...));
    return v->value_or(0);
}

}  // namespace

std::string_view task_label(std::string_view t) {
    static const std::pair<std::string_view, std::string_view> labels[] = {
        {"lead", "Lead trader (chat and scans)"},
        {"lead.fallback", "Lead trader: backup model"},
        {"lead.repair", "Lead trader: asked again after a broken answer"},
        {"desk.research", "Research for the lead"},
        {"news", "Rating news headlines"},
        {"companion", "Talking with the companion"},
        {"brief.write", "Morning brief: writing"},
        {"brief.research", "Morning brief: research"},
        {"deep_dive.write", "Deep dive: writing"},
        {"deep_dive.research", "Deep dive: research"},
        {"review", "Weekly review"},
        {"strategy.describe", "Describe a strategy: drafting"},
        {"strategy.explain", "Describe a strategy: explaining results"},
        {"day.summary", "My Trading Day: AI summary"},
        {"research.brief", "Stock research: watchlist brief"},
        {"research.analyze", "Stock research: AI analysis"},
        {"research.changes", "Stock research: explaining what changed"},
    };
    for (const auto& [tag, label] : labels)
        if (tag == t) return label;
    return "Other";
}

Result<AiUsageReport> ai_usage_report(records::SharedDb& db, std::uint32_t days, std::int64_t now_ms) {
    AiUsageReport rep;
    rep.days = days;
    const std::int64_t since = now_ms - static_cast<std::int64_t>(days) * kDayMs;
    std::map<std::string, std::map<std::string, std::pair<double, std::int64_t>>> task_models;
    std::map<std::pair<std::string, std::string>, ModelTotals> totals;
    {
        auto g = db.lock();
        {
            CORVANE_TRY(lent, g->lease("SELECT task, COUNT(*), SUM(ok = 0), COALESCE(SUM(input_tokens), 0), "
                                       "COALESCE(SUM(output_tokens), 0), COALESCE(SUM(cost_usd), 0), "
                                       "SUM(ok = 1 AND cost_usd IS NULL) FROM llm_usage WHERE at_ms >= ?1 GROUP BY task "
                                       "ORDER BY SUM(cost_usd) DESC, COUNT(*) DESC"));
            sql::Stmt& st = lent->stmt();
            st.bind(1, since);
            for (;;) {
                CORVANE_TRY(more, st.step());
                if (!*more) break;
                TaskUsage t;
                CORVANE_TRY_ASSIGN(t.task, records::row_get_string(st, 0));
                CORVANE_TRY_ASSIGN(t.calls, records::row_get_i64(st, 1));
                CORVANE_TRY_ASSIGN(t.failed, records::row_get_i64(st, 2));
                CORVANE_TRY_ASSIGN(t.input_tokens, records::row_get_i64(st, 3));
                CORVANE_TRY_ASSIGN(t.output_tokens, records::row_get_i64(st, 4));
                CORVANE_TRY_ASSIGN(t.cost_usd, records::row_get_f64(st, 5));
                CORVANE_TRY_ASSIGN(t.unpriced, records::row_get_i64(st, 6));
                t.label = std::string(task_label(t.task));
                rep.tasks.push_back(std::move(t));
            }
        }
        {
            CORVANE_TRY(lent, g->lease("SELECT task, provider, model, models, COALESCE(input_tokens, 0), "
                                       "COALESCE(output_tokens, 0), cache_read, cache_write, COALESCE(cost_usd, 0) "
                                       "FROM llm_usage WHERE at_ms >= ?1"));
            sql::Stmt& st = lent->stmt();
            st.bind(1, since);
            std::vector<Use> uses;
            for (;;) {
                CORVANE_TRY(more, st.step());
                if (!*more) break;
                CORVANE_TRY(task, records::row_get_string(st, 0));
                CORVANE_TRY(provider, records::row_get_string(st, 1));
                CORVANE_TRY(model, records::row_get_string(st, 2));
                CORVANE_TRY(models, records::row_get_opt_string(st, 3));
                CORVANE_TRY(input, records::row_get_i64(st, 4));
                CORVANE_TRY(output, records::row_get_i64(st, 5));
                CORVANE_TRY(cache_read, records::row_get_opt_i64(st, 6));
                CORVANE_TRY(cache_write, records::row_get_opt_i64(st, 7));
                CORVANE_TRY(cost, records::row_get_f64(st, 8));
                uses.clear();
                if (*models) {
                    auto list = json_io::read_text<std::vector<ModelUse>>(**models);
                    if (list && !list->empty())
                        for (auto& m : *list)
                            uses.push_back({std::move(m.model), static_cast<std::int64_t>(m.input_tokens),
                                            static_cast<std::int64_t>(m.output_tokens),
                                            static_cast<std::int64_t>(m.cache_read),
                                            static_cast<std::int64_t>(m.cache_write), m.cost_usd.value_or(0), true});
                }
                if (uses.empty())
                    uses.push_back({std::move(*model), *input, *output, cache_read->value_or(0),
                                    cache_write->value_or(0), *cost, cache_read->has_value() || cache_write->has_value()});
                for (auto& u : uses) {
                    auto& tm = task_models[*task][u.model];
                    tm.first += u.cost;
                    tm.second += 1;
                    auto& mt = totals[{u.model, *provider}];
                    mt.calls += 1;
                    mt.input_tokens += u.input;
                    mt.output_tokens += u.output;
                    mt.cache_read += u.cache_read;
                    mt.cache_write += u.cache_write;
                    mt.cost_usd += u.cost;
                    mt.cache_known = mt.cache_known || u.cache_known;
                }
            }
        }
        CORVANE_TRY_ASSIGN(rep.active_days,
                           count(g.db(), "SELECT COUNT(DISTINCT at_ms / 86400000) FROM llm_usage WHERE at_ms >= ?1", since));
        {
            CORVANE_TRY(lent, g->lease("SELECT DISTINCT provider FROM llm_usage WHERE at_ms >= ?1 ORDER BY provider"));
            sql::Stmt& st = lent->stmt();
            st.bind(1, since);
            for (;;) {
                CORVANE_TRY(more, st.step());
                if (!*more) break;
                CORVANE_TRY(p, records::row_get_string(st, 0));
                rep.providers.push_back(std::move(*p));
            }
        }
        AiSavedCounts& s = rep.saved;
        CORVANE_TRY_ASSIGN(s.news_filtered,
                           count(g.db(), "SELECT COUNT(*) FROM news_analysis WHERE analyzed_ms >= ?1 AND (provider = 'filter' "
                                     "OR provider = 'rules' OR provider LIKE 'same story as%')",
                                 since));
        CORVANE_TRY_ASSIGN(s.code_briefs,
                           count(g.db(), "SELECT COUNT(*) FROM briefs WHERE created_at >= ?1 AND provider = 'Corvane "
                                     "(technical, no AI)' AND (mode IS NULL OR mode <> 'holiday')",
                                 since));
        CORVANE_TRY_ASSIGN(s.companion_answered,
                           count(g.db(), "SELECT COUNT(*) FROM companion_messages WHERE role = 'companion' AND source IN "
                                     "('code', 'talk') AND created_at >= ?1",
                                 since));
        constexpr std::string_view kSkips = "SELECT COUNT(*) FROM desk_scan_skips WHERE at_ms >= ?1 AND mode IN (?2, ?3)";
        CORVANE_TRY_ASSIGN(s.scans_skipped, count(g.db(), kSkips, since, "watch", "interval"));
        constexpr std::string_view kSaved = "SELECT COALESCE(SUM(n), 0) FROM ai_savings WHERE kind = ?2 AND at_ms >= ?1";
        CORVANE_TRY_ASSIGN(s.research_reused, count(g.db(), kSaved, since, "research_reused"));
        constexpr std::string_view kModes =
            "SELECT COUNT(*) FROM briefs WHERE created_at >= ?1 AND status = 'ok' AND mode IN (?2, ?3)";
        CORVANE_TRY_ASSIGN(s.briefs_hybrid, count(g.db(), kModes, since, "hybrid", "light"));
        CORVANE_TRY_ASSIGN(s.briefs_light, count(g.db(), kModes, since, "light", "holiday"));
        CORVANE_TRY_ASSIGN(s.news_batched, count(g.db(), kSaved, since, "news_batched"));
        CORVANE_TRY_ASSIGN(s.wakes_settled, count(g.db(), kSkips, since, "idle", "closed"));
        CORVANE_TRY_ASSIGN(s.watch_lines, count(g.db(), kSkips, since, "price_watch", "price_watch"));
        CORVANE_TRY_ASSIGN(s.comments_in_code, count(g.db(), kSkips, since, "comment", "comment"));
    }

    for (auto& t : rep.tasks) {
        rep.calls += t.calls;
        rep.cost_usd += t.cost_usd;
        auto it = task_models.find(t.task);
        if (it == task_models.end()) continue;
        std::vector<std::pair<std::string, std::pair<double, std::int64_t>>> ms;
        for (const auto& [name, v] : it->second)
            if (!name.empty()) ms.emplace_back(name, v);
        std::stable_sort(ms.begin(), ms.end(), [](const auto& a, const auto& b) {
            if (std::strong_order(a.second.first, b.second.first) != 0) return cost_before(a.second.first, b.second.first);
            if (a.second.second != b.second.second) return a.second.second > b.second.second;
            return a.first < b.first;
        });
        for (auto& m : ms) t.models.push_back(std::move(m.first));
    }
    for (auto& [key, mt] : totals) {
        mt.model = key.first;
        mt.provider = key.second;
        rep.models.push_back(std::move(mt));
    }
    std::stable_sort(rep.models.begin(), rep.models.end(), [](const ModelTotals& a, const ModelTotals& b) {
        if (std::strong_order(a.cost_usd, b.cost_usd) != 0) return cost_before(a.cost_usd, b.cost_usd);
        if (a.calls != b.calls) return a.calls > b.calls;
        return a.model < b.model;
    });
    if (rep.active_days > 0) {
        const double active = static_cast<double>(rep.active_days);
        const double per_day = rep.cost_usd / std::min<double>(days, active);
        const double expected = std::clamp(active / days * 30.0, 1.0, 30.0);
        rep.month_estimate_usd = per_day * expected;
    }
    return rep;
}

std::string ai_usage_json(const AiUsageReport& r) {
    JsonWriter w;
    w.begin_object();
    w.field("days", r.days);
    w.key("tasks").begin_array();
    for (const auto& t : r.tasks) {
        w.begin_object();
        w.field("task", t.task).field("label", t.label).key("models").strings(t.models);
        w.field("calls", t.calls).field("failed", t.failed).field("input_tokens", t.input_tokens);
        w.field("output_tokens", t.output_tokens).field("cost_usd", t.cost_usd).field("unpriced", t.unpriced);
        w.end_object();
    }
    w.end_array();
    w.field("calls", r.calls).field("cost_usd", r.cost_usd).field("month_estimate_usd", r.month_estimate_usd);
    w.field("active_days", r.active_days).key("providers").strings(r.providers);
    const AiSavedCounts& s = r.saved;
    w.key("saved").begin_object();
    w.field("news_filtered", s.news_filtered).field("code_briefs", s.code_briefs);
    w.field("companion_answered", s.companion_answered).field("scans_skipped", s.scans_skipped);
    w.field("research_reused", s.research_reused).field("briefs_hybrid", s.briefs_hybrid);
    w.field("briefs_light", s.briefs_light).field("news_batched", s.news_batched);
    w.field("wakes_settled", s.wakes_settled).field("watch_lines", s.watch_lines);
    w.field("comments_in_code", s.comments_in_code);
    w.end_object();
    w.key("models").begin_array();
    for (const auto& m : r.models) {
        w.begin_object();
        w.field("model", m.model).field("provider", m.provider).field("calls", m.calls);
        w.field("input_tokens", m.input_tokens).field("output_tokens", m.output_tokens);
        w.field("cache_read", m.cache_read).field("cache_write", m.cache_write).field("cache_known", m.cache_known);
        w.field("cost_usd", m.cost_usd);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return w.str();
}

}  // namespace corvane::scorecard

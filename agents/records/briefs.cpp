#include "agents/records/briefs.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"

namespace corvane::records {
namespace {

std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Column positions of a statement, by name without regard to ASCII case.
class Columns {
public:
    explicit Columns(const sql::Stmt& st) {
        for (int i = 0; i < st.column_count(); ++i) index_.emplace(lower_ascii(st.column_name(i)), i);
    }
    Result<int> at(std::string_view name) const {
        auto it = index_.find(lower_ascii(std::string(name)));
        if (it == index_.end()) return fail(fmt::format("Invalid column name: {}", name));
        return it->second;
    }

private:
    std::map<std::string, int> index_;
};

// A JSON column: absent for NULL or for text that does not parse.
Result<std::optional<Json>> opt_json_column(const sql::Stmt& st, int col) {
    CORVANE_TRY(text, row_get_opt_string(st, col));
    if (!*text) return std::optional<Json>{};
    auto v = parse_json(**text);
    if (!v) return std::optional<Json>{};
    return std::optional<Json>{std::move(*v)};
}

Result<BriefRow> read_brief_row(const sql::Stmt& st) {
    Columns c(st);
    BriefRow r;
#define CORVANE_COL(field, reader)              \
    {                                           \
        CORVANE_TRY(i_##field, c.at(#field));   \
        CORVANE_TRY(v_##field, reader(st, *i_##field)); \
        r.field = std::move(*v_##field);        \
    }
    CORVANE_COL(id, row_get_i64)
    CORVANE_COL(created_at, row_get_i64)
    CORVANE_COL(finished_at, row_get_opt_i64)
    CORVANE_COL(day, row_get_string)
    CORVANE_COL(status, row_get_string)
    CORVANE_COL(trigger, row_get_string)
    CORVANE_COL(provider, row_get_string)
    CORVANE_COL(model, row_get_string)
    {
        CORVANE_TRY(i, c.at("symbols"));
        CORVANE_TRY(v, opt_json_column(st, *i));
        r.symbols = *v ? std::move(**v) : Json();
    }
    CORVANE_COL(technicals, opt_json_column)
    CORVANE_COL(market, opt_json_column)
    CORVANE_COL(research, row_get_opt_string)
    CORVANE_COL(sources, opt_json_column)
    CORVANE_COL(brief, opt_json_column)
    CORVANE_COL(error, row_get_opt_string)
    CORVANE_COL(cost_usd, row_get_opt_f64)
    CORVANE_COL(input_tokens, row_get_opt_i64)
    CORVANE_COL(output_tokens, row_get_opt_i64)
    CORVANE_COL(mode, row_get_opt_string)
    CORVANE_COL(research_ms, row_get_opt_i64)
    CORVANE_COL(research_src, row_get_opt_string)
#undef CORVANE_COL
    return r;
}

Result<std::optional<BriefRow>> one_brief(SharedDb& db, std::string_view sql, std::optional<std::int64_t> id) {
    auto g = db.lock();
    CORVANE_TRY(st, g->prepare(sql));
    if (id) st->bind(1, *id);
    CORVANE_TRY(has, st->step());
    if (!*has) return std::optional<BriefRow>{};
    CORVANE_TRY(row, read_brief_row(*st));
    return std::optional<BriefRow>{std::move(*row)};
}

Result<int> update_changes(SharedDb& db, std::string_view sql, std::int64_t id, std::string_view value) {
    auto g = db.lock();
    if (auto r = g->run(sql, id, value); !r) return std::unexpected(r.error());
    return g->changes();
}

}  // namespace

Result<std::int64_t> brief_insert_running(SharedDb& db, std::string_view day, std::string_view trigger,
                                          std::string_view provider, const std::vector<std::string>& symbols) {
    auto g = db.lock();
    const std::int64_t now = now_ms();
    std::string symbols_text;
    json_write_strings(symbols, symbols_text);
    auto r = g->run("INSERT INTO briefs (created_at, day, status, trigger, provider, symbols) "
                    "VALUES (?1, ?2, 'running', ?3, ?4, ?5)",
                    now, day, trigger, provider, symbols_text);
    if (!r) return std::unexpected(r.error());
    return g->last_insert_rowid();
}

Status brief_set_market(SharedDb& db, std::int64_t id, const Json& market) {
    auto g = db.lock();
    return g->run("UPDATE briefs SET market = ?2 WHERE id = ?1", id, to_json(market));
}

Status brief_mark_ok(SharedDb& db, std::int64_t id, const BriefOk& ok) {
    auto g = db.lock();
    const std::int64_t now = now_ms();
    // A non-finite cost cannot be a cost; it is stored as unknown.
    std::optional<double> cost = ok.cost_usd;
    if (cost && !std::isfinite(*cost)) cost.reset();
    return g->run("UPDATE briefs SET status = 'ok', finished_at = ?2, model = ?3, research = ?4, sources = ?5, "
                  "brief = ?6, cost_usd = ?7, input_tokens = ?8, output_tokens = ?9 WHERE id = ?1",
                  id, now, ok.model, ok.research, to_json(ok.sources), to_json(ok.brief), cost, ok.input_tokens,
                  ok.output_tokens);
}

Status brief_mark_failed(SharedDb& db, std::int64_t id, std::string_view error,
                         const std::optional<std::string>& research) {
    auto g = db.lock();
    const std::int64_t now = now_ms();
    return g->run("UPDATE briefs SET status = 'failed', finished_at = ?2, error = ?3, "
                  "research = COALESCE(?4, research) WHERE id = ?1",
                  id, now, error, research);
}

Result<int> set_brief_mode(SharedDb& db, std::int64_t id, std::string_view mode) {
    return update_changes(db, "UPDATE briefs SET mode = ?2 WHERE id = ?1", id, mode);
}

Result<int> set_brief_technicals(SharedDb& db, std::int64_t id, const Json& technicals) {
    return update_changes(db, "UPDATE briefs SET technicals = ?2 WHERE id = ?1", id, to_json(technicals));
}

Result<std::vector<BriefSummary>> list_brief_summaries(SharedDb& db, std::uint32_t limit) {
    auto g = db.lock();
    CORVANE_TRY(st, g->prepare("SELECT id, created_at, day, status, provider, json_extract(brief, '$.headline') "
                               "FROM briefs ORDER BY created_at DESC, id DESC LIMIT ?1"));
    st->bind(1, static_cast<std::int64_t>(limit));
    std::vector<BriefSummary> out;
    for (;;) {
        CORVANE_TRY(has, st->step());
        if (!*has) break;
        BriefSummary s;
        CORVANE_TRY(id, row_get_i64(*st, 0));
        CORVANE_TRY(created, row_get_i64(*st, 1));
        CORVANE_TRY(day, row_get_string(*st, 2));
        CORVANE_TRY(status, row_get_string(*st, 3));
        CORVANE_TRY(provider, row_get_string(*st, 4));
        CORVANE_TRY(headline, row_get_opt_string(*st, 5));
        s.id = *id;
        s.created_at = *created;
        s.day = std::move(*day);
        s.status = std::move(*status);
        s.provider = std::move(*provider);
        s.headline = std::move(*headline);
        out.push_back(std::move(s));
    }
    return out;
}

Result<std::vector<BriefResearchRow>> recent_brief_research(SharedDb& db, std::uint32_t limit) {
    auto g = db.lock();
    CORVANE_TRY(st, g->prepare("SELECT id, day, symbols, research, sources, research_ms, research_src FROM briefs "
                               "WHERE research IS NOT NULL AND research <> '' AND research_ms IS NOT NULL "
                               "AND status <> 'running' AND research_src IN ('web', 'web_delta', 'reused') "
                               "ORDER BY research_ms DESC, id DESC LIMIT ?1"));
    st->bind(1, static_cast<std::int64_t>(limit));
    std::vector<BriefResearchRow> out;
    for (;;) {
        CORVANE_TRY(has, st->step());
        if (!*has) break;
        BriefResearchRow r;
        CORVANE_TRY(id, row_get_i64(*st, 0));
        CORVANE_TRY(day, row_get_string(*st, 1));
        CORVANE_TRY(symbols, row_get_string(*st, 2));
        CORVANE_TRY(research, row_get_string(*st, 3));
        CORVANE_TRY(sources, row_get_opt_string(*st, 4));
        CORVANE_TRY(research_ms, row_get_i64(*st, 5));
        CORVANE_TRY(research_src, row_get_string(*st, 6));
        r.id = *id;
        r.day = std::move(*day);
        if (auto list = json_parse_string_list(*symbols)) r.symbols = std::move(*list);
        r.research = std::move(*research);
        r.sources = Json::array();
        if (*sources) {
            if (auto v = parse_json(**sources)) r.sources = std::move(*v);
        }
        r.research_ms = *research_ms;
        r.research_src = std::move(*research_src);
        out.push_back(std::move(r));
    }
    return out;
}

Result<std::optional<BriefRow>> latest_ok_brief(SharedDb& db) {
    return one_brief(db, "SELECT * FROM briefs WHERE status = 'ok' ORDER BY created_at DESC, id DESC LIMIT 1",
                     std::nullopt);
}

Result<std::optional<BriefRow>> brief_by_id(SharedDb& db, std::int64_t id) {
    return one_brief(db, "SELECT * FROM briefs WHERE id = ?1", id);
}

Result<std::int64_t> mark_interrupted_runs(SharedDb& db, std::int64_t now) {
    auto g = db.lock();
    if (now < 0) now = 0;
    auto a = g->run("UPDATE briefs SET status = 'failed', finished_at = ?1, error = 'interrupted (app closed)' "
                    "WHERE status = 'running'",
                    now);
    if (!a) return std::unexpected(a.error());
    const std::int64_t briefs = g->changes();
    auto b = g->run("UPDATE reviews SET status = 'failed', error = 'interrupted (app closed)' WHERE status = 'running'");
    if (!b) return std::unexpected(b.error());
    return briefs + g->changes();
}

void write_brief_summary(JsonWriter& w, const BriefSummary& s) {
    w.begin_object()
        .field("id", static_cast<long long>(s.id))
        .field("created_at", static_cast<long long>(s.created_at))
        .field("day", s.day)
        .field("status", s.status)
        .field("provider", s.provider)
        .field("headline", s.headline)
        .end_object();
}

std::string brief_summaries_json(const std::vector<BriefSummary>& list) {
    JsonWriter w;
    w.begin_array();
    for (const auto& s : list) write_brief_summary(w, s);
    w.end_array();
    return w.take();
}

void write_brief_row(JsonWriter& w, const BriefRow& r) {
    auto opt_i64 = [](const std::optional<std::int64_t>& v) -> std::optional<long long> {
        if (!v) return std::nullopt;
        return static_cast<long long>(*v);
    };
    w.begin_object()
        .field("id", static_cast<long long>(r.id))
        .field("created_at", static_cast<long long>(r.created_at))
        .field("finished_at", opt_i64(r.finished_at))
        .field("day", r.day)
        .field("status", r.status)
        .field("trigger", r.trigger)
        .field("provider", r.provider)
        .field("model", r.model)
        .field("symbols", r.symbols)
        .field("technicals", r.technicals)
        .field("market", r.market)
        .field("research", r.research)
        .field("sources", r.sources)
        .field("brief", r.brief)
        .field("error", r.error)
        .field("cost_usd", r.cost_usd)
        .field("input_tokens", opt_i64(r.input_tokens))
        .field("output_tokens", opt_i64(r.output_tokens))
        .field("mode", r.mode)
        .field("research_ms", opt_i64(r.research_ms))
        .field("research_src", r.research_src)
        .end_object();
}

std::string brief_row_json(const BriefRow& row) {
    JsonWriter w;
    write_brief_row(w, row);
    return w.take();
}

}  // namespace corvane::records

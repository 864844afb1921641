#pragma once
// The briefs store: one `briefs` row per brief run. The row is written "running" when the run
// starts, may get its market snapshot, mode and technical snapshots while it runs, and ends "ok"
// with the brief or "failed" with the error. Reads serve the brief list, the brief screen, the
// reuse of earlier research and every subsystem that reads the latest brief.
//
// Every operation takes the shared connection's lock for its statements only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::records {

class SharedDb;

// One row of the brief list.
struct BriefSummary {
    std::int64_t id = 0;
    std::int64_t created_at = 0;
    std::string day;
    std::string status;
    std::string provider;
    std::optional<std::string> headline;  // the brief's "headline" member
};

// One earlier research that may be reused.
struct BriefResearchRow {
    std::int64_t id = 0;
    std::string day;
    std::vector<std::string> symbols;
    std::string research;
    Json sources;  // an empty array when missing or unreadable
    std::int64_t research_ms = 0;
    std::string research_src;
};

// What a successful run stores.
struct BriefOk {
    std::string model;
    std::string research;
    Json sources;
    Json brief;
    std::optional<double> cost_usd;
    std::optional<std::int64_t> input_tokens;
    std::optional<std::int64_t> output_tokens;
};

// One whole `briefs` row. A JSON column whose text does not parse reads as absent (`symbols` as
// JSON null).
struct BriefRow {
    std::int64_t id = 0;
    std::int64_t created_at = 0;
    std::optional<std::int64_t> finished_at;
    std::string day;
    std::string status;
    std::string trigger;
    std::string provider;
    std::string model;
    Json symbols;
    std::optional<Json> technicals;
    std::optional<Json> market;
    std::optional<std::string> research;
    std::optional<Json> sources;
    std::optional<Json> brief;
    std::optional<std::string> error;
    std::optional<double> cost_usd;
    std::optional<std::int64_t> input_tokens;
    std::optional<std::int64_t> output_tokens;
    std::optional<std::string> mode;
    std::optional<std::int64_t> research_ms;
    std::optional<std::string> research_src;
};

// ---- the run's writes ----

// Inserts a "running" row stamped now; answers its id.
Result<std::int64_t> brief_insert_running(SharedDb& db, std::string_view day, std::string_view trigger,
                                          std::string_view provider, const std::vector<std::string>& symbols);
// An unknown id changes nothing and is no failure (likewise for the other updates).
Status brief_set_market(SharedDb& db, std::int64_t id, const Json& market);
Status brief_mark_ok(SharedDb& db, std::int64_t id, const BriefOk& ok);
// Without research the row keeps the research it holds.
Status brief_mark_failed(SharedDb& db, std::int64_t id, std::string_view error,
                         const std::optional<std::string>& research = std::nullopt);
// Answer the number of rows changed.
Result<int> set_brief_mode(SharedDb& db, std::int64_t id, std::string_view mode);
Result<int> set_brief_technicals(SharedDb& db, std::int64_t id, const Json& technicals);

// ---- reads ----

// Newest first (created_at, then id); at most `limit` rows.
Result<std::vector<BriefSummary>> list_brief_summaries(SharedDb& db, std::uint32_t limit);
// Research worth reusing, newest research first; at most `limit` rows.
Result<std::vector<BriefResearchRow>> recent_brief_research(SharedDb& db, std::uint32_t limit);
// The newest "ok" brief; none when there is none.
Result<std::optional<BriefRow>> latest_ok_brief(SharedDb& db);
Result<std::optional<BriefRow>> brief_by_id(SharedDb& db, std::int64_t id);

// ---- start-up ----

inline constexpr std::string_view kInterruptedError = "interrupted (app closed)";
// Ends every brief and review row still "running" as "failed" with kInterruptedError (briefs also
// get finished_at = now_ms, held at 0 or more); answers how many rows of both it marked.
Result<std::int64_t> mark_interrupted_runs(SharedDb& db, std::int64_t now_ms);

// ---- JSON forms (keys in declared order) ----

// {"id","created_at","day","status","provider","headline"}
void write_brief_summary(JsonWriter& w, const BriefSummary& s);
std::string brief_summaries_json(const std::vector<BriefSummary>& list);
// The 21 columns in table order, absent values as null, JSON columns embedded as values.
void write_brief_row(JsonWriter& w, const BriefRow& row);
std::string brief_row_json(const BriefRow& row);

}  // namespace corvane::records

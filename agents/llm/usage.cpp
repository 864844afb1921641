#include "agents/llm/usage.hpp"

#include "agents/llm/ai_status.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"

namespace corvane::llm {
namespace {

constexpr const char* kLog = "corvane_agents::llm";
constexpr std::string_view kInsert =
    "INSERT INTO llm_usage (at_ms, task, provider, model, input_tokens, output_tokens, web_searches, cost_usd, ok, ms, "
    "cache_read, cache_write, num_turns, models, turn_kind, turn_id, round, prompt_chars) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)";

std::optional<std::int64_t> as_i64(const std::optional<std::uint64_t>& v) {
    if (!v) return std::nullopt;
    return static_cast<std::int64_t>(*v);
}

}  // namespace

std::string models_json(const std::vector<ModelUsage>& models) {
    JsonWriter w;
    w.begin_array();
    for (const auto& m : models) {
        w.begin_object()
            .field("model", m.model)
            .field("input_tokens", static_cast<unsigned long long>(m.input_tokens))
            .field("output_tokens", static_cast<unsigned long long>(m.output_tokens))
            .field("cache_read", static_cast<unsigned long long>(m.cache_read))
            .field("cache_write", static_cast<unsigned long long>(m.cache_write))
            .field("cost_usd", m.cost_usd)
            .end_object();
    }
    w.end_array();
    return w.take();
}

void record_llm_usage(records::SharedDb& db, const UsageRecord& r, std::int64_t now_ms, std::string_view own_provider) {
    std::optional<std::string> models;
    if (!r.models.empty()) models = models_json(r.models);
    std::optional<std::string> turn_kind, turn_id;
    std::optional<std::int64_t> round;
    if (r.turn) {
        turn_kind = std::string(turn_kind_text(r.turn->kind));
        turn_id = r.turn->id;
        round = r.turn->round;
    }
    Status written;
    {
        auto g = db.lock();
        auto st = g->prepare(kInsert);
        if (!st) {
            written = std::unexpected(st.error());
        } else {
            st->bind_all(now_ms, r.task, r.provider, r.model, as_i64(r.input_tokens), as_i64(r.output_tokens),
                         as_i64(r.web_searches), r.cost_usd, r.ok, r.ms, as_i64(r.cache_read), as_i64(r.cache_write),
                         as_i64(r.num_turns), models, turn_kind, turn_id, round, r.prompt_chars);
            written = st->run();
        }
    }
    if (!written) LOG_DEBUG(kLog, "usage not recorded: {}", written.error().message);
    std::optional<FailureKind> kind;
    std::string_view message;
    if (r.failure) {
        kind = r.failure->kind;
        message = r.failure->message;
    }
    note_ai_call(db, r.provider, kind, message, r.ok, own_provider, now_ms);
}

}  // namespace corvane::llm

#include "agents/llm/ai_status.hpp"

#include <mutex>

#include "agents/readiness/remembered.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"

namespace corvane::llm {
namespace {

constexpr const char* kLog = "corvane_agents::llm";
constexpr std::string_view kSelect = "SELECT v FROM app_kv WHERE k = ?1";
constexpr std::string_view kUpsert =
    "INSERT INTO app_kv (k, v) VALUES (?1, ?2) ON CONFLICT(k) DO UPDATE SET v = excluded.v";

// One process-wide lock around note_ai_call's load and save.
std::mutex g_note_mutex;

std::optional<std::int64_t> read_i64(const Json& v) {
    if (!v.is_number_integer()) return std::nullopt;
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return v.get<std::int64_t>();
}

std::optional<AiFailure> read_failure(const Json& v) {
    if (!v.is_object()) return std::nullopt;
    auto kind = v.find("kind");
    auto at = v.find("at_ms");
    auto provider = v.find("provider");
    auto message = v.find("message");
    if (kind == v.end() || at == v.end() || provider == v.end() || message == v.end()) return std::nullopt;
    if (!kind->is_string() || !provider->is_string() || !message->is_string()) return std::nullopt;
    auto k = failure_kind_from_text(kind->get<std::string>());
    auto ms = read_i64(*at);
    if (!k || !ms) return std::nullopt;
    return AiFailure{*k, *ms, provider->get<std::string>(), message->get<std::string>()};
}

// An optional member: null or missing is absent; anything else must read.
template <class T, class Read>
bool read_optional(const Json* v, std::optional<T>& out, Read read) {
    if (v == nullptr || v->is_null()) return true;
    auto got = read(*v);
    if (!got) return false;
    out = std::move(*got);
    return true;
}

}  // namespace

std::string ai_status_to_json(const AiStatus& s) {
    JsonWriter w;
    w.begin_object().key("last_ok_ms").value(s.last_ok_ms).key("last_failure");
    if (s.last_failure) {
        const AiFailure& f = *s.last_failure;
        w.begin_object()
            .field("kind", failure_kind_text(f.kind))
            .field("at_ms", static_cast<long long>(f.at_ms))
            .field("provider", f.provider)
            .field("message", f.message)
            .end_object();
    } else {
        w.null();
    }
    w.end_object();
    return w.take();
}

std::optional<AiStatus> ai_status_from_json(std::string_view text) {
    auto v = parse_json_strict(text);
    if (!v) return std::nullopt;
    const Json* ok = nullptr;
    const Json* failure = nullptr;
    if (v->is_object()) {
        if (auto it = v->find("last_ok_ms"); it != v->end()) ok = &*it;
        if (auto it = v->find("last_failure"); it != v->end()) failure = &*it;
    } else if (v->is_array()) {
        if (v->size() != 2) return std::nullopt;
        ok = &(*v)[0];
        failure = &(*v)[1];
    } else {
        return std::nullopt;
    }
    AiStatus s;
    if (!read_optional(ok, s.last_ok_ms, read_i64)) return std::nullopt;
    if (!read_optional(failure, s.last_failure, read_failure)) return std::nullopt;
    return s;
}

AiStatus ai_status_load(records::SharedDb& db) {
    std::optional<std::string> text;
    {
        auto g = db.lock();
        auto r = g->query_text(kSelect, "ai_status");
        if (!r || !*r) return {};
        text = **r;
    }
    return ai_status_from_json(*text).value_or(AiStatus{});
}

bool ai_status_save(records::SharedDb& db, const AiStatus& status) {
    const std::string text = ai_status_to_json(status);
    auto g = db.lock();
    return g->run(kUpsert, "ai_status", text).has_value();
}

void note_ai_call(records::SharedDb& db, std::string_view provider, const std::optional<FailureKind>& failure_kind,
                  std::string_view failure_message, bool answered, std::string_view own_provider,
                  std::int64_t now) {
    {
        std::lock_guard lock(g_note_mutex);
        AiStatus s = ai_status_load(db);
        bool write = true;
        if (failure_kind) {
            s.last_failure =
                AiFailure{*failure_kind, now, std::string(provider), text::truncate_chars(failure_message, 300)};
        } else {
            const bool recent = s.last_ok_ms && now - *s.last_ok_ms < 60'000 &&
                                (!s.last_failure || *s.last_ok_ms >= s.last_failure->at_ms);
            if (recent) write = false;
            else s.last_ok_ms = now;
        }
        if (write && !ai_status_save(db, s)) LOG_DEBUG(kLog, "AI status not saved");
    }
    if (answered && !failure_kind && !own_provider.empty() && provider == own_provider) {
        readiness::stamp_readiness_ok(db, "ai", std::nullopt, now);
    }
}

}  // namespace corvane::llm

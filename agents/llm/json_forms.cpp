#include "agents/llm/json_forms.hpp"

#include "agents/llm/usage.hpp"
#include "core/text/text.hpp"

namespace corvane::llm {
namespace {

Result<std::string> text_of(const Json& v, const char* key) {
    auto it = v.find(key);
    if (it == v.end() || it->is_null()) return std::string();
    if (!it->is_string()) return fail(std::string("`") + key + "` is not a text");
    return it->get<std::string>();
}

Result<std::optional<std::uint64_t>> count_of(const Json& v, const char* key) {
    auto it = v.find(key);
    if (it == v.end() || it->is_null()) return std::optional<std::uint64_t>();
    auto n = json_as_u64(*it);
    if (!n) return fail(std::string("`") + key + "`: " + n.error().message);
    return std::optional<std::uint64_t>(*n);
}

}  // namespace

Result<OwnedRequest> read_llm_request(const Json& v) {
    if (!v.is_object()) return fail("a request is a JSON object");
    OwnedRequest out;
    LlmRequest& r = out.request;
    CORVANE_TRY(system, text_of(v, "system"));
    CORVANE_TRY(prompt, text_of(v, "prompt"));
    CORVANE_TRY(task, text_of(v, "task"));
    r.system = std::move(*system);
    r.prompt = std::move(*prompt);
    out.task = task->empty() ? "dev.ask" : std::move(*task);
    CORVANE_TRY(max_tokens, count_of(v, "max_tokens"));
    if (*max_tokens) r.max_tokens = static_cast<std::uint32_t>(std::min<std::uint64_t>(**max_tokens, UINT32_MAX));
    CORVANE_TRY(timeout, count_of(v, "timeout_ms"));
    if (*timeout) r.timeout = std::chrono::milliseconds(**timeout);
    CORVANE_TRY(searches, count_of(v, "max_searches"));
    if (*searches) r.max_searches = static_cast<std::uint32_t>(std::min<std::uint64_t>(**searches, UINT32_MAX));
    if (auto it = v.find("web"); it != v.end() && !it->is_null()) {
        if (!it->is_boolean()) return fail("`web` is not a boolean");
        r.web = it->get<bool>();
    }
    if (auto it = v.find("schema"); it != v.end() && !it->is_null()) r.schema = *it;
    if (auto it = v.find("attachments"); it != v.end() && !it->is_null()) {
        if (!it->is_array()) return fail("`attachments` is not a list");
        for (const Json& a : *it) {
            if (!a.is_object()) return fail("an attachment is an object");
            CORVANE_TRY(name, text_of(a, "name"));
            CORVANE_TRY(media, text_of(a, "media_type"));
            CORVANE_TRY(data, text_of(a, "data_base64"));
            auto bytes = text::base64_decode(*data);
            if (!bytes) return fail("`data_base64` of " + *name + " is not Base64");
            r.attachments.push_back(LlmAttachment{std::move(*name), std::move(*media), std::move(*bytes)});
        }
    }
    if (auto it = v.find("turn"); it != v.end() && !it->is_null()) {
        if (!it->is_object()) return fail("`turn` is an object");
        CORVANE_TRY(id, text_of(*it, "id"));
        CORVANE_TRY(round, count_of(*it, "round"));
        CORVANE_TRY(kind, text_of(*it, "kind"));
        TurnRef t{std::move(*id), static_cast<std::uint32_t>(round->value_or(0)), TurnKind::Other};
        bool known = false;
        for (int k = 0; k <= static_cast<int>(TurnKind::Other); ++k) {
            if (turn_kind_text(static_cast<TurnKind>(k)) == *kind) {
                t.kind = static_cast<TurnKind>(k);
                known = true;
            }
        }
        if (!known) return fail("unknown turn kind " + *kind);
        r.turn = std::move(t);
    }
    return out;
}

std::string llm_answer_to_json(const LlmAnswer& a) {
    JsonWriter w;
    w.begin_object()
        .field("text", a.text)
        .field("model", a.model)
        .field("input_tokens", a.input_tokens)
        .field("output_tokens", a.output_tokens)
        .field("web_searches", a.web_searches)
        .field("cost_usd", a.cost_usd)
        .field("cache_read", a.cache_read)
        .field("cache_write", a.cache_write)
        .field("num_turns", a.num_turns)
        .key("citations")
        .begin_array();
    for (const auto& c : a.citations) w.begin_object().field("url", c.url).field("title", c.title).end_object();
    w.end_array().key("models").raw(models_json(a.models)).key("json");
    if (a.json) w.value(*a.json);
    else w.null();
    w.end_object();
    return w.take();
}

std::string llm_error_kind(const LlmError& e) {
    switch (e.kind) {
        case LlmError::Kind::Message: return std::string(failure_kind_text(FailureKind::InvalidKey));
        case LlmError::Kind::TimedOut: return std::string(failure_kind_text(FailureKind::Outage));
        case LlmError::Kind::RequestFailed: return std::string(failure_kind_text(classify_llm_failure(e.text)));
        case LlmError::Kind::Declined: return "declined";
        case LlmError::Kind::CutOff: return "cut_off";
        case LlmError::Kind::SearchLimit: return "search_limit";
        case LlmError::Kind::BadFormat: return "bad_format";
    }
    return "other";
}

}  // namespace corvane::llm

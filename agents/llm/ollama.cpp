#include "agents/llm/ollama.hpp"

#include <fmt/format.h>

#include "core/text/text.hpp"

namespace corvane::llm {
namespace {

std::optional<std::uint64_t> count(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    const auto v = it->get<std::int64_t>();
    if (v < 0) return std::nullopt;
    return static_cast<std::uint64_t>(v);
}

}  // namespace

std::string ollama_base(std::string_view base_url) {
    std::string_view b = text::trim(base_url);
    while (b.ends_with('/')) b.remove_suffix(1);
    return b.empty() ? std::string("http://127.0.0.1:11434") : std::string(b);
}

Json ollama_body(std::string_view model, const LlmRequest& r) {
    Json images = Json::array();
    std::vector<std::string> others;
    for (const auto& a : r.attachments) {
        if (is_image(a)) images.push_back(text::base64_encode(a.data));
        else others.push_back(a.name);
    }
    Json user{{"role", "user"}, {"content", r.prompt + unsupported_attachment_note(others)}};
    if (!images.empty()) user["images"] = std::move(images);
    Json body{{"model", model},
              {"stream", false},
              {"messages", Json::array({Json{{"role", "system"}, {"content", r.system}}, std::move(user)})},
              {"options", Json{{"num_ctx", 32768}, {"temperature", 0.2}}}};
    if (r.schema) body["format"] = *r.schema;
    return body;
}

LlmResult<LlmAnswer> ollama_chat(std::string_view base_url, std::string_view model, const LlmRequest& r,
                                 const LlmEnv& env) {
    if (text::trim(model).empty()) return std::unexpected(LlmError::message("choose an Ollama model in Settings"));
    HttpCall call;
    call.method = "POST";
    call.url = ollama_base(base_url) + "/api/chat";
    call.headers = {{"content-type", "application/json"}};
    call.body = to_json(ollama_body(model, r));
    call.timeout = std::chrono::ceil<std::chrono::milliseconds>(r.timeout);
    if (env.offline && !is_loopback_url(call.url)) {
        return std::unexpected(LlmError::request_failed(
            kOllama, "the application is offline (CORVANE_OFFLINE=1) and sends nothing to this address (is Ollama running?)"));
    }
    if (!env.http) return std::unexpected(LlmError::request_failed(kOllama, "no HTTP client (is Ollama running?)"));
    auto sent = env.http(call, env.stop);
    if (env.abandoned()) return std::unexpected(abandoned_error());
    if (!sent) return std::unexpected(LlmError::request_failed(kOllama, sent.error().text + " (is Ollama running?)"));
    Json reply;
    if (auto parsed = parse_json(sent->body)) reply = std::move(*parsed);
    if (sent->status < 200 || sent->status > 299) {
        std::string message = "request failed";
        if (reply.is_object()) {
            if (auto e = reply.find("error"); e != reply.end() && e->is_string()) message = e->get<std::string>();
        }
        return std::unexpected(LlmError::request_failed(kOllama, fmt::format("HTTP {}: {}", sent->status, message)));
    }
    LlmAnswer a;
    a.cost_usd = 0.0;
    a.model = std::string(model);
    if (reply.is_object()) {
        if (auto m = reply.find("message"); m != reply.end() && m->is_object()) {
            if (auto c = m->find("content"); c != m->end() && c->is_string()) a.text = c->get<std::string>();
        }
        if (auto m = reply.find("model"); m != reply.end() && m->is_string()) a.model = m->get<std::string>();
        a.input_tokens = count(reply, "prompt_eval_count");
        a.output_tokens = count(reply, "eval_count");
    }
    return a;
}

}  // namespace corvane::llm

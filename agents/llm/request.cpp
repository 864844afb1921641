#include "agents/llm/request.hpp"

#include <condition_variable>
#include <cstdlib>
#include <unordered_set>

#include "agents/llm/anthropic.hpp"
#include "agents/llm/cli.hpp"
#include "agents/llm/ollama.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"

namespace corvane::llm {
namespace {

constexpr const char* kLog = "corvane_agents::llm";

class RealClock final : public LlmClock {
public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    bool wait(std::chrono::nanoseconds d, const std::stop_token& stop) override {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        return !cv.wait_for(lock, stop, d, [] { return false; }) && !stop.stop_requested();
    }
};

// The host part of a URL "scheme://host[:port][/...]".
std::string_view url_host(std::string_view url, std::string_view* scheme = nullptr) {
    const auto sep = url.find("://");
    if (sep == std::string_view::npos) return {};
    if (scheme != nullptr) *scheme = url.substr(0, sep);
    std::string_view rest = url.substr(sep + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        return close == std::string_view::npos ? std::string_view() : rest.substr(0, close + 1);
    }
    return rest.substr(0, rest.find(':'));
}

bool link_stop(unsigned char c) {
    switch (c) {
        case '"': case '\'': case ')': case '<': case '>': case ']': case '`':
        case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
            return true;
        default:
            return false;
    }
}

}  // namespace

bool is_image(const LlmAttachment& a) { return a.media_type.starts_with("image/"); }

std::string_view turn_kind_text(TurnKind kind) {
    static constexpr std::string_view kTexts[] = {"scan", "watch", "chat", "review", "comment", "repair", "fallback", "other"};
    return kTexts[static_cast<std::size_t>(kind)];
}

std::shared_ptr<LlmClock> real_llm_clock() {
    static auto clock = std::make_shared<RealClock>();
    return clock;
}

bool is_loopback_url(std::string_view url) {
    const std::string_view host = url_host(url);
    return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
}

std::string anthropic_origin_from_environment() {
    const char* v = std::getenv("CORVANE_ANTHROPIC_URL");
    if (v == nullptr || *v == 0) return std::string(kAnthropicOrigin);
    std::string url(v);
    while (url.ends_with('/')) url.pop_back();
    std::string_view scheme;
    const std::string_view host = url_host(url, &scheme);
    const bool https = scheme == "https" && !host.empty();
    const bool loopback_http = scheme == "http" && (host == "127.0.0.1" || host == "[::1]");
    if (https || loopback_http) {
        LOG_WARN(kLog, "Claude API requests go to {} (CORVANE_ANTHROPIC_URL)", url);
        return url;
    }
    LOG_WARN(kLog, "CORVANE_ANTHROPIC_URL ignored: only https, or http on 127.0.0.1 or [::1], is accepted");
    return std::string(kAnthropicOrigin);
}

bool LlmEnv::abandoned() const {
    if (stop.stop_requested()) return true;
    return deadline && std::chrono::steady_clock::now() >= *deadline;
}

LlmError abandoned_error() { return LlmError::message("the request was abandoned"); }

bool UsageHookCell::install(Hook hook) {
    std::lock_guard lock(m_);
    if (ready_.load(std::memory_order_relaxed)) return false;
    hook_ = std::move(hook);
    ready_.store(true, std::memory_order_release);
    return true;
}

const UsageHookCell::Hook* UsageHookCell::get() const {
    return ready_.load(std::memory_order_acquire) ? &hook_ : nullptr;
}

std::string_view provider_display_name(settings::ProviderConfig::Kind kind) {
    switch (kind) {
        case settings::ProviderConfig::Kind::AnthropicApi: return kClaudeApi;
        case settings::ProviderConfig::Kind::ClaudeCli: return kClaudeCli;
        case settings::ProviderConfig::Kind::CodexCli: return kCodexCli;
        case settings::ProviderConfig::Kind::Ollama: return kOllama;
    }
    return kClaudeCli;
}

std::vector<Citation> harvest_links(std::string_view text) {
    std::vector<Citation> out;
    std::unordered_set<std::string_view> seen;
    std::size_t pos = 0;
    while ((pos = text.find("http", pos)) != std::string_view::npos) {
        const std::string_view from = text.substr(pos);
        if (!from.starts_with("http://") && !from.starts_with("https://")) {
            pos += 4;
            continue;
        }
        std::size_t end = pos;
        while (end < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[end]);
            if (c < 0x80) {
                if (link_stop(c)) break;
                ++end;
                continue;
            }
            std::size_t next = end;
            const char32_t cp = text::next_char(text, next);
            if (text::is_unicode_space(cp)) break;
            end = next;
        }
        std::string_view link = text.substr(pos, end - pos);
        while (!link.empty() && (link.back() == ',' || link.back() == '.' || link.back() == ':' || link.back() == ';')) {
            link.remove_suffix(1);
        }
        if (link.size() >= 11 && seen.insert(link).second) out.push_back(Citation{std::string(link), {}});
        pos = end > pos ? end : pos + 4;
    }
    return out;
}

std::int64_t prompt_chars(const LlmRequest& r) {
    return static_cast<std::int64_t>(text::char_count(r.system) + text::char_count(r.prompt));
}

LlmResult<LlmAnswer> run_provider(const settings::ProviderConfig& p, const std::optional<std::string>& api_key,
                                  const LlmRequest& request, const LlmEnv& env) {
    using Kind = settings::ProviderConfig::Kind;
    LlmResult<LlmAnswer> got = std::unexpected(LlmError::message(""));
    switch (p.kind) {
        case Kind::AnthropicApi: {
            if (!api_key || text::trim(*api_key).empty()) {
                return std::unexpected(LlmError::message("no Anthropic API key saved"));
            }
            got = anthropic_converse(anthropic_client_new(*api_key, env.anthropic_origin), p.model, p.effort, request, env);
            break;
        }
        case Kind::ClaudeCli:
        case Kind::CodexCli: {
            const bool claude = p.kind == Kind::ClaudeCli;
            const ToolKind tk = claude ? ToolKind::Claude : ToolKind::Codex;
            auto tool = find_cli_tool(tk, p.path, env.tool_search);
            if (!tool) {
                return std::unexpected(LlmError::message(std::string(claude ? kClaudeCli : kCodexCli) +
                                                         " not found. Install it and sign in, or set its path in Settings."));
            }
            got = claude ? run_claude_cli(*tool, p.model, p.effort, request, env) : run_codex_cli(*tool, p.model, request, env);
            break;
        }
        case Kind::Ollama: got = ollama_chat(p.base_url, p.model, request, env); break;
    }
    if (!got) return got;
    if (request.schema && !got->json) {
        auto j = extract_json_object(got->text);
        if (!j) return std::unexpected(j.error());
        got->json = std::move(*j);
    }
    if (got->citations.empty()) got->citations = harvest_links(got->text);
    return got;
}

LlmResult<LlmAnswer> llm_ask(const settings::ProviderConfig& provider, const std::optional<std::string>& api_key,
                             const LlmRequest& request, const LlmEnv& env, const UsageHookCell* hook) {
    const auto start = env.clock->now();
    auto result = run_provider(provider, api_key, request, env);
    const auto end = env.clock->now();
    const UsageHookCell::Hook* fn = hook != nullptr ? hook->get() : nullptr;
    if (fn == nullptr || env.abandoned()) return result;

    UsageRecord rec;
    rec.task = request.task;
    rec.provider = provider_display_name(provider.kind);
    rec.turn = request.turn;
    rec.ok = result.has_value();
    if (result) {
        const LlmAnswer& a = *result;
        rec.input_tokens = a.input_tokens;
        rec.output_tokens = a.output_tokens;
        rec.web_searches = a.web_searches;
        rec.cost_usd = a.cost_usd;
        rec.cache_read = a.cache_read;
        rec.cache_write = a.cache_write;
        rec.num_turns = a.num_turns;
        rec.model = a.model;
        rec.models = a.models;
    } else {
        rec.model = provider.model;
        const LlmError& e = result.error();
        switch (e.kind) {
            case LlmError::Kind::Message:
                rec.failure = UsageFailure{FailureKind::InvalidKey, llm_error_text(e)};
                break;
            case LlmError::Kind::TimedOut:
                rec.failure = UsageFailure{FailureKind::Outage, llm_error_text(e)};
                break;
            case LlmError::Kind::RequestFailed:
                rec.failure = UsageFailure{classify_llm_failure(e.text), llm_error_text(e)};
                break;
            default:
                break;
        }
    }
    const auto elapsed = end - start;
    rec.ms = elapsed.count() > 0 ? std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() : 0;
    rec.prompt_chars = prompt_chars(request);
    (*fn)(rec);
    return result;
}

}  // namespace corvane::llm

#pragma once
// One model request: the records every AI feature fills and gets back, the outside pieces a request
// uses (HTTP exchange, clock, temporary folder, tool search), the usage hook, and `llm_ask`, which
// runs a request on a provider and hands one usage record to the hook.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The records below hold JSON values, so they need the whole type.
#include <nlohmann/json.hpp>

#include "agents/llm/cli_tool.hpp"
#include "agents/llm/errors.hpp"
#include "core/json/json.hpp"
#include "core/settings/sections.hpp"

namespace corvane::llm {

struct LlmAttachment {
    std::string name;        // shown to the trader and the model
    std::string media_type;  // "image/png", "application/pdf", ...
    std::string data;        // the bytes
};
// The media type begins with "image/".
bool is_image(const LlmAttachment& a);

enum class TurnKind : std::uint8_t { Scan, Watch, Chat, Review, Comment, Repair, Fallback, Other };
// "scan", "watch", "chat", "review", "comment", "repair", "fallback", "other".
std::string_view turn_kind_text(TurnKind kind);

struct TurnRef {
    std::string id;
    std::uint32_t round = 0;
    TurnKind kind = TurnKind::Other;
};

struct LlmRequest {
    std::string system;
    std::string prompt;
    std::vector<LlmAttachment> attachments;
    std::optional<TurnRef> turn;
    std::optional<std::uint32_t> max_searches;
    std::chrono::nanoseconds timeout = std::chrono::seconds(900);
    std::optional<Json> schema;
    std::string_view task = "other";  // a static dotted name: "brief.write", "day.summary", ...
    std::uint32_t max_tokens = 12000;
    bool web = false;
};

struct Citation {
    std::string url;
    std::string title;
    bool operator==(const Citation&) const = default;
};

struct ModelUsage {
    std::string model;
    std::uint64_t input_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::uint64_t cache_read = 0;
    std::uint64_t cache_write = 0;
    std::optional<double> cost_usd;
    bool operator==(const ModelUsage&) const = default;
};

struct LlmAnswer {
    std::optional<std::uint64_t> input_tokens;
    std::optional<std::uint64_t> output_tokens;
    std::optional<std::uint64_t> web_searches;
    std::optional<double> cost_usd;
    std::optional<std::uint64_t> cache_read;
    std::optional<std::uint64_t> cache_write;
    std::optional<std::uint64_t> num_turns;
    std::string text;
    std::vector<Citation> citations;
    std::string model;
    std::vector<ModelUsage> models;
    std::optional<Json> json;
};

struct UsageFailure {
    FailureKind kind = FailureKind::Other;
    std::string message;
};

struct UsageRecord {
    std::optional<std::uint64_t> input_tokens;
    std::optional<std::uint64_t> output_tokens;
    std::optional<std::uint64_t> web_searches;
    std::optional<double> cost_usd;
    std::optional<std::uint64_t> cache_read;
    std::optional<std::uint64_t> cache_write;
    std::optional<std::uint64_t> num_turns;
    std::string model;
    std::vector<ModelUsage> models;
    std::optional<TurnRef> turn;
    std::optional<UsageFailure> failure;
    std::string_view task;
    std::string_view provider;
    std::int64_t ms = 0;
    std::int64_t prompt_chars = 0;
    bool ok = false;
};

// ---------------------------------------------------------------------------------------------
// The outside pieces.

// Monotonic time and cancellable waits; tests record the waits instead of sleeping.
class LlmClock {
public:
    virtual ~LlmClock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    // Waits d; false when stop was requested first.
    virtual bool wait(std::chrono::nanoseconds d, const std::stop_token& stop) = 0;
};
std::shared_ptr<LlmClock> real_llm_clock();

// One HTTP exchange, as the transfer layer carries it.
struct HttpCall {
    std::string method = "POST";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds timeout{900'000};  // the whole exchange
};
struct HttpReply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};
// No reply: the transfer layer's description of what went wrong.
struct HttpFailure {
    std::string text;
    bool timed_out = false;   // the exchange's own limit ran out
    bool cancelled = false;   // the stop token ended it
};
using HttpSend = std::function<std::expected<HttpReply, HttpFailure>(const HttpCall&, const std::stop_token&)>;

// The Messages API origin built in, and the override read once from CORVANE_ANTHROPIC_URL.
inline constexpr std::string_view kAnthropicOrigin = "https://api.anthropic.com";
// The origin a request uses: the override when it is https, or http on 127.0.0.1 / [::1] (one
// warning names it); the built-in origin otherwise (one warning when an override was refused).
std::string anthropic_origin_from_environment();

// Whether the URL's host is 127.0.0.1, [::1] or localhost.
bool is_loopback_url(std::string_view url);

struct LlmEnv {
    HttpSend http;
    std::shared_ptr<LlmClock> clock = real_llm_clock();
    // The folder the command-line runs make their work folders in.
    std::filesystem::path temp_dir = std::filesystem::temp_directory_path();
    ToolSearch tool_search = ToolSearch::from_environment();
    std::string anthropic_origin = std::string(kAnthropicOrigin);
    // CORVANE_OFFLINE=1: no request to any host but loopback.
    bool offline = false;
    // The caller gave up (its own timer, or the application stopping): the transfer is aborted,
    // the tool's process group killed, and nothing is recorded.
    std::stop_token stop;
    std::optional<std::chrono::steady_clock::time_point> deadline;

    bool abandoned() const;
};

// The error of a call whose caller gave up (never recorded, never shown).
LlmError abandoned_error();

// The transfer layer as the request path's HTTP exchange (TLS verified, no redirects, the stop token
// polled during the transfer; x-api-key kept as a secret header).
HttpSend transfer_send();

// The environment of the application: the transfer layer, the real clock, the system's temporary
// folder, PATH and HOME, the Messages API origin and CORVANE_OFFLINE.
LlmEnv default_llm_env();

// ---------------------------------------------------------------------------------------------
// The usage hook: filled at most once, never emptied, read without a lock once filled.
class UsageHookCell {
public:
    using Hook = std::function<void(const UsageRecord&)>;
    // False (and the hook dropped) when one is installed already.
    bool install(Hook hook);
    // The installed hook, or null.
    const Hook* get() const;

private:
    std::mutex m_;
    std::atomic<bool> ready_{false};
    Hook hook_;
};

// The provider's display name by kind: "Claude API", "Claude CLI", "Codex CLI", "Ollama".
std::string_view provider_display_name(settings::ProviderConfig::Kind kind);

// Runs the request on the provider (setup checks, the provider's path, the common answer tail).
LlmResult<LlmAnswer> run_provider(const settings::ProviderConfig& provider, const std::optional<std::string>& api_key,
                                  const LlmRequest& request, const LlmEnv& env);

// Runs the request and hands its usage record to the hook (when one is installed and the call was
// not abandoned); the provider's result comes back unchanged.
LlmResult<LlmAnswer> llm_ask(const settings::ProviderConfig& provider, const std::optional<std::string>& api_key,
                             const LlmRequest& request, const LlmEnv& env, const UsageHookCell* hook);

// The http:// and https:// links of a text, in order of first appearance, each once, as citations
// with empty titles.
std::vector<Citation> harvest_links(std::string_view text);

// Characters (Unicode scalar values) of system plus prompt.
std::int64_t prompt_chars(const LlmRequest& request);

}  // namespace corvane::llm

#pragma once
// The failures of a model request with the sentences they show, the failure kinds of the AI status,
// and the small answer readers every provider path shares.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace corvane::llm {

// The provider display names; they head request failures, usage rows and the AI status.
inline constexpr std::string_view kClaudeApi = "Claude API";
inline constexpr std::string_view kClaudeCli = "Claude CLI";
inline constexpr std::string_view kCodexCli = "Codex CLI";
inline constexpr std::string_view kOllama = "Ollama";

// What a provider failure says about the provider's health.
enum class FailureKind : std::uint8_t { InvalidKey = 0, RateLimited = 1, Outage = 2, Other = 3 };
// "invalid_key", "rate_limited", "outage", "other".
std::string_view failure_kind_text(FailureKind kind);
std::optional<FailureKind> failure_kind_from_text(std::string_view text);

struct LlmError {
    enum class Kind { Message, RequestFailed, Declined, CutOff, SearchLimit, BadFormat, TimedOut };
    Kind kind = Kind::Message;
    // Message: the sentence; RequestFailed: the detail; Declined: the reason; BadFormat: the detail.
    std::string text;
    // RequestFailed: the provider's display name.
    std::string_view provider;
    // TimedOut: the limit that elapsed.
    std::chrono::nanoseconds limit{0};

    static LlmError message(std::string text) { return {Kind::Message, std::move(text), {}, {}}; }
    static LlmError request_failed(std::string_view provider, std::string detail) {
        return {Kind::RequestFailed, std::move(detail), provider, {}};
    }
    static LlmError declined(std::string reason) { return {Kind::Declined, std::move(reason), {}, {}}; }
    static LlmError cut_off() { return {Kind::CutOff, {}, {}, {}}; }
    static LlmError search_limit() { return {Kind::SearchLimit, {}, {}, {}}; }
    static LlmError bad_format(std::string detail) { return {Kind::BadFormat, std::move(detail), {}, {}}; }
    static LlmError timed_out(std::chrono::nanoseconds limit) { return {Kind::TimedOut, {}, {}, limit}; }

    bool operator==(const LlmError&) const = default;
};

template <class T>
using LlmResult = std::expected<T, LlmError>;

// The display text: the message; "{provider} request failed: {detail}"; "the model declined the
// request ({reason})"; "the answer was cut off (max tokens)"; "the web research reached its search
// limit before it finished"; "the answer did not match the expected format: {detail}"; "timed out
// after {limit}".
std::string llm_error_text(const LlmError& error);

// A duration in its short form: "900s", "1.5s", "300ms", "1.5ms", "20µs", "7ns".
std::string duration_text(std::chrono::nanoseconds d);

// The failure kind an error text speaks of: an "HTTP {status}" head decides alone; otherwise the
// first phrase found (key, then rate, then outage phrases); else Other.
FailureKind classify_llm_failure(std::string_view text);

// The JSON value in a model's free-text answer: the whole trimmed text, else the slice from its
// first "{" to its last "}". BadFormat with the reader's message (position within the slice), or
// "no JSON object in the answer".
LlmResult<Json> extract_json_object(std::string_view answer);

// "\n\n(The trader attached {names} but this AI provider cannot open that kind of file. Say so
// briefly and work from the text.)"; "" for no names.
std::string unsupported_attachment_note(const std::vector<std::string>& names);

}  // namespace corvane::llm

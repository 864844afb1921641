#pragma once
// JSON forms of a request and an answer for the developer program and demonstrations.
//
// Request: {"system", "prompt", "task", "max_tokens", "timeout_ms", "web", "max_searches",
// "schema", "attachments": [{"name", "media_type", "data_base64"}], "turn": {"id", "round",
// "kind"}}; every member optional.
// Answer: {"text", "model", "input_tokens", "output_tokens", "web_searches", "cost_usd",
// "cache_read", "cache_write", "num_turns", "citations": [{"url", "title"}], "models": [...],
// "json"}; absent values as null.
#include <string>

#include "agents/llm/request.hpp"
#include "core/result/result.hpp"

namespace corvane::llm {

// The task text of a request read from JSON is kept by the caller (a request only borrows it).
struct OwnedRequest {
    LlmRequest request;
    std::string task;
};
Result<OwnedRequest> read_llm_request(const Json& value);
std::string llm_answer_to_json(const LlmAnswer& answer);
// The failure kind a usage record would carry for the error, or the variant's own word when the
// provider answered ("declined", "cut_off", "search_limit", "bad_format").
std::string llm_error_kind(const LlmError& error);

}  // namespace corvane::llm

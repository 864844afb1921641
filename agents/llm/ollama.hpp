#pragma once
// The local model server path: one non-streaming chat request per model request.
#include <string>
#include <string_view>

#include "agents/llm/request.hpp"

namespace corvane::llm {

// The base address: trimmed, every trailing "/" removed; "http://127.0.0.1:11434" when empty.
std::string ollama_base(std::string_view base_url);
// The chat request body.
Json ollama_body(std::string_view model, const LlmRequest& request);

LlmResult<LlmAnswer> ollama_chat(std::string_view base_url, std::string_view model, const LlmRequest& request,
                                 const LlmEnv& env);

}  // namespace corvane::llm

#pragma once
// The Messages API path: one conversation per request (prompt caching asked, the web search tool
// offered when allowed, a JSON-schema answer when asked), resent on the busy statuses, without
// caching when the API refuses it, and continued while the API pauses its own tool loop; the
// answer priced from a fixed table.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/llm/request.hpp"

namespace corvane::llm {

struct AnthropicClient {
    std::string base_url;  // scheme and host, no trailing "/"
    std::string api_key;   // trimmed
};
AnthropicClient anthropic_client_new(std::string_view api_key, std::string_view base_url);

// The prompt cut before each data marker ("\n\n<data round=\""); no empty pieces; joined they give
// the prompt back.
std::vector<std::string_view> split_data_blocks(std::string_view prompt);
// Every "cache_control" member removed, at any depth.
void strip_cache_control(Json& value);
// The content blocks of the user message for the attachments the API reads (images, PDF).
Json attachment_blocks(const std::vector<LlmAttachment>& attachments);
// The request body of a conversation's first pass.
Json anthropic_body(std::string_view model, std::string_view effort, const LlmRequest& request);
// The answer's cost from the price table; none for a model the table does not know.
std::optional<double> anthropic_cost(std::string_view model, std::uint64_t input_total, std::uint64_t output_total,
                                     std::uint64_t cache_read, std::uint64_t cache_write, std::uint64_t web_searches);

// One send with its repeats on the busy statuses; the reply as JSON (null when not JSON).
// `deadline`: the limit of the whole send with its waits (TimedOut with `limit` past it).
LlmResult<Json> anthropic_post_messages(const AnthropicClient& client, const Json& body,
                                        std::chrono::steady_clock::time_point deadline,
                                        std::chrono::nanoseconds limit, const LlmEnv& env);

LlmResult<LlmAnswer> anthropic_converse(const AnthropicClient& client, std::string_view model,
                                        std::string_view effort, const LlmRequest& request, const LlmEnv& env);

}  // namespace corvane::llm

#pragma once
// LLM usage accounting: one llm_usage row per request, then the AI status.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/llm/request.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::llm {

// The per-model usage as compact JSON: [{"model","input_tokens","output_tokens","cache_read",
// "cache_write","cost_usd"|null}, ...].
std::string models_json(const std::vector<ModelUsage>& models);

// Writes the row (a failed insert is logged at debug level, "usage not recorded: {}") and then, in
// every case, notes the outcome in the AI status. own_provider: the display name of the settings'
// own provider kind.
void record_llm_usage(records::SharedDb& db, const UsageRecord& record, std::int64_t now_ms,
                      std::string_view own_provider);

}  // namespace corvane::llm

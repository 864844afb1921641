#pragma once
// What the AI work of a recent window cost, per task, per model and in total, with a projection
// of the month, and the AI work the application avoided.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::scorecard {

struct TaskUsage {
    std::string task;
    std::string label;
    std::vector<std::string> models;
    std::int64_t calls = 0;
    std::int64_t failed = 0;
    std::int64_t input_tokens = 0;
    std::int64_t output_tokens = 0;
    double cost_usd = 0;
    std::int64_t unpriced = 0;
};

struct ModelTotals {
    std::string model;
    std::string provider;
    std::int64_t calls = 0;
    std::int64_t input_tokens = 0;
    std::int64_t output_tokens = 0;
    std::int64_t cache_read = 0;
    std::int64_t cache_write = 0;
    bool cache_known = false;
    double cost_usd = 0;
};

struct AiSavedCounts {
    std::int64_t news_filtered = 0;
    std::int64_t code_briefs = 0;
    std::int64_t companion_answered = 0;
    std::int64_t scans_skipped = 0;
    std::int64_t research_reused = 0;
    std::int64_t briefs_hybrid = 0;
    std::int64_t briefs_light = 0;
    std::int64_t news_batched = 0;
    std::int64_t wakes_settled = 0;
    std::int64_t watch_lines = 0;
    std::int64_t comments_in_code = 0;
};

struct AiUsageReport {
    std::uint32_t days = 0;
    std::vector<TaskUsage> tasks;
    std::int64_t calls = 0;
    double cost_usd = 0;
    double month_estimate_usd = 0;
    std::int64_t active_days = 0;
    std::vector<std::string> providers;
    AiSavedCounts saved;
    std::vector<ModelTotals> models;
};

std::string_view task_label(std::string_view task);
// `days` already clamped to 1..365; the window is the days * 24 hours before now_ms.
Result<AiUsageReport> ai_usage_report(records::SharedDb& db, std::uint32_t days, std::int64_t now_ms);
std::string ai_usage_json(const AiUsageReport& r);

}  // namespace corvane::scorecard

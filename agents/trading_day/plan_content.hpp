#pragma once
// A day plan: one committed version's content (symbols, sessions in broker hours, the playbook
// versions to follow with their rules as they read at commit time, intentions, limits, preparation
// answers and Setup Radar matches), its stored JSON form, and the plan as the UI submits it.
//
// Reading: one JSON value with nothing after it; each record a JSON object whose unknown keys are
// skipped and whose keys may appear once; null reads as absent where a value may be absent.
// Writing: compact, keys in the order of the members below.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::trading_day {

struct SessionPlan {
    std::uint8_t from_hour = 0;  // broker hours
    std::uint8_t to_hour = 0;
    std::string label;
    bool operator==(const SessionPlan&) const = default;
};

struct PromptAnswer {
    std::string prompt;
    std::string answer;
    bool operator==(const PromptAnswer&) const = default;
};

struct PlaybookRuleSnap {
    std::string group;
    std::string text;
    bool required = false;
    bool operator==(const PlaybookRuleSnap&) const = default;
};

struct PlaybookRef {
    std::int64_t version_id = 0;
    std::int64_t playbook_id = 0;
    std::string name;
    std::uint32_t version = 0;
    std::vector<PlaybookRuleSnap> rules;
    bool operator==(const PlaybookRef&) const = default;
};

struct RadarPlanRef {
    std::int64_t candidate_id = 0;
    std::string setup_name;
    std::uint32_t revision = 0;
    std::string symbol;
    std::string timeframe;
    std::string bar_time;
    std::int64_t observed_ms = 0;
    std::optional<std::int64_t> revision_id;
    std::optional<std::string> ref;
    bool operator==(const RadarPlanRef&) const = default;
};

struct PlanContent {
    std::vector<std::string> symbols;
    std::vector<SessionPlan> sessions;
    std::vector<PlaybookRef> playbooks;
    std::string intentions;
    std::optional<std::uint32_t> max_trades;
    std::optional<double> max_loss;
    std::vector<PromptAnswer> prompts;
    std::vector<RadarPlanRef> radar;
    // Field by field; max_loss values compare as numbers.
    bool operator==(const PlanContent&) const = default;
};

// The plan as submitted: playbook versions named by id.
struct PlanInput {
    std::vector<std::string> symbols;
    std::vector<SessionPlan> sessions;
    std::vector<std::int64_t> playbook_version_ids;
    std::string intentions;
    std::optional<std::uint32_t> max_trades;
    std::optional<double> max_loss;
    std::vector<PromptAnswer> prompts;
    std::vector<RadarPlanRef> radar;
    bool operator==(const PlanInput&) const = default;
};

Result<PlanContent> plan_content_from_json(std::string_view text);
std::string plan_content_to_json(const PlanContent& plan);
void write_plan_content(JsonWriter& w, const PlanContent& plan);

// The object form of a submitted plan, from text or from a value already read.
Result<PlanInput> plan_input_from_json(std::string_view text);
Result<PlanInput> plan_input_from_value(const Json& value);

}  // namespace corvane::trading_day

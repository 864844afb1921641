#pragma once
// The request of the AI day summary: the fixed instruction text, the day block the model is shown
// (results, plan, comparisons, the trader's notes, reflection and lesson, texts cut and framed as
// data), the answer schema and the call's limits. Sending it, checking and storing the answer are
// the summary command's; nothing here acts on an answer.
#include <string_view>

#include <nlohmann/json.hpp>  // the request holds a Json schema

#include "agents/llm/request.hpp"
#include "agents/trading_day/day_facts.hpp"
#include "agents/trading_day/day_view.hpp"
#include "core/json/json.hpp"

namespace corvane::trading_day {

extern const std::string_view kDaySummarySystem;

inline constexpr std::size_t kSummaryNotes = 20;
inline constexpr std::size_t kSummaryNoteChars = 400;
inline constexpr std::size_t kSummaryLongTextChars = 1500;

// The day block: a JSON object whose keys (at every depth) are in byte order.
Json day_summary_block(const DayFacts& facts, const TradingDayRow& row);

// The whole request. Never fails.
llm::LlmRequest day_summary_prompt(const DayFacts& facts, const TradingDayRow& row);

}  // namespace corvane::trading_day

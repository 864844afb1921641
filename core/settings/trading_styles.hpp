#pragma once
// The three built-in trading styles and the two skill edits a style makes to a role's skill list.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result/result.hpp"
#include "core/settings/sections.hpp"
#include "core/settings/settings.hpp"

namespace corvane::settings {

struct TradingStyle {
    std::string key;
    std::string label;
    std::string description;
    std::vector<std::string> lines;
    // Copied into the desk settings field of the same name.
    std::string auto_min_confidence;
    double auto_min_reward_risk = 0;
    double auto_max_portfolio_risk_pct = 0;
    std::uint32_t scan_minutes = 0;
    std::uint32_t auto_min_quality = 0;
    std::uint32_t auto_max_currency_positions = 0;
    std::uint32_t max_ideas_per_day = 0;
    bool scan_on_change = false;
};

// "conservative", "balanced", "aggressive", in that order (built fresh on each call).
std::vector<TradingStyle> builtin_trading_styles();

// The entry with this key: enabled set, text replaced by the given text, or by the defaults' text
// of the same key ("" when the defaults have none). A key missing from the list changes nothing.
void set_role_skill(std::vector<Skill>& skills, const std::vector<Skill>& defaults, std::string_view key, bool enabled,
                    std::optional<std::string_view> text);
// Every "style" entry removed; with (name, text) a new enabled entry "style" inserted first.
void set_style_instruction(std::vector<Skill>& skills,
                           std::optional<std::pair<std::string_view, std::string_view>> name_and_text);

// Applies a style to the settings in memory: the lead's and the strategist's skills, the style
// skill, agents.style and the eight desk values. "unknown style {id}" (nothing changed) for an id
// that names no built-in style (exact, case-sensitive).
Status apply_trading_style_to(Settings& settings, std::string_view style);

}  // namespace corvane::settings

#pragma once
// The built-in configuration of the six agent roles: names, descriptions, tools, limits with
// their bounds, and guidance skills; and the filling step that completes stored roles from it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/settings/sections.hpp"

namespace corvane::settings {

enum class AgentRole { Lead, Researcher, Strategist, NewsAnalyst, DeepDive, Reviewer };
inline constexpr std::size_t kAgentRoleCount = 6;

// The role's key in the `agents` section ("lead", "researcher", ...).
std::string_view agent_role_key(AgentRole role);
std::optional<AgentRole> agent_role_from_key(std::string_view key);
AgentConfig& agent_role(AgentsConfig& agents, AgentRole role);
const AgentConfig& agent_role(const AgentsConfig& agents, AgentRole role);

struct BuiltinTool {
    std::string_view id;
    std::string_view title;
    std::string_view description;
};

struct BuiltinLimit {
    std::string_view id;
    std::string_view title;
    std::string_view description;
    std::uint32_t min;
    std::uint32_t max;
    std::uint32_t value;
};

struct BuiltinSkill {
    std::string_view id;
    std::string_view name;
    std::string_view text;
};

std::span<const BuiltinTool> builtin_tools(AgentRole role);
std::span<const BuiltinLimit> builtin_limits(AgentRole role);
std::span<const BuiltinSkill> builtin_skills(AgentRole role);

// One role's built-in configuration: enabled, built-in name and description, every tool on,
// limits at their defaults, every built-in skill enabled and marked built in.
AgentConfig default_agent_config(AgentRole role);

// Style "balanced" and the six built-in roles.
AgentsConfig agents_settings_default();

// Completes every role from its built-in configuration: blank name/description take the
// built-in ones; missing built-in skills are appended; missing built-in tools are added on;
// missing built-in limits are added and every built-in limit is brought into its bounds.
// Entries the trader added are left alone.
void fill_agent_roles(AgentsConfig& agents);
void fill_agent_role(AgentRole role, AgentConfig& config);

// A role named by its identifier ("lead", ...), or as an object whose one key is the identifier.
// Any other value fails "unknown variant `{x}`, expected one of `lead`, `researcher`,
// `strategist`, `news_analyst`, `deep_dive`, `reviewer`" (an invalid-type sentence for non-text).
Result<AgentRole> read_agent_role_value(const Json& value);

// The role's system text: "- " and the trimmed text of each enabled skill whose text is not blank
// and whose id is not left out, then "Additional instructions from the trader:\n" and the trimmed
// instructions when they are not blank; one line break between items.
std::string agent_system_text(const AgentConfig& config, std::span<const std::string_view> leave_out = {});

// The provider a role's work runs on: its own, else the settings' provider.
ProviderConfig role_provider(const AgentConfig& role, const ProviderConfig& settings_provider);
// The news analyst's provider with the economy rule: while the role is on, has no provider of its
// own and economy is not false, an anthropic_api provider runs "claude-haiku-5-5" with effort "low"
// and a claude_cli provider "haiku" with effort "low" (same path); other kinds unchanged.
ProviderConfig economy_provider(const AgentConfig& role, const ProviderConfig& settings_provider);

// The agent editor's save of one role: the name trimmed and cut to 40 characters ("give the agent
// a name" when empty), each skill's name trimmed and cut to 60 and text trimmed and cut to 2000,
// skills with both empty dropped, instructions cut to 4000 (not trimmed).
Result<AgentConfig> clean_agent_for_save(AgentConfig config);

}  // namespace corvane::settings

#pragma once
// The built-in configuration of the six agent roles: names, descriptions, tools, limits with
// their bounds, and guidance skills; and the filling step that completes stored roles from it.
#include <cstdint>
#include <span>
#include <string_view>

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

}  // namespace corvane::settings

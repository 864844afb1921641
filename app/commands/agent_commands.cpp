#include "app/commands/agent_commands.hpp"

#include "core/log/log.hpp"
#include "core/settings/agent_roles.hpp"
#include "core/settings/trading_styles.hpp"

namespace corvane::commands {
namespace {

using dispatch::Args;
using settings::Settings;

constexpr const char* kLog = "corvane_desktop_lib::agents";

Result<Json> null_or(const Status& s) {
    if (!s) return std::unexpected(s.error());
    return Json();
}

// The role id: its text, or an object whose one key is the id.
Result<settings::AgentRole> role_arg(const Args& a) {
    Json value;
    if (auto obj = a.record("id", "enum AgentRole")) {
        value = **obj;
    } else {
        CORVANE_TRY(text, a.text("id"));
        value = *text;
    }
    auto role = settings::read_agent_role_value(value);
    if (!role) return std::unexpected(a.invalid("id", role.error().message));
    return *role;
}

}  // namespace

Status apply_trading_style(const AgentContext& ctx, std::string_view style) {
    Status result;
    ctx.with_settings([&](Settings& s) {
        if (auto applied = settings::apply_trading_style_to(s, style); !applied) {
            result = applied;
            return;
        }
        LOG_INFO(kLog, "Trading style set to {}", style);
        result = ctx.save(s);
    });
    return result;
}

void register_agent_commands(dispatch::Dispatcher& d, AgentContext context) {
    auto ctx = std::make_shared<AgentContext>(std::move(context));
    d.register_handler("set_trading_style", [ctx](const Args& a) -> Result<Json> {
        CORVANE_TRY(style, a.text("style"));
        return null_or(apply_trading_style(*ctx, *style));
    });
    d.register_handler("save_agent", [ctx](const Args& a) -> Result<Json> {
        CORVANE_TRY(role, role_arg(a));
        CORVANE_TRY(raw, a.record("config", "struct AgentConfig"));
        auto config = settings::read_agent_config_value(**raw);
        if (!config) return std::unexpected(a.invalid("config", config.error().message));
        CORVANE_TRY(cleaned, settings::clean_agent_for_save(std::move(*config)));
        Status saved;
        ctx->with_settings([&](Settings& s) {
            settings::agent_role(s.agents, *role) = std::move(*cleaned);
            settings::fill_agent_roles(s.agents);
            saved = ctx->save(s);
        });
        return null_or(saved);
    });
    d.register_handler("reset_agent", [ctx](const Args& a) -> Result<Json> {
        CORVANE_TRY(role, role_arg(a));
        Status saved;
        ctx->with_settings([&](Settings& s) {
            settings::agent_role(s.agents, *role) = settings::default_agent_config(*role);
            saved = ctx->save(s);
        });
        return null_or(saved);
    });
}

}  // namespace corvane::commands

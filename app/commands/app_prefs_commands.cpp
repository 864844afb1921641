#include "app/commands/app_prefs_commands.hpp"

#include <fmt/format.h>

#include "core/settings/sections.hpp"
#include "platform/login_item/login_item.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {

bool login_item_enabled() { return login_item::is_enabled(); }

Status set_login_item(bool on) {
    if (!on) return login_item::disable();
    auto program = login_item::current_program();
    if (!program) return std::unexpected(program.error());
    return login_item::enable(*program, {"--minimized"});
}

void register_app_prefs_commands(dispatch::Dispatcher& d, AppPrefsContext ctx) {
    d.register_handler("get_app_prefs", [ctx](const dispatch::Args&) -> Result<Json> {
        settings::AppPrefs prefs;
        ctx.with_settings([&](settings::Settings& s) { prefs = s.prefs; });
        prefs.launch_at_login = ctx.login_enabled();
        return shell::json_text_answer(settings::app_prefs_to_text(prefs));
    });
    d.register_handler("set_app_prefs", [ctx](const dispatch::Args& a) -> Result<Json> {
        auto value = a.record("prefs", "struct AppPrefs");
        if (!value) return std::unexpected(value.error());
        auto prefs = settings::read_app_prefs_value(**value);
        if (!prefs) return std::unexpected(a.invalid("prefs", prefs.error().message));
        if (prefs->watchdog_no_eval_hours > 72 || prefs->watchdog_lead_failures > 20 ||
            prefs->watchdog_mt_offline_minutes > 1440) {
            return fail("the watchdog waits 0-72 hours, 0-20 failures and 0-1440 minutes");
        }
        if (auto switched = ctx.set_login(prefs->launch_at_login); !switched) {
            return fail(fmt::format("could not {} start at login: {}", prefs->launch_at_login ? "enable" : "disable",
                                    switched.error().message));
        }
        Status saved;
        ctx.with_settings([&](settings::Settings& s) {
            const bool notice_shown = s.prefs.background_notice_shown;
            s.prefs = *prefs;
            s.prefs.background_notice_shown = notice_shown;
            saved = ctx.save(s);
        });
        if (!saved) return std::unexpected(saved.error());
        return Json();
    });
}

}  // namespace corvane::commands

#include "app/commands/spread_commands.hpp"

#include "agents/exec_quality/spread_samples.hpp"
#include "agents/records_db/shared_db.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {

void register_spread_commands(dispatch::Dispatcher& d, std::shared_ptr<records::SharedDb> db,
                              std::function<std::int64_t()> now_ms) {
    if (!db) return;
    if (!now_ms) now_ms = [] { return records::now_ms(); };
    d.register_handler("spread_profile", [db, now_ms](const dispatch::Args& a) -> Result<Json> {
        auto symbol = a.text("symbol");
        if (!symbol) return std::unexpected(symbol.error());
        // A failed read is answered as such, never as "nothing recorded".
        auto profile = exec_quality::read_spread_profile(*db, *symbol, now_ms());
        if (!profile) return std::unexpected(profile.error());
        if (profile->samples == 0) return Json(nullptr);
        return shell::json_text_answer(exec_quality::spread_profile_json(*profile));
    });
}

}  // namespace corvane::commands

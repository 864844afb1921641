#include "app/trading_day/trading_day_commands.hpp"

#include "agents/calendar/calendar.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trading_day/day_view.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::trading_day_app {

Result<ResolvedDay> resolve_trading_day(records::SharedDb& shared, std::string_view settings_login,
                                        std::optional<std::string_view> day, std::int64_t now_ms) {
    ResolvedDay out;
    out.key = trading_day::current_trading_account(shared, settings_login);
    std::optional<std::int64_t> last_measured;
    if (out.key.account_id == trading_day::kLegacyAccountId) last_measured = calendar::kv_broker_offset_s(shared);
    const auto offset = trading_day::day_offset_for(shared, out.key, last_measured);
    CORVANE_TRY(number, trading_day::resolve_day_text(day.value_or(""), offset, now_ms));
    out.context = trading_day::broker_clock_notes(*number, offset, now_ms);
    return out;
}

namespace {

Result<Json> view_answer(records::SharedDb& db, std::int64_t day_id, const trading_day::DayContext& ctx) {
    CORVANE_TRY(view, trading_day::load_trading_day(db, day_id, ctx));
    return shell::json_text_answer(trading_day::trading_day_view_json(*view));
}

}  // namespace

void register_trading_day_commands(dispatch::Dispatcher& d, TradingDayContext ctx) {
    if (!ctx.history_db) return;
    auto db = ctx.history_db;
    auto login = ctx.settings_login ? ctx.settings_login : [] { return std::string(); };
    auto now = ctx.now_ms;
    d.register_handler("trading_day_open", [db, login, now](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(day, a.opt_text("day"));
        const std::int64_t now_ms = now();
        CORVANE_TRY(resolved, resolve_trading_day(*db, login(), *day, now_ms));
        if (auto ok = trading_day::check_plan_day(resolved->context); !ok) return std::unexpected(ok.error());
        std::int64_t day_id = 0;
        {
            auto g = db->lock();
            CORVANE_TRY(id, trading_day::ensure_trading_day_id(g.db(), resolved->key, resolved->context, now_ms));
            day_id = *id;
        }
        return view_answer(*db, day_id, resolved->context);
    });
    d.register_handler("trading_day_get", [db, login, now](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(day, a.text("day"));
        CORVANE_TRY(resolved, resolve_trading_day(*db, login(), *day, now()));
        auto id = trading_day::find_trading_day_id(*db, resolved->key, resolved->context.day);
        if (!id) return Json(nullptr);
        return view_answer(*db, *id, resolved->context);
    });
}

}  // namespace corvane::trading_day_app

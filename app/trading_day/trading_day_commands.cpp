#include "app/trading_day/trading_day_commands.hpp"

#include "agents/calendar/calendar.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/accounts/active_account.hpp"
#include "agents/trading_day/day_facts.hpp"
#include "agents/trading_day/day_notes.hpp"
#include "agents/trading_day/day_queries.hpp"
#include "agents/trading_day/day_view.hpp"
#include "core/json/json.hpp"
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

std::int64_t active_trading_account(records::SharedDb& shared) {
    auto g = shared.lock();
    if (auto active = accounts::read_active_account(g.db())) return active->id;
    return trading_day::kLegacyAccountId;
}

Result<std::vector<trading_day::PositionFields>> positions_argument(const dispatch::Args& args) {
    CORVANE_TRY(value, args.value("positions", false));
    std::vector<trading_day::PositionFields> out;
    if (!*value) return out;
    constexpr std::string_view kShape = "a list of positions, each an object of texts";
    if (!(*value)->is_array()) return std::unexpected(args.invalid("positions", kShape));
    for (const auto& p : **value) {
        if (!p.is_object()) return std::unexpected(args.invalid("positions", kShape));
        trading_day::PositionFields fields;
        for (const auto& [k, v] : p.items()) {
            if (!v.is_string()) return std::unexpected(args.invalid("positions", kShape));
            fields[k] = v.get<std::string>();
        }
        out.push_back(std::move(fields));
    }
    return out;
}

namespace {

std::string view_json(const trading_day::TradingDayView& view) { return trading_day::trading_day_view_json(view); }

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
        CORVANE_TRY(view, trading_day::open_trading_day(*db, resolved->key, resolved->context, now_ms));
        return shell::json_text_answer(view_json(*view));
    });
    d.register_handler("trading_day_get", [db, login, now](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(day, a.text("day"));
        CORVANE_TRY(resolved, resolve_trading_day(*db, login(), *day, now()));
        auto id = trading_day::find_trading_day_id(*db, resolved->key, resolved->context.day);
        if (!id) return Json(nullptr);
        return view_answer(*db, *id, resolved->context);
    });
    d.register_handler("trading_day_list", [db, login, now](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(from, a.text("from"));
        CORVANE_TRY(to, a.text("to"));
        const std::int64_t now_ms = now();
        const auto key = trading_day::current_trading_account(*db, login());
        std::optional<std::int64_t> last_measured;
        if (key.account_id == trading_day::kLegacyAccountId) last_measured = calendar::kv_broker_offset_s(*db);
        const auto offset = trading_day::day_offset_for(*db, key, last_measured);
        CORVANE_TRY(list, trading_day::list_trading_days(*db, key, offset, now_ms, *from, *to));
        JsonWriter w;
        trading_day::write_day_list(w, *list);
        return shell::json_text_answer(w.take());
    });
    d.register_handler("trading_day_facts", [db, login, now](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(day, a.text("day"));
        CORVANE_TRY(fields, positions_argument(a));
        const std::int64_t now_ms = now();
        CORVANE_TRY(resolved, resolve_trading_day(*db, login(), *day, now_ms));
        auto rows = trading_day::parse_position_rows(*fields, resolved->context);
        CORVANE_TRY(facts, trading_day::build_day_facts(*db, resolved->key, resolved->context, std::move(rows), now_ms));
        // The earlier-history hint only speaks of the account the terminal is bound to.
        if (active_trading_account(*db) != resolved->key.account_id) facts->legacy_hint.reset();
        return shell::json_text_answer(trading_day::day_facts_json(*facts));
    });
    d.register_handler("trading_day_add_note", [db, login, now](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(day, a.text("day"));
        CORVANE_TRY(phase, a.text("phase"));
        CORVANE_TRY(text, a.text("text"));
        const std::int64_t now_ms = now();
        CORVANE_TRY(resolved, resolve_trading_day(*db, login(), *day, now_ms));
        CORVANE_TRY(view, trading_day::trading_day_add_note_impl(*db, resolved->key, resolved->context, *phase, *text,
                                                                 now_ms));
        return shell::json_text_answer(view_json(*view));
    });
}

}  // namespace corvane::trading_day_app

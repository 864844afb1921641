#include "app/commands/price_alert_commands.hpp"

#include <cmath>

#include <fmt/format.h>

#include "agents/price_alerts/wording.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"
#include "engine/queue/queue.hpp"
#include "engine/wire/command.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {
namespace {

constexpr const char* kLog = "corvane_desktop_lib::price_alerts";

Result<std::shared_ptr<records::SharedDb>> database(const PriceAlertContext& ctx) {
    if (!ctx.history_db) return fail("the records database is not open");
    return ctx.history_db;
}

}  // namespace

std::optional<double> fetch_quote(engine::Engine& engine, std::string_view symbol) {
    auto reply = engine::engine_request(engine, engine::cmd::Quote{std::string(symbol)}, "watch");
    if (!reply || !reply->ok()) return std::nullopt;
    auto bid = engine::field_f64(reply->fields, "BID");
    if (!bid || !std::isfinite(*bid) || !(*bid > 0)) return std::nullopt;
    return bid;
}

void announce_price_alerts_changed(const PriceAlertContext& ctx) {
    if (ctx.emit) ctx.emit("price-alerts-changed", Json());
    if (ctx.phone_push) ctx.phone_push();
}

Result<std::string> save_price_alert(const PriceAlertContext& ctx, const price_alerts::NewAlert& alert) {
    CORVANE_TRY(db, database(ctx));
    const std::int64_t now = ctx.now_ms();
    CORVANE_TRY(checked, price_alerts::check_new_alert(alert, now));
    std::optional<double> bid;
    if (!price_alerts::is_bar_kind(checked->kind) && ctx.engine && engine::ea_online(*ctx.engine))
        bid = fetch_quote(*ctx.engine, checked->symbol);
    CORVANE_TRY(row, price_alerts::store_alert(**db, alert, bid, "app", now));
    const std::string condition = price_alerts::describe_price_alert(*row);
    LOG_INFO(kLog, "Alert set: {} {}", row->symbol, condition);
    announce_price_alerts_changed(ctx);
    return price_alerts::alert_view_json(*row);
}

void register_price_alert_commands(dispatch::Dispatcher& d, std::shared_ptr<const PriceAlertContext> ctx) {
    d.register_handler("price_alerts_list", [ctx](const dispatch::Args&) -> Result<Json> {
        CORVANE_TRY(db, database(*ctx));
        (void)price_alerts::expire_alerts(**db, ctx->now_ms());
        std::string out = "{\"alerts\":[";
        const auto alerts = price_alerts::list_alerts(**db);
        for (std::size_t i = 0; i < alerts.size(); ++i) {
            if (i) out += ',';
            out += price_alerts::alert_view_json(alerts[i]);
        }
        out += "],\"fires\":[";
        const auto fires = price_alerts::list_alert_fires(**db, 200);
        for (std::size_t i = 0; i < fires.size(); ++i) {
            if (i) out += ',';
            out += price_alerts::alert_fire_json(fires[i]);
        }
        out += "]}";
        return shell::json_text_answer(out);
    });

    d.register_handler("price_alert_save", [ctx](const dispatch::Args& a) -> Result<Json> {
        auto value = a.record("alert", "struct NewAlert");
        if (!value) return std::unexpected(value.error());
        auto alert = price_alerts::new_alert_from_value(**value);
        if (!alert) return std::unexpected(a.invalid("alert", alert.error().message));
        CORVANE_TRY(view, save_price_alert(*ctx, *alert));
        return shell::json_text_answer(*view);
    });

    d.register_handler("price_alert_pause", [ctx](const dispatch::Args& a) -> Result<Json> {
        auto id = a.text("id");
        if (!id) return std::unexpected(id.error());
        auto paused = a.flag("paused");
        if (!paused) return std::unexpected(paused.error());
        CORVANE_TRY(db, database(*ctx));
        if (auto r = price_alerts::set_alert_paused(**db, *id, *paused, ctx->now_ms()); !r)
            return std::unexpected(r.error());
        announce_price_alerts_changed(*ctx);
        return Json();
    });

    d.register_handler("price_alert_delete", [ctx](const dispatch::Args& a) -> Result<Json> {
        auto id = a.text("id");
        if (!id) return std::unexpected(id.error());
        CORVANE_TRY(db, database(*ctx));
        if (!price_alerts::delete_alert(**db, *id)) return fail("That alert no longer exists.");
        announce_price_alerts_changed(*ctx);
        return Json();
    });

    d.register_handler("price_alert_clear_history", [ctx](const dispatch::Args&) -> Result<Json> {
        CORVANE_TRY(db, database(*ctx));
        price_alerts::clear_alert_fires(**db);
        announce_price_alerts_changed(*ctx);
        return Json();
    });
}

}  // namespace corvane::commands

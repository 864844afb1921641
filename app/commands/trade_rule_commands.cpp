#include "app/commands/trade_rule_commands.hpp"

#include <fmt/format.h>

#include "agents/records/mgmt_snapshot.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trade_rules/overview.hpp"
#include "agents/trade_rules/presets.hpp"
#include "agents/trade_rules/trades.hpp"
#include "app/terms/terms.hpp"
#include "core/log/log.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {
namespace {

constexpr const char* kLog = "corvane_desktop_lib::trade_rules";
constexpr std::string_view kChanged = "trade-rules-changed";

Status terms_gate(const TradeRuleContext& ctx) {
    std::string accepted;
    ctx.with_settings([&](settings::Settings& s) { accepted = s.terms_accepted_version; });
    return terms::require_terms_accepted(accepted);
}

void announce(const TradeRuleContext& ctx) {
    if (ctx.emit) ctx.emit(kChanged, Json());
}

Result<std::shared_ptr<records::SharedDb>> database(const TradeRuleContext& ctx) {
    if (!ctx.history_db) return fail("the records database is not open");
    return ctx.history_db;
}

std::string preset_label(sql::Db& db, const std::optional<std::uint64_t>& id) {
    if (!id) return "none";
    auto p = trade_rules::preset_by_id(db, static_cast<std::int64_t>(*id));
    return p ? fmt::format("\"{}\"", p->name) : fmt::format("#{}", *id);
}

Result<std::int64_t> preset_id_arg(const dispatch::Args& a, std::string_view key, bool required) {
    if (required) {
        auto v = a.i64(key);
        if (!v) return std::unexpected(v.error());
        if (*v < 0) return std::unexpected(a.invalid(key, fmt::format("invalid value: integer `{}`, expected u64", *v)));
        return *v;
    }
    return std::int64_t{0};
}

}  // namespace

Status trade_rule_pick(const TradeRuleContext& ctx, std::int64_t ticket, std::optional<std::int64_t> preset_id) {
    CORVANE_TRY(db, database(ctx));
    if (preset_id) {
        if (auto ok = terms_gate(ctx); !ok) return ok;
    }
    const auto account = ctx.current_account ? ctx.current_account() : std::nullopt;
    const std::int64_t now = ctx.now_ms();
    std::string name = "no preset";
    {
        auto g = (*db)->lock();
        if (preset_id) {
            auto p = trade_rules::preset_by_id(g.db(), *preset_id);
            if (!p) return fail(std::string(trade_rules::kPresetGone));
            name = p->name;
        }
        if (auto r = trade_rules::pick_rule_trade(g.db(), ticket, preset_id, account, now); !r) return r;
        const std::int64_t open_ms = trade_rules::rule_trade_open_ms(g.db(), ticket);
        records::record_management_snapshot(g.db(), account, ticket, open_ms, preset_id, "you", now);
    }
    LOG_INFO(kLog, "Trade rules: #{} now runs {}", ticket, name);
    announce(ctx);
    return {};
}

void register_trade_rule_commands(dispatch::Dispatcher& d, std::shared_ptr<const TradeRuleContext> ctx) {
    d.register_handler("trade_rules_overview", [ctx](const dispatch::Args&) -> Result<Json> {
        CORVANE_TRY(db, database(*ctx));
        std::int64_t magic = 0;
        ctx->with_settings([&](settings::Settings& s) { magic = s.desk.magic; });
        const auto overview = trade_rules::build_trade_rules_overview(**db, magic);
        return shell::json_text_answer(trade_rules::overview_json(overview));
    });

    d.register_handler("trade_rules_set", [ctx](const dispatch::Args& a) -> Result<Json> {
        auto value = a.value("settings");
        if (!value) return std::unexpected(value.error());
        auto settings = trade_rules::settings_from_value(**value);
        if (!settings) return std::unexpected(a.invalid("settings", settings.error().message));
        CORVANE_TRY(db, database(*ctx));
        if (settings->enabled) {
            if (auto ok = terms_gate(*ctx); !ok) return std::unexpected(ok.error());
        }
        std::string manual, desk;
        {
            auto g = (*db)->lock();
            if (auto r = trade_rules::save_trade_rule_settings(g.db(), *settings); !r) return std::unexpected(r.error());
            manual = preset_label(g.db(), settings->default_manual);
            desk = preset_label(g.db(), settings->default_auto);
        }
        LOG_INFO(kLog, "Trade rules {}: new manual trades {}, desk trades {}", settings->enabled ? "on" : "off", manual,
                 desk);
        announce(*ctx);
        return Json();
    });

    d.register_handler("trade_preset_save", [ctx](const dispatch::Args& a) -> Result<Json> {
        auto value = a.record("preset", "struct NewPreset");
        if (!value) return std::unexpected(value.error());
        auto preset = trade_rules::new_preset_from_value(**value);
        if (!preset) return std::unexpected(a.invalid("preset", preset.error().message));
        CORVANE_TRY(db, database(*ctx));
        Result<trade_rules::Preset> saved = fail("");
        {
            auto g = (*db)->lock();
            saved = trade_rules::save_preset(g.db(), *preset, ctx->now_ms());
        }
        if (!saved) return std::unexpected(saved.error());
        LOG_INFO(kLog, "Trade rules: preset \"{}\" saved ({})", saved->name, saved->summary);
        announce(*ctx);
        return shell::json_text_answer(trade_rules::preset_json(*saved));
    });

    d.register_handler("trade_preset_delete", [ctx](const dispatch::Args& a) -> Result<Json> {
        auto id = preset_id_arg(a, "id", true);
        if (!id) return std::unexpected(id.error());
        CORVANE_TRY(db, database(*ctx));
        {
            auto g = (*db)->lock();
            if (auto r = trade_rules::delete_preset(g.db(), *id); !r) return std::unexpected(r.error());
        }
        LOG_INFO(kLog, "Trade rules: preset #{} deleted; its trades are no longer managed", *id);
        announce(*ctx);
        return Json();
    });

    d.register_handler("trade_rule_pick", [ctx](const dispatch::Args& a) -> Result<Json> {
        auto ticket = a.i64("ticket");
        if (!ticket) return std::unexpected(ticket.error());
        auto preset = a.opt_i64("presetId");
        if (!preset) return std::unexpected(preset.error());
        if (*preset && **preset < 0)
            return std::unexpected(a.invalid("presetId", fmt::format("invalid value: integer `{}`, expected u64", **preset)));
        if (auto r = trade_rule_pick(*ctx, *ticket, *preset); !r) return std::unexpected(r.error());
        return Json();
    });
}

}  // namespace corvane::commands

#include "app/commands/ea_setup_commands.hpp"

#include <memory>
#include <mutex>
#include <string>

#include "core/log/log.hpp"
#include "engine/ea_setup/connect.hpp"
#include "engine/ea_setup/discovery.hpp"
#include "engine/ea_setup/hosts_relay.hpp"
#include "engine/ea_setup/install.hpp"
#include "engine/ea_setup/setup_status.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {
namespace {

using dispatch::Args;
namespace es = ea_setup;

constexpr const char* kLog = "corvane_desktop_lib::ea_setup";

struct BridgeValues {
    std::string host;
    std::uint16_t port = 80;
    std::string api_key;
    std::string symbol;
};

BridgeValues bridge_values(const EaSetupContext& ctx) {
    BridgeValues v;
    ctx.with_settings([&](settings::Settings& s) {
        v.host = s.bridge_host;
        v.port = s.bridge_port;
        v.api_key = s.api_key;
        v.symbol = es::chart_symbol(s.brief.symbols);
    });
    return v;
}

std::uint16_t listen_port(const EaSetupContext& ctx) { return ctx.listen_port ? ctx.listen_port() : 0; }

}  // namespace

void register_ea_setup_commands(dispatch::Dispatcher& d, EaSetupContext context) {
    auto ctx = std::make_shared<const EaSetupContext>(std::move(context));

    d.register_handler("setup_status", [ctx](const Args&) -> Result<Json> {
        BridgeValues v = bridge_values(*ctx);
        const std::uint16_t listen = listen_port(*ctx);
        auto status = es::collect_setup_status(ctx->env(), std::move(v.host), v.port, listen);
        return shell::json_text_answer(es::setup_status_json(status));
    });

    d.register_handler("install_ea", [ctx](const Args& a) -> Result<Json> {
        auto dir = a.text("dataDir");
        if (!dir) return std::unexpected(dir.error());
        std::lock_guard run(es::setup_run_lock());
        auto done = es::install_ea_files(ctx->env(), *dir);
        if (!done) return std::unexpected(Error{done.error().message, {}});
        LOG_INFO(kLog, "Expert Advisor installed into {}", *dir);
        return Json(*done);
    });

    d.register_handler("update_eas", [ctx](const Args& a) -> Result<Json> {
        auto restart = a.flag("restart");
        if (!restart) return std::unexpected(restart.error());
        auto reload = a.flag("reloadCurrent");
        if (!reload) return std::unexpected(reload.error());
        std::lock_guard run(es::setup_run_lock());
        auto rows = es::update_all_eas(ctx->env(), *restart, *reload);
        return shell::json_text_answer(es::update_results_json(rows));
    });

    d.register_handler("connect_one_click", [ctx](const Args& a) -> Result<Json> {
        auto dir = a.text("dataDir");
        if (!dir) return std::unexpected(dir.error());
        auto restart = a.flag("restart");
        if (!restart) return std::unexpected(restart.error());
        BridgeValues v = bridge_values(*ctx);
        es::ConnectInputs in;
        in.data_dir = *dir;
        in.listen_port = listen_port(*ctx);
        auto platform = es::data_folder_platform(in.data_dir);
        if (!platform) return fail("not a MetaTrader data folder (no MQL4 or MQL5 inside)");
        in.platform = *platform;
        in.address = es::ea_address(v.host, v.port);
        in.bridge_host = std::move(v.host);
        in.api_key = std::move(v.api_key);
        in.symbol = std::move(v.symbol);
        in.bridge_port = v.port;
        in.restart = *restart;
        std::lock_guard run(es::setup_run_lock());
        auto result = es::run_connect_sequence(ctx->env(), in);
        LOG_INFO(kLog, "one-click connection of {}: {} steps, launched {}", *dir, result.steps.size(), result.launched);
        return shell::json_text_answer(es::connect_result_json(result));
    });

    d.register_handler("add_hosts_entry", [ctx](const Args&) -> Result<Json> {
        BridgeValues v = bridge_values(*ctx);
        const std::uint16_t listen = listen_port(*ctx);
        std::lock_guard run(es::setup_run_lock());
        auto done = es::ensure_hosts_and_relay(ctx->env(), v.host, v.port, listen);
        if (!done) return std::unexpected(Error{done.error().message, {}});
        return Json(nullptr);
    });
}

}  // namespace corvane::commands

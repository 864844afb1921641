#include "engine/ea_setup/connect.hpp"

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "engine/ea_setup/discovery.hpp"
#include "engine/ea_setup/hosts_relay.hpp"
#include "engine/ea_setup/install.hpp"
#include "engine/ea_setup/wine.hpp"

namespace corvane::ea_setup {

namespace fs = std::filesystem;

std::string connect_result_json(const ConnectResult& r) {
    JsonWriter w;
    w.begin_object().key("steps").begin_array();
    for (const auto& s : r.steps)
        w.begin_object().field("name", s.name).field("ok", s.ok).field("note", s.note).end_object();
    w.end_array().field("launched", r.launched).field("needs_restart", r.needs_restart).end_object();
    return w.take();
}

std::string chart_symbol(const std::vector<std::string>& brief_symbols) {
    return brief_symbols.empty() ? std::string("EURUSD") : brief_symbols.front();
}

ConnectResult run_connect_sequence(const SetupEnv& env, const ConnectInputs& in) {
    ConnectResult r;
    auto step = [&r](std::string name, const Result<std::string>& outcome) {
        r.steps.push_back(ConnectStep{std::move(name), outcome.has_value(),
                                      outcome ? *outcome : outcome.error().message});
        return outcome.has_value();
    };
    if (!step("Let MetaTrader find the app", ensure_hosts_and_relay(env, in.bridge_host, in.bridge_port,
                                                                     in.listen_port)))
        return r;
    if (!step("Install the Gantrel EA", install_ea_files(env, in.data_dir))) return r;
    if (!step("Fill in the EA's settings",
              write_ea_settings_file(in.data_dir, in.platform, in.address, in.api_key, in.symbol)))
        return r;

    const std::string start_name = "Start MetaTrader with the EA attached";
    if (terminal_running(in.data_dir)) {
        if (!in.restart) {
            r.needs_restart = true;
            r.steps.push_back(ConnectStep{start_name, false, "MetaTrader is open: it must be restarted to attach the EA"});
            return r;
        }
        auto stopped = stop_terminal(env, in.data_dir);
        if (!step("Close MetaTrader", stopped ? Result<std::string>(std::string("closed"))
                                              : Result<std::string>(std::unexpected(stopped.error()))))
            return r;
    }
    auto started = start_terminal(env, in.data_dir, in.platform == Platform::MT5, in.data_dir / "config" / "corvane.ini");
    if (started) {
        r.launched = true;
        r.steps.push_back(ConnectStep{
            start_name, true,
            fmt::format("started; the EA is on a {} chart with AutoTrading (MT5: Algo Trading) on (if no chart opened, "
                        "your broker names the symbol differently: set it in Settings \u2192 AI & morning brief)",
                        in.symbol)});
    } else {
        r.steps.push_back(ConnectStep{start_name, false, started.error().message});
    }
    return r;
}

}  // namespace corvane::ea_setup

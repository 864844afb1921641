#include "engine/ea_setup/install.hpp"

#include <fmt/format.h>

#include <fstream>
#include <iterator>

#include "engine/ea_setup/discovery.hpp"
#include "engine/ea_setup/wine.hpp"

namespace corvane::ea_setup {

namespace fs = std::filesystem;

std::string_view compiled_ea_name(Platform p) { return p == Platform::MT5 ? "Gantrel.ex5" : "Gantrel.ex4"; }

Result<std::string> carried_ea_program(const SetupEnv& env, Platform p) {
    const std::string_view name = compiled_ea_name(p);
    auto not_bundled = [&] {
        return fail(fmt::format("the Gantrel EA program ({}) is not bundled with this build, so it cannot be installed",
                                name));
    };
    if (!env.carried_ea_dir) return not_bundled();
    std::ifstream in(*env.carried_ea_dir / std::string(name), std::ios::binary);
    if (!in) return not_bundled();
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (in.bad() || bytes.empty()) return not_bundled();
    return bytes;
}

Result<std::string> install_ea_files(const SetupEnv& env, const fs::path& data_dir) {
    auto platform = data_folder_platform(data_dir);
    if (!platform) return fail("not a MetaTrader data folder (no MQL4 or MQL5 inside)");
    // The program is read whole before anything in the folder changes.
    auto program = carried_ea_program(env, *platform);
    if (!program) return std::unexpected(program.error());

    const bool mt5 = *platform == Platform::MT5;
    const fs::path experts = data_dir / (mt5 ? "MQL5" : "MQL4") / "Experts";
    if (auto st = write_file_atomic(experts / std::string(compiled_ea_name(*platform)), *program); !st)
        return fail(fmt::format("could not write the EA: {}. If MetaTrader is running, close it and try again.",
                                st.error().message));
    const std::string source = mt5 ? "Gantrel.mq5" : "Gantrel.mq4";
    for (const std::string& old : {source, source + ".bak", std::string("Gantrel-compile.log")}) {
        std::error_code ec;
        fs::remove(experts / old, ec);
    }
    if (auto st = write_file_atomic(experts / "Gantrel.version", kCarriedEaVersion); !st)
        return fail(fmt::format("could not write the EA's version note: {}", st.error().message));
    return fmt::format(
        "Installed v{}. If Gantrel is already on a chart, remove it and attach it again (or restart MetaTrader) so "
        "the new version loads.",
        kCarriedEaVersion);
}

void write_update_result(JsonWriter& w, const EaUpdateResult& r) {
    w.begin_object()
        .field("name", r.name)
        .field("platform", platform_name(r.platform))
        .field("data_dir", r.data_dir)
        .field("ok", r.ok)
        .field("note", r.note)
        .field("restarted", r.restarted)
        .field("needs_restart", r.needs_restart)
        .end_object();
}

std::string update_results_json(const std::vector<EaUpdateResult>& rows) {
    JsonWriter w;
    w.begin_array();
    for (const auto& r : rows) write_update_result(w, r);
    w.end_array();
    return w.take();
}

namespace {

// Stops the terminal and starts it again with the start-up config when that file exists.
Status restart_terminal(const SetupEnv& env, const MtTerminal& t) {
    const fs::path dir = t.data_dir;
    const fs::path config = dir / "config" / "corvane.ini";
    if (auto st = stop_terminal(env, dir); !st) return st;
    std::error_code ec;
    std::optional<fs::path> with_config;
    if (fs::is_regular_file(config, ec)) with_config = config;
    return start_terminal(env, dir, t.platform == Platform::MT5, with_config);
}

}  // namespace

std::vector<EaUpdateResult> update_all_eas(const SetupEnv& env, bool restart, bool reload_current) {
    std::vector<EaUpdateResult> rows;
    for (const MtTerminal& t : discover_terminals(env)) {
        if (!t.ea_installed) continue;
        EaUpdateResult row{t.name, t.platform, t.data_dir, true, {}, false, false};
        const bool current = t.ea_compiled && t.ea_version && version_up_to_date(*t.ea_version, kCarriedEaVersion);
        if (current) {
            if (!(restart && reload_current && t.running)) continue;
            if (auto st = restart_terminal(env, t)) {
                row.note = fmt::format("Restarted MetaTrader so the chart runs v{}.", kCarriedEaVersion);
                row.restarted = true;
            } else {
                row.note = fmt::format(
                    "The EA file is already v{}, but MetaTrader could not be restarted ({}). Restart it yourself so "
                    "the chart runs it.",
                    kCarriedEaVersion, st.error().message);
                row.needs_restart = true;
            }
            rows.push_back(std::move(row));
            continue;
        }
        auto installed = install_ea_files(env, t.data_dir);
        if (!installed) {
            row.ok = false;
            row.note = installed.error().message;
        } else if (!t.running) {
            row.note = *installed;
        } else if (!restart) {
            row.note = *installed;
            row.needs_restart = true;
        } else if (auto st = restart_terminal(env, t)) {
            row.note = fmt::format("Installed v{}; MetaTrader restarted with the new EA.", kCarriedEaVersion);
            row.restarted = true;
        } else {
            row.note = fmt::format(
                "Installed v{}, but MetaTrader could not be restarted ({}). Restart it yourself so the chart runs the "
                "new EA.",
                kCarriedEaVersion, st.error().message);
            row.needs_restart = true;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace corvane::ea_setup

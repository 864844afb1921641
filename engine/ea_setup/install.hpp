#pragma once
// Putting the carried Expert Advisor program into MetaTrader data folders: one folder on request,
// or every discovered terminal that already has it, with the terminal restarted when asked.
#include <filesystem>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "engine/ea_setup/ea_files.hpp"
#include "engine/ea_setup/setup_env.hpp"

namespace corvane::ea_setup {

// The compiled program's file name for a platform ("Gantrel.ex4" / "Gantrel.ex5").
std::string_view compiled_ea_name(Platform p);

// The carried program's bytes for the platform, or the sentence that this build does not carry it
// (never an empty program).
Result<std::string> carried_ea_program(const SetupEnv& env, Platform p);

// Writes the compiled program and its version note into the folder's Experts folder and deletes
// the old source, its backup and the compile log. Answers the success sentence or the failure one.
Result<std::string> install_ea_files(const SetupEnv& env, const std::filesystem::path& data_dir);

struct EaUpdateResult {
    std::string name;
    Platform platform = Platform::MT4;
    std::string data_dir;
    bool ok = false;
    std::string note;
    bool restarted = false;
    bool needs_restart = false;
};

void write_update_result(JsonWriter& w, const EaUpdateResult& r);
std::string update_results_json(const std::vector<EaUpdateResult>& rows);

// Brings every discovered terminal that has the Expert Advisor up to the carried version; with
// restart, a running terminal is stopped and started again (also one already current when
// reload_current is set). One row per terminal acted on, in discovery order.
std::vector<EaUpdateResult> update_all_eas(const SetupEnv& env, bool restart, bool reload_current);

}  // namespace corvane::ea_setup

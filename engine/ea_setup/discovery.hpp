#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "engine/ea_setup/ea_files.hpp"
#include "engine/ea_setup/setup_env.hpp"

namespace corvane::ea_setup {

struct MtTerminal {
    std::string data_dir;
    Platform platform = Platform::MT4;
    bool running = false;
    std::optional<std::string> install_dir;
    std::string name;
    bool ea_installed = false;
    bool ea_compiled = false;
    std::optional<std::string> ea_version;
    std::optional<std::string> blocked_url;
    bool ea_removed = false;
};

// The record as a JSON object, keys in declared order, absent optionals as null.
void write_terminal(JsonWriter& w, const MtTerminal& t);
std::string terminal_json(const MtTerminal& t);

// MT5 when MQL5/Experts is a folder, else MT4 when MQL4/Experts is, else none.
std::optional<Platform> data_folder_platform(const std::filesystem::path& dir);

// Whole file as UTF-8 text; FF FE files are decoded strictly from UTF-16LE.
std::optional<std::string> read_text_file(const std::filesystem::path& file);

// Whether a terminal process of the folder's kind runs: `pgrep -f terminal64.exe` (MT5) or
// `pgrep -f terminal.exe`, found on PATH, exits 0. False when pgrep cannot run.
bool terminal_running(const std::filesystem::path& data_dir);
bool platform_running(Platform p);

// Today's Experts log of the Expert Advisor: the address MetaTrader refuses for web requests (empty
// when the refusal names none), or none when no refusal is outstanding.
std::optional<std::string> scan_experts_log(std::string_view text);
// Today's terminal journal: the Expert Advisor was loaded on at least one chart and is now loaded
// on none.
bool scan_terminal_journal(std::string_view text);

// Looks at the Wine prefixes under the home folder (the application bundles, ~/.wine and the
// WINEPREFIX) and lists the MetaTrader data folders found there, in search order. For a running
// kind, today's logs give blocked_url and ea_removed.
std::vector<MtTerminal> discover_terminals(const SetupEnv& env);
// The same with this process's environment.
std::vector<MtTerminal> discover_terminals();

}  // namespace corvane::ea_setup

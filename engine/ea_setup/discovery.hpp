#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "engine/ea_setup/ea_files.hpp"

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

// Looks at the Wine prefixes under HOME (the application bundles, ~/.wine and $WINEPREFIX)
// and lists the MetaTrader data folders found there, in search order.
std::vector<MtTerminal> discover_terminals();

}  // namespace corvane::ea_setup

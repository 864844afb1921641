#pragma once
// The command line: corvane [--data-dir DIR] [--headless] [--minimized] [--gateway-port N]
//                           [--bridge-port N]
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::app {

struct LaunchOptions {
    std::optional<std::filesystem::path> data_dir;
    bool headless = false;
    bool minimized = false;           // "--minimized" (the login item's argument)
    std::uint16_t gateway_port = 0;   // 0: any free port
    // Overrides the settings' bridge_port for this run only (never written back); 0 = any free port.
    std::optional<std::uint16_t> bridge_port;
    std::vector<std::string> args;    // every argument after the program name, as given
};

// Unknown options and bad values fail with a sentence naming them.
Result<LaunchOptions> parse_launch_options(const std::vector<std::string>& args);

// True when one of the arguments is exactly "--minimized" (byte for byte).
bool launched_minimized(const std::vector<std::string>& args);

// --data-dir, else $CORVANE_DATA_DIR, else $XDG_DATA_HOME/com.corvane.desktop, else
// ~/.local/share/com.corvane.desktop. Always absolute.
Result<std::filesystem::path> resolve_data_dir(const LaunchOptions& options);

}  // namespace corvane::app

#pragma once
// A MetaTrader terminal under Wine: the prefix a data folder lies in, Windows forms of paths inside
// it, the Wine program that serves it, and stopping and starting the terminal. The Wine program is
// always run with an argument list.
#include <filesystem>
#include <optional>
#include <string>

#include "core/result/result.hpp"
#include "engine/ea_setup/ea_files.hpp"
#include "engine/ea_setup/setup_env.hpp"

namespace corvane::ea_setup {

struct WinePrefixPath {
    std::string prefix;   // the text in front of the first "/drive_c/"
    std::string windows;  // "C:\" and the rest, "/" turned into "\"
};

// Nothing when the path holds no "/drive_c/".
std::optional<WinePrefixPath> wine_prefix_of(const std::filesystem::path& path);

// "C:\..." for a path below prefix/drive_c (whole components compared, after ".." and "." are
// resolved in the text); nothing for a path elsewhere.
std::optional<std::string> to_windows_path(const std::filesystem::path& prefix, const std::filesystem::path& path);

struct WineEnv {
    std::filesystem::path wine;
    std::filesystem::path prefix;
};

// The Wine program for a data folder: the platform's application bundle, then every entry of the
// applications folder whose name holds "metatrader" (any case), each with its
// Contents/SharedSupport/wine/bin/wine64 (or wine); then wine64 (or wine) on PATH. Nothing when the
// folder lies in no prefix or no Wine is found.
std::optional<WineEnv> find_terminal_wine(const SetupEnv& env, const std::filesystem::path& data_dir);

// Asks the terminal of the data folder to close (taskkill inside its prefix, at most 20 s) and waits
// until no terminal of its kind runs (60 checks, 500 ms apart).
Status stop_terminal(const SetupEnv& env, const std::filesystem::path& data_dir);

// Starts the terminal of the data folder under its Wine, with the start-up config file when one is
// given; does not wait for it.
Status start_terminal(const SetupEnv& env, const std::filesystem::path& data_dir, bool mt5,
                      const std::optional<std::filesystem::path>& config);

}  // namespace corvane::ea_setup

#pragma once
// Where the trader's files go: the home folder, the Downloads folder that exports are written to
// (the data folder when no home is known), and a file write that replaces its target whole.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/result/result.hpp"

namespace corvane::paths {

// The trader's home folder: $HOME when set and not empty, else the user database's entry for the
// effective user; none when neither gives one.
std::optional<std::filesystem::path> home_dir();

// Replaces how the home folder is found (tests); an empty function restores the default.
using HomeResolver = std::function<std::optional<std::filesystem::path>()>;
void set_home_resolver(HomeResolver resolver);

// The folder exports are written to: "Downloads" in the home folder, else `data_dir` when no home
// folder is known. The folder is created with any missing parents. Fails with the system's error
// text when it cannot be created, or "the data folder is not known" when neither folder is there.
Result<std::filesystem::path> export_folder(const std::filesystem::path& data_dir);

// Writes `contents` to a temporary file in `path`'s folder and renames it over `path`, so a crash
// leaves the old file whole and a link planted at `path` is replaced, not followed. Fails with the
// system's error text ("Is a directory (os error 21)"); the temporary file is removed then.
Status replace_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace corvane::paths

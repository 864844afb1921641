#pragma once
// Start at login: an XDG autostart entry "com.corvane.desktop.desktop" in the user's autostart
// folder ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart) that starts the program with
// "--minimized".
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::login_item {

inline constexpr std::string_view kEntryName = "com.corvane.desktop.desktop";

// The entry's path; fails when neither XDG_CONFIG_HOME nor HOME names an absolute folder.
Result<std::filesystem::path> entry_path();

// The entry's text for the program and its arguments (quoted as desktop entries require).
// Refuses a program path or an argument with a line break or a control character.
Result<std::string> entry_text(const std::filesystem::path& program, const std::vector<std::string>& args);

// Writes the entry (folder created; the file written beside and renamed into place, never through
// a link).
Status enable(const std::filesystem::path& program, const std::vector<std::string>& args = {"--minimized"});
// Removes the entry; an entry that is not there is fine.
Status disable();
// On when the entry exists and does not say Hidden=true (or X-GNOME-Autostart-enabled=false).
bool is_enabled();

// The running program's own path (/proc/self/exe).
Result<std::filesystem::path> current_program();

}  // namespace corvane::login_item

#pragma once
// Showing a written file to the trader: its folder opens in the desktop's file manager with the
// file selected.
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::opener {

// Asks the session's file manager to show `path` selected (ShowItems of
// org.freedesktop.FileManager1 through dbus-send), else opens its folder with xdg-open. Runs in
// the background and never fails the caller: every failure is ignored. In record-only mode the
// path is only recorded.
void reveal_in_file_viewer(const std::filesystem::path& path);

// Record-only mode (headless runs and tests): nothing is started, each path is kept in order.
void set_record_only(bool on);
std::vector<std::string> recorded_reveals();

// "file://" followed by the absolute path, every byte other than letters, digits, "-._~/"
// percent-encoded.
std::string file_uri(const std::filesystem::path& path);

}  // namespace corvane::opener

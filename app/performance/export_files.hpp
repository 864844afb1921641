#pragma once
// What the export commands share: one clock reading giving the local date of the file names and of
// the page, the options record, the export folder and the whole-file write with its sentence.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/dispatch/args.hpp"
#include "core/result/result.hpp"

namespace corvane::performance_app {

// The computer's local date of one clock reading: "2026-03-05" for names, "5 Mar 2026" for pages.
struct ExportDay {
    std::string stamp;
    std::string label;
};
ExportDay export_day(std::int64_t now_ms);

// The `options` argument of the exports: an object (unknown keys ignored) or an array of at most
// three elements in the order title, show_money, show_account; absent values are "", false, false.
struct ExportOptions {
    std::string title;
    bool show_money = false;
    bool show_account = false;
};
Result<ExportOptions> read_export_options(const Json& value);
// The required argument `options`, refused in the frame's words.
Result<ExportOptions> options_arg(const dispatch::Args& args);

// The title trimmed and cut to its first 120 characters.
std::string export_title(std::string_view title);

// The export folder ("Downloads" in the home folder, else the data folder), created.
Result<std::filesystem::path> export_folder(const std::filesystem::path& data_dir);

// Writes the file through a temporary file renamed over it: "could not write {path}: {error}".
Status write_export_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace corvane::performance_app

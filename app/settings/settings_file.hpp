#pragma once
// settings.json in the data folder: loading at start-up (with the salvage of an unreadable file,
// its setting-aside and the reset note), the one-time corrections, and the atomic save.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result/result.hpp"
#include "core/settings/settings.hpp"

namespace corvane::settings {

inline constexpr std::string_view kSettingsFileName = "settings.json";
inline constexpr std::string_view kSettingsTempName = "settings.json.tmp";

struct SaveOptions {
    // fsync the new file before the rename and the folder after it. Only benchmarks turn it off.
    bool durable = true;
};

// Writes the whole record: the data folder is created (0700), the text goes to
// "settings.json.tmp" opened 0600 without following links, is flushed to disk, and a rename puts
// it in place of "settings.json"; the folder is then flushed so the rename survives a power cut.
// Errors are the system's text: "{description} (os error {code})".
Status save_settings(const Settings& s, const std::filesystem::path& data_dir, SaveOptions options = {});

// Key-by-key salvage of an unreadable file's text. `recovered` counts the top-level members
// taken over; `limits_taken` says whether `limits` was among them.
struct Salvage {
    Settings settings;
    std::uint64_t recovered = 0;
    bool limits_taken = false;
};
Salvage salvage_settings(std::string_view text);

// Sets the unreadable "settings.json" aside as "settings.corrupt-{stamp}.json" (or
// "-{stamp}-{n}.json" when taken), logs the warning and makes the reset note. `loaded` is the
// record the start-up will run with (before a new bridge key is made).
SettingsReset recover_corrupt_settings(const std::filesystem::path& data_dir, const std::filesystem::path& settings_path,
                                       std::string_view reason, std::uint64_t recovered, const Settings& loaded,
                                       std::int64_t now_ms);

// A new bridge key: 16 random bytes from the system's entropy source shaped as a version-4 UUID,
// written as 32 lower-case hex digits without hyphens.
std::string new_bridge_key();

// Whether the key counts as missing (empty or white space alone).
bool bridge_key_missing(std::string_view key);

// Loads the settings once at start-up: the file, or defaults when there is none; an unreadable
// file is salvaged and set aside with a reset note (put into the pending cell); the agent roles
// are completed; a missing bridge key is made; bridge port 47821 or 0 becomes 80; the one-time
// change of the desk's confidence basis is made; the file is written back when any of these
// changed it or a reset set it aside. Fails only when that write fails, with the start-up
// failure text.
Result<Settings> load_settings(const std::filesystem::path& data_dir, std::int64_t now_ms);

// The time stamp of a set-aside file: local time "%Y%m%d-%H%M%S", or the milliseconds in decimal
// when the time cannot be placed in the calendar.
std::string corrupt_stamp(std::int64_t at_ms);

// The process-wide cell that hands the reset note from the settings load to the records
// database (which opens later in the start-up).
void put_pending_settings_reset(SettingsReset reset);
std::optional<SettingsReset> take_settings_reset();
std::optional<SettingsReset> peek_pending_settings_reset();

}  // namespace corvane::settings

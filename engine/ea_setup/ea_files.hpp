#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::ea_setup {

enum class Platform { MT4, MT5 };

std::string_view platform_name(Platform p);  // "MT4" / "MT5"

// Version of the Expert Advisor program carried by this build.
inline constexpr std::string_view kCarriedEaVersion = "3.05";

// "3.05" -> {3, 5}; bad or empty pieces count as 0; never empty.
std::vector<std::uint32_t> parse_version(std::string_view text);

// True when the installed version is equal to or newer than the carried one.
bool version_up_to_date(std::string_view installed, std::string_view carried);

// "http://host" plus ":port" unless the port is 80.
std::string ea_address(std::string_view bridge_host, std::uint16_t bridge_port);

// MT5: FF FE + UTF-16LE text; MT4: the UTF-8 bytes unchanged.
std::string encode_for_terminal(Platform p, std::string_view text);

std::string ea_settings_text(std::string_view address, std::string_view api_key);
std::string startup_config_text(Platform p, std::string_view symbol);

// Writes "<MQLx>/Presets/Gantrel.set" and "config/corvane.ini" in the data folder.
// Returns the success sentence, or the failure sentence. A key or symbol holding a
// control character, and an empty key, are refused before anything is written.
Result<std::string> write_ea_settings_file(const std::filesystem::path& data_dir, Platform p,
                                           std::string_view address, std::string_view api_key,
                                           std::string_view symbol);

// Writes bytes to a temporary file beside the target and renames it into place.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes);

}  // namespace corvane::ea_setup

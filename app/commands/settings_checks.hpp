#pragma once
// The checks of the settings commands: each answers the first failing sentence, in the order the
// screen's fields are checked, or nothing when the section may be stored.
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"
#include "core/settings/sections.hpp"

namespace corvane::commands {

// Brief settings: cleans the symbols (trimmed, upper-cased, empty ones and repeats dropped, the
// given order kept), then checks the time (HH:MM after trimming), the days and the number of
// symbols. The time is stored as received; only the check trims it.
// (The trend section's check is settings::check_trend_settings.)
Status clean_and_check_brief(settings::BriefSettings& brief);

Status check_news(const settings::NewsSettings& news);

// Desk settings, the 24 ordered steps: the terms gate for auto mode, the bounds, then the skip list
// (normalised in place: trimmed, upper-cased, empty ones dropped, sorted by bytes, unique).
Status check_desk(settings::DeskSettings& desk, std::string_view terms_accepted_version);
Status check_desk_measured_filter(const settings::DeskSettings& desk);
Status check_desk_stop_target_ev(const settings::DeskSettings& desk);
std::vector<std::string> normalize_symbols(const std::vector<std::string>& symbols);

// Unicode white space trimmed from both ends.
std::string_view trim_white(std::string_view text);

}  // namespace corvane::commands

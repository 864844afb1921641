#pragma once
// The rule both settings targets check on a record they read: it writes back (file form and value
// form) and reads again to the same record.
#include <string>

#include <nlohmann/json.hpp>

#include "core/settings/settings.hpp"
#include "tests/fuzz/driver.hpp"

namespace corvane::fuzz {

inline void check_settings_written(const settings::Settings& s) {
    std::string text = settings::settings_file_text(s);
    auto again = settings::read_settings_map(text);
    require(again.has_value(), "the written file reads again", again ? text : again.error().message);
    require(*again == s, "the written file reads to the same record", text);
    auto by_value = settings::read_settings_value(settings::settings_to_value(s));
    require(by_value.has_value() && *by_value == s, "the value form reads to the same record", text);
}

}  // namespace corvane::fuzz

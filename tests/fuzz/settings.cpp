// settings.json: the strict reading of the whole file (every section's record reader), the
// key-by-key salvage of an unreadable file, and the stored reset note. Rules: a refusal has a
// sentence with its place; a file that reads writes back (file form and value form) and reads again
// to the same record; the salvage of any text gives a record that writes and reads again.
#include <string>

#include <nlohmann/json.hpp>

#include "app/settings/settings_file.hpp"
#include "core/settings/settings.hpp"
#include "tests/fuzz/driver.hpp"

namespace {

using namespace corvane::settings;
using corvane::fuzz::require;

void check_written(const Settings& s) {
    std::string text = settings_file_text(s);
    auto again = read_settings_map(text);
    require(again.has_value(), "the written file reads again", again ? text : again.error().message);
    require(*again == s, "the written file reads to the same record", text);
    auto by_value = read_settings_value(settings_to_value(s));
    require(by_value.has_value() && *by_value == s, "the value form reads to the same record", text);
}

}  // namespace

void fuzz_one(std::string_view data) {
    auto read = read_settings_map(data);
    if (read) {
        check_written(*read);
    } else {
        const std::string& why = read.error().message;
        require(!why.empty(), "a refusal has a sentence");
        Salvage salvage = salvage_settings(data);
        check_written(salvage.settings);
        require(salvage.recovered <= 21, "at most every member is recovered");
    }
    auto reset = read_settings_reset(data);
    if (reset) {
        auto again = read_settings_reset(settings_reset_to_text(*reset));
        require(again.has_value() && *again == *reset, "the reset note reads to the same note");
    }
}

// The salvage of an unreadable settings.json: member by member, whatever still reads is taken over.
// It is given what the load gives it: a text that is valid UTF-8 (anything else is set aside
// unread) and does not read whole. Rules: the record salvaged writes back and reads again to
// itself; no more members are counted as recovered than the record has, and none from a text that
// is not a JSON object.
#include <string>

#include "app/settings/settings_file.hpp"
#include "core/json/json.hpp"
#include "core/settings/settings.hpp"
#include "core/text/text.hpp"
#include "tests/fuzz/driver.hpp"
#include "tests/fuzz/settings_written.hpp"

void fuzz_one(std::string_view data) {
    using namespace corvane::settings;
    using corvane::fuzz::require;
    if (!corvane::text::is_valid_utf8(data) || read_settings_map(data)) return;
    Salvage salvage = salvage_settings(data);
    corvane::fuzz::check_settings_written(salvage.settings);
    require(salvage.recovered <= 21, "at most every member is recovered");
    if (salvage.recovered > 0) {
        auto parsed = corvane::parse_json(data);
        require(parsed && parsed->is_object(), "members are recovered only from an object");
    }
}

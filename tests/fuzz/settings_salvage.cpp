// The salvage of an unreadable settings.json: member by member, whatever still reads is taken over.
// Rules: any text gives a record that writes back and reads again to itself; no more members are
// counted as recovered than the record has; a text that reads whole is not salvaged differently.
#include <string>

#include "app/settings/settings_file.hpp"
#include "core/settings/settings.hpp"
#include "tests/fuzz/driver.hpp"
#include "tests/fuzz/settings_written.hpp"

void fuzz_one(std::string_view data) {
    using namespace corvane::settings;
    using corvane::fuzz::require;
    Salvage salvage = salvage_settings(data);
    corvane::fuzz::check_settings_written(salvage.settings);
    require(salvage.recovered <= 21, "at most every member is recovered");
    if (auto whole = read_settings_map(data))
        require(salvage.settings == *whole, "a file that reads whole salvages to the same record");
}

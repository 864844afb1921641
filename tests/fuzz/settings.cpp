// settings.json: the strict reading of the whole file (every section's record reader) and the
// stored reset note. Rules: a refusal has a sentence; a file that reads writes back (file form and
// value form) and reads again to the same record. The salvage of an unreadable file has a target of
// its own (settings_salvage): it reads the whole record again for every member it takes over,
// which would slow this one tenfold.
#include <string>

#include "core/settings/settings.hpp"
#include "tests/fuzz/driver.hpp"
#include "tests/fuzz/settings_written.hpp"

void fuzz_one(std::string_view data) {
    using namespace corvane::settings;
    using corvane::fuzz::require;
    auto read = read_settings_map(data);
    if (read) {
        corvane::fuzz::check_settings_written(*read);
    } else {
        require(!read.error().message.empty(), "a refusal has a sentence");
    }
    auto reset = read_settings_reset(data);
    if (reset) {
        auto again = read_settings_reset(settings_reset_to_text(*reset));
        require(again.has_value() && *again == *reset, "the reset note reads to the same note");
    } else {
        require(!reset.error().message.empty(), "a refusal has a sentence");
    }
}

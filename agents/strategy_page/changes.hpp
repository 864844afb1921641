#pragma once
// What changed between two versions of a strategy's settings: every changed setting by its path
// with short texts of the old and new value, the same restricted to the behaviour part of two
// strategy configurations, and the keys playbook checklist lines are compared by. Pure functions.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"

namespace corvane {
class JsonWriter;
}

namespace corvane::strategy_page {

struct SettingChange {
    std::string path;  // "exits.tp_r", "signals[0].weight", or "settings" at the top
    std::string before;
    std::string after;
    bool operator==(const SettingChange&) const = default;
};

// Appends the changes from old_value to new_value (nullptr: absent) below `path`, depth first,
// object keys in byte order, array elements by position. Numbers differ by kind (1 is not 1.0).
void settings_changes(const Json* old_value, const Json* new_value, const std::string& path,
                      std::vector<SettingChange>& changes);
// "(not set)" for absent or null; a text as it stands; anything else as canonical JSON. Past 160
// characters: the first 159 and "…".
std::string setting_value_text(const Json* value);
std::vector<SettingChange> behaviour_changes(const Json& old_config, const Json& new_config);

struct ChecklistLine {
    std::string group;  // entry, risk, management, exit, review
    std::string text;
};
// (group, text trimmed at both ends), one per line, in order.
std::vector<std::pair<std::string, std::string>> checklist_line_pairs(const std::vector<ChecklistLine>& lines);

void write_setting_changes(JsonWriter& w, const std::vector<SettingChange>& changes);

}  // namespace corvane::strategy_page

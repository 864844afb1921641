#include "agents/strategy_page/changes.hpp"

#include <set>

#include "agents/backtest_model/fingerprint.hpp"
#include "agents/records/strat_refs.hpp"
#include "core/text/text.hpp"

namespace corvane::strategy_page {

namespace {
constexpr std::size_t kValueTextChars = 160;

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}
}  // namespace

std::string setting_value_text(const Json* value) {
    std::string text;
    if (!value || value->is_null()) return "(not set)";
    if (value->is_string()) text = value->get<std::string>();
    else text = records::canonical_json(*value);
    if (char_count(text) <= kValueTextChars) return text;
    std::string out = text::truncate_chars(text, kValueTextChars - 1);
    out += "\u2026";
    return out;
}

void settings_changes(const Json* old_value, const Json* new_value, const std::string& path,
                      std::vector<SettingChange>& changes) {
    if (!old_value && !new_value) return;
    if (old_value && new_value && old_value->is_object() && new_value->is_object()) {
        std::set<std::string> keys;
        for (auto it = old_value->begin(); it != old_value->end(); ++it) keys.insert(it.key());
        for (auto it = new_value->begin(); it != new_value->end(); ++it) keys.insert(it.key());
        for (const auto& k : keys) {
            auto a = old_value->find(k);
            auto b = new_value->find(k);
            settings_changes(a == old_value->end() ? nullptr : &*a, b == new_value->end() ? nullptr : &*b,
                             path.empty() ? k : path + "." + k, changes);
        }
        return;
    }
    if (old_value && new_value && old_value->is_array() && new_value->is_array() && old_value->size() == new_value->size()) {
        for (std::size_t i = 0; i < old_value->size(); ++i)
            settings_changes(&(*old_value)[i], &(*new_value)[i], path + "[" + std::to_string(i) + "]", changes);
        return;
    }
    if (old_value && new_value && backtest_model::json_value_eq(*old_value, *new_value)) return;
    changes.push_back(SettingChange{path.empty() ? "settings" : path, setting_value_text(old_value), setting_value_text(new_value)});
}

std::vector<SettingChange> behaviour_changes(const Json& old_config, const Json& new_config) {
    const Json a = backtest_model::behaviour_value(old_config);
    const Json b = backtest_model::behaviour_value(new_config);
    std::vector<SettingChange> out;
    settings_changes(&a, &b, "", out);
    return out;
}

std::vector<std::pair<std::string, std::string>> checklist_line_pairs(const std::vector<ChecklistLine>& lines) {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(lines.size());
    for (const auto& l : lines) out.emplace_back(l.group, std::string(text::trim(l.text)));
    return out;
}

void write_setting_changes(JsonWriter& w, const std::vector<SettingChange>& changes) {
    w.begin_array();
    for (const auto& c : changes)
        w.begin_object().field("path", c.path).field("before", c.before).field("after", c.after).end_object();
    w.end_array();
}

}  // namespace corvane::strategy_page

#pragma once
// Trade presets (named rule sets in `trade_presets`), the trade-rule settings (the switch and the
// two default presets, `app_kv` "trade_rules") and the preset deletion that clears a preset from
// every trade and default.
//
// Every operation runs on a connection the caller holds locked.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/trade_rules/rules.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::trade_rules {

struct Preset {
    std::int64_t id = 0;
    std::string name;
    Rules rules;
    std::string summary;  // plan_text of the rules
};

// The argument of trade_preset_save: no id creates a preset, an id updates that one.
struct NewPreset {
    std::optional<std::uint64_t> id;
    std::string name;
    Rules rules;
};
// Reads {id?, name, rules}: `name` and `rules` required; a negative id fails the reader.
Result<NewPreset> new_preset_from_value(const Json& value);

// {"id":…,"name":…,"rules":{…},"summary":…}
void append_preset_json(std::string& out, const Preset& preset);
std::string preset_json(const Preset& preset);

// In name order, ignoring letter case; a row whose rules do not read shows the default rules; a
// database error gives an empty list.
std::vector<Preset> list_presets(sql::Db& db);
std::optional<Preset> preset_by_id(sql::Db& db, std::int64_t id);

// Checks the name (1-60 characters once trimmed), the rules and the name's uniqueness (ASCII case
// folded), then inserts or updates; answers the stored preset.
Result<Preset> save_preset(sql::Db& db, const NewPreset& preset, std::int64_t now_ms);

// The preset that carries a strategy rule's own exits: an existing preset with equal rules, else a
// new one named "Rule \"{name}\" exits" (the whole name cut to 52 characters), numbered " (2)" …
// " (999)" when taken.
Result<std::int64_t> rule_exit_preset(sql::Db& db, std::string_view rule_name, const Rules& rules,
                                      std::int64_t now_ms);

// The switch and the default presets of the trade manager.
struct Settings {
    bool enabled = false;
    std::optional<std::uint64_t> default_manual;  // trades the desk did not open
    std::optional<std::uint64_t> default_auto;    // the desk's trades

    bool operator==(const Settings&) const = default;
};
// Reads {enabled, default_manual, default_auto} or the 3-element array; keys optional.
Result<Settings> settings_from_value(const Json& value);
// {"enabled":…,"default_manual":…,"default_auto":…}
std::string settings_json(const Settings& settings);

// The stored settings; anything unreadable (no row, bad JSON, a repeated key, a database error)
// gives the defaults.
Settings load_trade_rule_settings(sql::Db& db);
// Each default given must name an existing preset ("that preset no longer exists").
Status save_trade_rule_settings(sql::Db& db, const Settings& settings);

// In one transaction: the preset row goes, its trades lose it, and a default naming it becomes
// null. Deleting an id that does not exist succeeds.
Status delete_preset(sql::Db& db, std::int64_t id);

// After a restore of the records database: a stored value that is an object with `enabled` is
// switched off, the other keys kept.
Status switch_off_trade_rules_after_restore(sql::Db& db);

inline constexpr std::string_view kPresetGone = "that preset no longer exists";

}  // namespace corvane::trade_rules

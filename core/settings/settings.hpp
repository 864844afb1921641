#pragma once
// The whole settings record (21 members) as settings.json holds it, and the note of one reset
// of an unreadable settings file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/settings/risk_limits.hpp"
#include "core/settings/sections.hpp"

namespace corvane::settings {

// The fixed local host name under which the Expert Advisor reaches the bridge (17 characters).
inline constexpr std::string_view kDefaultBridgeHost = "corvane.localhost";

struct Settings {
    std::uint16_t bridge_port = 80;
    std::string api_key;  // the bridge key; made at start-up when empty
    std::string bridge_host = std::string(kDefaultBridgeHost);
    std::string trading_account;
    std::int64_t magic = 20261104;
    RiskLimits limits;
    ProviderConfig provider;  // Claude command-line tool, all fields blank
    bool ai_enabled = false;
    BriefSettings brief;
    NewsSettings news;
    DeskSettings desk;
    AgentsConfig agents;  // default_settings() fills the six built-in roles
    AppPrefs prefs;
    CompanionSettings companion;
    IndicatorPrefs indicators;
    CalendarSettings calendar;
    std::string terms_accepted_version;
    std::int64_t terms_accepted_at_ms = 0;
    MobileSettings mobile;
    TrendSettings trend;
    NotifySettings notify;

    bool operator==(const Settings&) const = default;
};

// The defaults of every member and section, with an empty bridge key.
Settings default_settings();

// Strict reading of the whole file text (any member order, missing members default, unknown
// members skipped, a repeated member fails, only white space after the document). Errors carry
// " at line L column C".
Result<Settings> read_settings_map(std::string_view text);
// The same rules on a parsed value (no position in the messages).
Result<Settings> read_settings_value(const Json& value);

// The file form: pretty, two-space indent, members in declaration order, no final newline.
std::string settings_file_text(const Settings& s);
// The Json value form (the salvage's base object); objects in byte order.
Json settings_to_value(const Settings& s);

// The note of one reset of an unreadable settings file.
struct SettingsReset {
    std::int64_t at_ms = 0;
    std::optional<std::string> kept;  // where the file was set aside; none when it stayed
    std::string error;                // the first 200 characters of the reason
    std::uint64_t recovered = 0;
    bool bridge_key_changed = false;
    bool halted = false;
    bool shown = false;

    bool operator==(const SettingsReset&) const = default;
};

// Stored form: compact JSON, the seven members in order, `kept` as null or a string.
std::string settings_reset_to_text(const SettingsReset& r);
Result<SettingsReset> read_settings_reset(std::string_view text);
Json settings_reset_to_value(const SettingsReset& r);

}  // namespace corvane::settings

#include "core/settings/settings.hpp"

#include "core/settings/agent_roles.hpp"
#include "core/settings/sections_io.hpp"

namespace corvane::settings {

Settings default_settings() {
    Settings s;
    s.agents = agents_settings_default();
    return s;
}

}  // namespace corvane::settings

namespace corvane::json_io {
using corvane::settings::Settings;
using corvane::settings::SettingsReset;
using corvane::settings::default_settings;

#define S(m) CORVANE_FIELD(Settings, m)
template <>
struct RecordDef<Settings> {
    static constexpr std::string_view name = "Settings";
    static Settings defaults() { return default_settings(); }
    static std::span<const FieldDef<Settings>> fields() {
        static const FieldDef<Settings> f[] = {
            S(bridge_port), S(api_key),    S(bridge_host), S(trading_account),        S(magic),
            S(limits),      S(provider),   S(ai_enabled),  S(brief),                  S(news),
            S(desk),        S(agents),     S(prefs),       S(companion),              S(indicators),
            S(calendar),    S(terms_accepted_version),     S(terms_accepted_at_ms),   S(mobile),
            S(trend),       S(notify),
        };
        return f;
    }
};
#undef S

#define R(m) CORVANE_FIELD(SettingsReset, m)
template <>
struct RecordDef<SettingsReset> {
    static constexpr std::string_view name = "SettingsReset";
    static SettingsReset defaults() { return SettingsReset{}; }
    static std::span<const FieldDef<SettingsReset>> fields() {
        static const FieldDef<SettingsReset> f[] = {
            R(at_ms), R(kept), R(error), R(recovered), R(bridge_key_changed), R(halted), R(shown),
        };
        return f;
    }
};
#undef R

}  // namespace corvane::json_io

namespace corvane::settings {

Result<Settings> read_settings_map(std::string_view text) { return io::read_text<Settings>(text); }
Result<Settings> read_settings_value(const Json& value) { return io::read_value<Settings>(value); }
std::string settings_file_text(const Settings& s) { return io::write_text(s, true); }
Json settings_to_value(const Settings& s) { return io::write_value(s); }

std::string settings_reset_to_text(const SettingsReset& r) { return io::write_text(r, false); }
Result<SettingsReset> read_settings_reset(std::string_view text) { return io::read_text<SettingsReset>(text); }
Json settings_reset_to_value(const SettingsReset& r) { return io::write_value(r); }

}  // namespace corvane::settings

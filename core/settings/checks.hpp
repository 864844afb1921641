#pragma once
// Pure checks that the commands changing the settings run before they store a section, and the
// small rules that give some members their meaning (quiet hours, skill permissions). Reading a
// settings file never applies them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result/result.hpp"
#include "core/settings/sections.hpp"

namespace corvane::settings {

// A time of day written HH:MM: one or two hour digits 0-23, ":", exactly two minute digits
// 00-59, nothing else (no white space). Returns minutes after midnight.
std::optional<int> parse_hh_mm(std::string_view text);

// ---- trend ----

// The trend desk's check of a whole section (steps 1-9, first failure answers); includes the
// portfolio rule whether or not the portfolio is enabled.
Status check_trend_settings(const TrendSettings& t);
// The portfolio rule's part of that check (step 8).
Status check_portfolio_rule(const PortfolioRule& r);

// ---- web addresses ----

// Trims the text and accepts an absolute http or https address with a host. Returns the
// normalised address: scheme and host in lower case, default port dropped, an empty path as "/",
// "." and ".." path segments resolved, backslashes in the path as "/", spaces and other
// characters outside the URL syntax percent-encoded. Non-ASCII host names are kept as UTF-8 in
// lower case (no IDNA conversion).
// Failures: "'{}' is not a web address" (the trimmed text), "only http and https addresses",
// "the address needs a site".
Result<std::string> check_web_address(std::string_view text);

// The site host of an address: its host with a leading "www." removed; empty when the text is not
// a web address. It names the keychain item "site_login:{host}" of a saved login.
std::string url_site_host(std::string_view url);

// ---- companion skills ----

// The invariants of the skill settings, checked in order; the first failure gives its message.
Status validate_skill_settings(const SkillSettings& s);

enum class SkillPermission { Off, Ask, Allow };
enum class SkillClass { ReadsInside, ChangesInside, ReachesOutside };

// The companion's skill table: class of a skill id, and whether it may be always allowed.
std::optional<SkillClass> skill_class(std::string_view skill_id);
bool skill_may_be_always_allowed(std::string_view skill_id);

// Permission of a skill from `modes`: "off" off; "allow" allow when the skill may be always
// allowed, else ask; any other text ask; no entry: allow for a skill that reads inside the
// application, ask otherwise (unknown ids included).
SkillPermission skill_permission(const SkillSettings& s, std::string_view skill_id);

// ---- companion quiet hours ----

// Whether `minute_of_day` (local, 0-1439) lies in the companion's quiet hours. Both texts must
// read as HH:MM, else there are none; equal start and end mean none; start later than end wraps
// midnight.
bool companion_quiet_at(const CompanionSettings& c, int minute_of_day);

// ---- phones ----

// Whether a push of `kind` reaches a phone with these preferences at `now_ms` (UTC epoch ms):
// "critical" always; "proposal", "alert", "brief", "report", "trade" by their switches; then the
// quiet hours, on the phone's local minute (epoch minutes + utc_offset_min, modulo 1440).
bool phone_push_allowed(const PhonePrefs& p, std::string_view kind, std::int64_t now_ms);

// ---- notify ----

inline constexpr std::string_view kChatIdMessage =
    "The chat id is a number (groups and channels start with -) or a public @channel. Use Find my chat id.";

// The trimmed chat id when it is 1 to 20 digits (optionally after "-") or "@" and 5 to 32
// letters, digits or underscores; else kChatIdMessage.
Result<std::string> check_telegram_chat_id(std::string_view text);

// The options command's rule for `disconnect_minutes`: 0 becomes 1, above 240 becomes 240.
std::uint32_t clamp_disconnect_minutes(std::uint32_t minutes);

// Channel names of the notify commands: "telegram" or "discord"; else "unknown channel {}".
Result<ChannelPrefs*> notify_channel(NotifySettings& n, std::string_view channel);

}  // namespace corvane::settings

#pragma once
// The desk watch's snapshot of the book (positions, pending orders and ideas, technical scores,
// prices, news, releases, open risk), its JSON form, and the baseline the lead last saw, kept in
// app_kv under "desk.watch_baseline".
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::watch {

enum class WatchZone : std::uint8_t { Normal, PastOneR, NearTarget, NearStop, NoStop, Unknown };
std::string_view watch_zone_name(WatchZone z);  // "normal", "past_one_r", ...

struct WatchedPosition {
    std::string symbol;
    std::string side;
    WatchZone zone = WatchZone::Normal;
    std::optional<double> r;
    std::optional<std::int64_t> magic;
    bool operator==(const WatchedPosition&) const = default;
};

struct PendingIdea {
    std::int64_t id = 0;
    std::string kind;
    std::string symbol;
    bool decided = false;
    bool operator==(const PendingIdea&) const = default;
};

// Price and daily ATR of one symbol; a value that is not finite is written as null and read back
// from null as NaN.
struct PriceAtr {
    double price = 0;
    double atr = 0;
};

struct WatchSnapshot {
    std::int64_t at_ms = 0;
    std::map<std::string, std::pair<std::int32_t, std::string>> scores;  // symbol -> (score, reading)
    std::map<std::string, WatchedPosition> positions;                    // ticket text -> position
    std::vector<std::string> orders;
    std::vector<std::pair<std::int64_t, std::string>> news_high;  // (news id, title)
    std::optional<std::string> brief_day;
    std::vector<std::pair<std::int64_t, std::string>> events_soon;  // (release ms, title)
    std::optional<double> heat_pct;
    double heat_cap_pct = 0;
    std::map<std::string, PriceAtr> prices;
    std::optional<std::map<std::string, std::string>> backed;
    std::map<std::int64_t, std::vector<std::string>> news_symbols;
    std::vector<PendingIdea> pending;
    std::vector<std::int64_t> news_urgent;
};

inline constexpr std::string_view kWatchBaselineKey = "desk.watch_baseline";

// Compact JSON, the 14 keys in field order.
std::string watch_snapshot_json(const WatchSnapshot& s);
// Any key order, unknown keys skipped, the record readers' messages.
Result<WatchSnapshot> parse_watch_snapshot(std::string_view text);

// INSERT OR REPLACE of the baseline; the database's error on failure.
Status store_watch_baseline(records::SharedDb& db, const WatchSnapshot& s);
// The stored baseline; none when there is no row or its text does not read (or the read fails).
std::optional<WatchSnapshot> load_watch_baseline(records::SharedDb& db);

// "{text} at {%H:%M UTC} (in {m} min)": m = whole minutes from now_ms to at_ms, truncated toward
// zero, never below 0.
std::string event_time_line(std::string_view text, std::int64_t at_ms, std::int64_t now_ms);
inline std::string release_when_text(std::string_view name, std::int64_t at_ms, std::int64_t now_ms) {
    return event_time_line(name, at_ms, now_ms);
}

}  // namespace corvane::watch

#pragma once
// The desk watch's comparison of the current snapshot with the baseline the lead last saw: one
// sentence per change, with the keys it concerns, how much it matters and what changed; and the
// small operations the lead scans use around it.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/watch/snapshot.hpp"

namespace corvane::sql {
class Stmt;
}

namespace corvane::watch {

enum class Reach : std::uint8_t { MustSee = 0, Watched = 1, Background = 2, Notice = 3 };
enum class ChangeKind : std::uint8_t {
    FirstLook = 0,
    Technical = 1,
    Position = 2,
    PositionClosed = 3,
    PendingOrders = 4,
    News = 5,
    Brief = 6,
    Release = 7,
    OpenRisk = 8,
    PriceMove = 9,  // added by the lead scans after watch_changes
};

struct WatchChange {
    std::string text;
    std::vector<std::string> symbols;  // currency codes or symbol keys; news changes only
    bool urgent = false;
    Reach reach = Reach::Notice;
    ChangeKind kind = ChangeKind::FirstLook;
    bool operator==(const WatchChange&) const = default;
};

struct ReleaseDue {
    std::string currency;
    std::int64_t at_ms = 0;
    std::string title;
};

struct WatchContext {
    std::uint8_t manage_mode = 0;  // 0 off, 1 every position, 2 only the desk's (by magic)
    std::int64_t desk_magic = 0;
    std::vector<ReleaseDue> releases;                            // high-impact, the next 6 hours
    std::vector<std::pair<std::string, std::int64_t>> app_closes;  // (symbol, decided_at), last 24 hours
    std::set<std::string> app_tickets;                           // tickets the app executed
};

std::vector<WatchChange> watch_changes(const std::optional<WatchSnapshot>& baseline, const WatchSnapshot& current,
                                       const WatchContext& ctx);

// Equal non-empty symbol keys, or keys longer than five characters with the same first six.
bool symbol_match(std::string_view a, std::string_view b);
std::vector<std::string> watched_symbols(const WatchSnapshot& s);
bool is_watched_symbol(const WatchSnapshot& s, std::string_view symbol);
std::vector<std::string> watched_currencies(const WatchSnapshot& s);
std::optional<std::string> backed_text(const WatchSnapshot& s, std::string_view symbol);
std::vector<std::string> news_symbol_on_watch(const std::vector<std::string>& symbols, const WatchSnapshot& s);

// Drops a non-urgent news change whose keys were all told less than 3 hours before now.
std::vector<WatchChange> fresh_changes(const std::vector<WatchChange>& changes,
                                       const std::map<std::string, std::int64_t>& last_told, std::int64_t now_ms);
std::vector<std::string> news_change_keys(const std::vector<WatchChange>& changes);
std::vector<std::string> change_texts(const std::vector<WatchChange>& changes);

// The next readable (symbol, decided_at) row of the app-closes query; rows that do not read are
// skipped; none at the end (or when stepping fails).
std::optional<std::pair<std::string, std::int64_t>> next_app_close_row(sql::Stmt& st);

}  // namespace corvane::watch

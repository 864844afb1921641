#pragma once
// The later price reactions of analysed news: 1, 4 and 24 hours after each price taken at
// analysis time, inside a window after each, the mid price of the symbol again.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::records {
class SharedDb;
}

namespace corvane::news {

struct ReactionHorizon {
    std::string_view label;
    std::int64_t delay_ms;
    std::int64_t window_ms;
};
// "1h" (+1 h, 30 min wide), "4h" (+4 h, 1 h wide), "24h" (+24 h, 3 h wide).
const std::vector<ReactionHorizon>& reaction_horizons();

struct DueReaction {
    std::string symbol;
    std::int64_t item_id = 0;
    std::string horizon;
    std::int64_t until_ms = 0;  // the window's end: a price taken later is not stored
    bool operator==(const DueReaction&) const = default;
};

// The reactions due at now and not recorded yet, from the analysis prices of the last 48 hours;
// none when a read fails.
std::vector<DueReaction> due_reactions(records::SharedDb& db, std::int64_t now_ms);

// One pass: each due reaction priced one after another and stored at the time of its price when
// that is still inside its window; a reaction without a price is tried again at the next pass
// while its window lasts. The number stored.
std::size_t reaction_pass(records::SharedDb& db, const std::function<std::int64_t()>& now_ms,
                          const std::function<std::optional<double>(const std::string&)>& price);

}  // namespace corvane::news

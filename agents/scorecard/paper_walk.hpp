#pragma once
// Paper-signal scoring: the signals of `paper_signals` that have no outcome yet, the bar walk that
// decides a paper trade (stop first, fixed target, market close after a window of bars) and the
// outcome writer. The proposal outcome scoring uses the same walk.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::sql {
class Stmt;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::scorecard {

struct PendingPaperSignal {
    std::int64_t id = 0;
    std::int64_t created_at = 0;
    std::string symbol;
    bool is_buy = false;  // exactly "BUY"; anything else is a sell
    std::int64_t sl_points = 0;
    std::int64_t tp_points = 0;
    double entry_price = 0;
    double entry_spread = 0;
    std::int64_t entry_bt = 0;
    std::optional<std::int64_t> rule_id;
    std::optional<std::int64_t> rule_version_id;
    std::optional<std::int64_t> exit_bt;
};

// One bar as the walk reads it: open time in seconds on the broker clock, bid prices.
struct WalkBar {
    std::int64_t t = 0;
    double high = 0;
    double low = 0;
    double close = 0;
};

enum class PaperOutcome { Win, Loss, Timeout };
std::string_view paper_outcome_text(PaperOutcome o);  // "win", "loss", "timeout"

struct PaperScore {
    PaperOutcome outcome = PaperOutcome::Timeout;
    double r = 0;
    double mfe_r = 0;  // largest favourable excursion in R, 0 or above
    double mae_r = 0;  // largest adverse excursion in R, 0 or below
    std::int64_t exit_t = 0;
};

// The pending listing, oldest first; the columns read_pending_paper_signal maps, in its order.
inline constexpr std::string_view kPendingPaperSignalsSql =
    "SELECT id, created_at, symbol, side, sl_points, tp_points, entry_price, entry_spread, entry_bt, rule_id, "
    "rule_version_id, exit_bt FROM paper_signals WHERE outcome IS NULL ORDER BY created_at ASC";

Result<PendingPaperSignal> read_pending_paper_signal(const sql::Stmt& row);
// Every pending signal; a row that does not read ends the listing with its error.
Result<std::vector<PendingPaperSignal>> load_pending_paper_signals(records::SharedDb& db);

// None while undecided: no finite entry, a risk that is not above 0, or fewer than `window` bars
// without a touch. `risk` and `target` are distances in price from the entry (target <= 0: none);
// sells are judged on bid prices raised by `spread`.
std::optional<PaperScore> score_paper_signal(bool is_buy, std::span<const WalkBar> bars, std::size_t window,
                                             double entry, double risk, double target, double spread);

// Writes the outcome, its r (always a real) and the exit bar time (NULL when absent), stamped with
// now_ms (0 before 1970). Rows changed, or the database's error.
Result<std::int64_t> record_paper_outcome(records::SharedDb& db, std::int64_t id, std::string_view outcome, double r,
                                          std::optional<std::int64_t> exit_t, std::int64_t now_ms);

}  // namespace corvane::scorecard

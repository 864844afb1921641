#pragma once
// The price-history commands: `history_series` (the stored series), `history_download` (bars
// from MetaTrader for several symbols and timeframes, one tools job), `history_delete` (one series)
// and `data_quality_report` (the sources, the series audit and the changed experiments).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agents/market/download.hpp"
#include "agents/market/health_rows.hpp"
#include "app/dispatch/dispatcher.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::commands {

struct HistoryContext {
    std::shared_ptr<records::SharedDb> history_db;
    market::MetaTraderLink link;
    // "tools-progress" (task, text, done, total).
    std::function<void(std::string_view, std::string_view, std::uint64_t, std::uint64_t)> progress;
    std::function<std::int64_t()> now_ms;
    // The facts the data-health rows need from outside the database (engine status, settings,
    // keychain presence, sentiment stores, memory model), gathered at `now_ms`; without it the
    // data-quality report is not served.
    std::function<market::DataHealthInputs(std::int64_t now_ms)> health_inputs;
};

// Removes one series (symbol and timeframe exactly as given): logs the deletion and deletes its
// bars and its series row together, then re-checks the stored experiment packages.
Status delete_history_series(records::SharedDb& db, std::string_view symbol, std::string_view timeframe,
                             std::int64_t now_ms);

// The bars wanted of one timeframe: count, at most 3000 for D1, 1000 for W1 and 12000 for H4.
std::uint64_t download_want(std::string_view timeframe, std::uint64_t count);

// The download job: takes the tools slot, syncs every (symbol, timeframe) pair in order and
// answers the JSON array of rows; a failed pair's row carries the failure as its note.
Result<std::string> download_history(const HistoryContext& c, const std::vector<std::string>& symbols,
                                     const std::vector<std::string>& timeframes, std::uint64_t count);

void register_history_commands(dispatch::Dispatcher& dispatcher, HistoryContext context);

}  // namespace corvane::commands

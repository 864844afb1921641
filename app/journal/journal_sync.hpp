#pragma once
// The journal's sync with MetaTrader: asks the terminal to describe its account and for its closed
// trades, checks that both answers come from the account the engine trades, finds or adds the
// trading account, and hands the history to the closed-trade store. Every failure is one sentence
// for the trader; nothing is written to the closed trades unless both answers are about the
// expected account.
#include <cstdint>
#include <string>

#include "agents/identity/history_sync.hpp"
#include "core/result/result.hpp"

namespace corvane::engine {
class Engine;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::journal {

// What the last sync learned of the terminal: the account's platform and whether its Expert
// Advisor sends HIST2. Replaced whole by every sync that reaches the history.
struct HistoryCapability {
    std::string platform;
    bool hist2 = false;
    bool operator==(const HistoryCapability&) const = default;
};
HistoryCapability history_capability();

// magic: the desk's magic number; window: the days of history asked for (90 from its callers).
Result<identity::HistorySyncResult> journal_sync(std::int64_t magic, engine::Engine& engine, records::SharedDb& db,
                                                 std::uint32_t window);

}  // namespace corvane::journal

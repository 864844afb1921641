#pragma once
// The closed-trade record's shared operations: the identity namespace of an account, the trade id
// allocator (ids at or above 2^52, never reused), one observation of a trade as a source reported
// it, the lookup of an MT5 closing deal, and the opening tickets of a closed trade.
//
// Every operation runs on a connection the caller holds (under the shared lock, usually inside the
// caller's transaction).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/records/identity.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::identity {

// The first id of trades recorded since accounts were told apart; lower ids are old tickets.
inline constexpr std::int64_t kFirstTradeId = std::int64_t{1} << 52;

// "mt5_close" for a platform equal to "mt5" ignoring ASCII case, else "mt4_ticket" (the one rule of
// market::ext_kind_for_platform).
std::string_view ext_kind_for_platform(std::string_view platform);

// A fresh trade id, written back to app_kv "trade_id_hwm" before it is answered.
Result<std::int64_t> next_trade_id(sql::Db& db);

// A trade as one source reported it.
struct ReportedTrade {
    std::string symbol;
    std::string side;
    double lots = 0, open_price = 0, close_price = 0, sl = 0, tp = 0, profit = 0, swap = 0, commission = 0, fee = 0;
    std::int64_t open_ms = 0;
    std::int64_t close_ms = 0;
    std::optional<std::int64_t> position_id;
    std::optional<std::int64_t> deal_id;
    std::optional<std::int64_t> parent_ext_id;
    std::string row_ref;
};

Status record_trade_observation(sql::Db& db, std::int64_t trade_id, std::string_view source,
                                std::optional<std::int64_t> batch_id, const ReportedTrade& trade,
                                std::int64_t observed_ms);

// The account's "mt5_close" row keyed by the deal number, whatever its status.
Result<std::optional<records::IdentityRow>> find_mt5_close(sql::Db& db, std::int64_t account_id, std::int64_t deal);

// The tickets the trade could have been opened under: its own, then the MT5 position (when known
// and different), or for other trades the chain of "from #" parents (at most 50 steps, stopping at
// a repeated ticket). An unknown trade gives [].
Result<std::vector<std::int64_t>> open_tickets_of_trade(sql::Db& db, std::int64_t trade_id);

}  // namespace corvane::identity

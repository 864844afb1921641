#pragma once
// Which closed trades belong to a MetaTrader ticket: the ext_kind an account's trades are keyed
// under, and the matches of a ticket (the trade of the ticket itself, MT5 deals of its position,
// MT4 remainders of partial closes).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::sql {
class Db;
}

namespace corvane::records {

// Account 1 (the earlier history): "legacy"; else from trading_accounts.platform: "mt5_close" for
// MT5, "mt4_ticket" for anything else; none for an unknown account.
Result<std::optional<std::string>> account_ticket_kind(sql::Db& db, std::int64_t account_id);

enum class TicketMatchKind { Ticket = 0, Position = 1, Remainder = 2 };
std::string_view ticket_match_kind_text(TicketMatchKind k);  // "ticket", "position", "remainder"

struct TicketMatch {
    TicketMatchKind kind = TicketMatchKind::Ticket;
    std::int64_t trade_id = 0;
    std::int64_t ext_id = 0;
};

// The active closed trades of a ticket, each trade once: its own trade, then (MT5) the deals of
// its position or (MT4) the chain of remainders, at most 50 steps.
Result<std::vector<TicketMatch>> ticket_trade_matches(sql::Db& db, std::int64_t account_id, std::string_view ext_kind,
                                                      std::int64_t ticket);

}  // namespace corvane::records

#pragma once
// The first stop and the risk it implied (1 R) per ticket, kept so trades can be measured in R after
// their stop moved; the trade manager's kept state; the ticket a position comment refers to.
//
// `managed_trades` is keyed by ticket alone: the same ticket number on a second account finds the
// first account's row (readers accept a row whose account is null or theirs).
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/settings/sections.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::desk {

// The stored 1 R of the ticket; none when there is no row or the read fails.
std::optional<double> managed_initial_risk(records::SharedDb& db, std::int64_t ticket);

// Remembers the trade's first stop unless it already has a row; answers whether it has one
// afterwards (false for a trade without a stop, or with its stop at the open price). Best effort.
bool remember_managed_trade(records::SharedDb& db, std::optional<std::int64_t> account_id, std::int64_t ticket,
                            double open_price, double stop, std::int64_t now_ms);

// The row a filled desk order leaves: the initial stop worked out from the fill, insert-or-ignore.
// Errors are the caller's to drop.
bool insert_managed_trade(records::SharedDb& db, std::int64_t ticket, double initial_sl, double initial_risk,
                          std::int64_t now_ms, std::optional<std::int64_t> account_id);

// "partial close from #123456" -> 123456: the digits right after the first "from #".
std::optional<std::int64_t> ticket_from_comment(std::string_view comment);

// The trade manager's state after its last pass (app_kv "manager_kept").
struct ManagerKept {
    settings::DeskSettings desk;
    std::vector<std::int64_t> desk_tickets;
    std::vector<std::int64_t> rule_tickets;
    bool operator==(const ManagerKept&) const = default;
};
// Missing keys read as their defaults; none for no row, a failed read or text that does not read
// (a key given twice included).
std::optional<ManagerKept> manager_kept(records::SharedDb& db);
std::optional<ManagerKept> read_manager_kept(std::string_view text);

}  // namespace corvane::desk

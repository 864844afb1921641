#pragma once
// Terminal identity: how a MetaTrader terminal the Expert Advisor reports becomes an account, is
// matched to one (directly or through an alias), or waits as a pending terminal for the trader's
// decision; the decision itself; and storing the account's last reported figures.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agents/accounts/accounts.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::accounts {

// What a connected terminal says about itself (PLATFORM, SERVER, LOGIN, CURRENCY, COMPANY).
struct TerminalIdentity {
    std::string platform;
    std::string server;
    std::string login;
    std::string currency;
    std::string broker;
};

// Platform trimmed and upper-cased, server/login/broker trimmed, currency trimmed and upper-cased.
TerminalIdentity normalise_identity(const TerminalIdentity& id);

struct PendingTerminal {
    TerminalIdentity identity;
    std::int64_t id = 0;
    std::int64_t first_seen_ms = 0;
    std::vector<TradingAccount> candidates;
};

// Either the account the terminal belongs to, or the pending terminal it became.
using TerminalResolution = std::variant<TradingAccount, PendingTerminal>;

// Resolves a terminal in one transaction under the caller's lock (see the .cpp for the steps).
// "the account's platform, server and login are all needed to tell it apart" when the identity
// is incomplete; the database error's text otherwise.
Result<TerminalResolution> resolve_terminal_account(sql::Db& db, const TerminalIdentity& terminal, std::int64_t now_ms);

// Adds an account with the five identity values, the origin and created_ms = last_seen_ms = now.
Result<std::int64_t> insert_trading_account(sql::Db& db, const TerminalIdentity& identity, std::string_view origin,
                                            std::int64_t now_ms);

// Every account but account 1 with this platform and login on any server, directly or through an
// alias; archived ones included; by created_ms, id.
Result<std::vector<TradingAccount>> statement_account_candidates(sql::Db& db, std::string_view platform,
                                                                 std::string_view login);

struct AccountKeyMatch {
    std::int64_t account_id = 0;
    bool through_alias = false;
};
// The account of exactly this identity (its own, else an alias); account 1 is never found.
Result<std::optional<AccountKeyMatch>> find_account_by_key(sql::Db& db, std::string_view platform,
                                                           std::string_view server, std::string_view login);

struct PendingRef {
    std::int64_t id = 0;
    std::int64_t first_seen_ms = 0;
};
// The pending row of this identity; the database layer's no-row error when there is none.
Result<PendingRef> pending_terminal_ref(sql::Db& db, std::string_view platform, std::string_view server,
                                        std::string_view login);

// The trader's decision about a pending terminal: its own account (no same_as) or an alias of
// same_as. Takes the lock itself; answers the account.
Result<TradingAccount> trading_account_resolve(records::SharedDb& shared, std::int64_t pending_id,
                                               std::optional<std::int64_t> same_as, std::int64_t now_ms);

// Stores the figures as the account's info and, when the figures name a currency, the currency;
// never for account 1. A failure is logged once at warning level and not reported.
void update_account_info(sql::Db& db, std::int64_t account_id, const AccountInfo& info);

}  // namespace corvane::accounts

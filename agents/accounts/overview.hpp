#pragma once
// Settings → Trading accounts: the accounts overview (accounts with their counts and aliases,
// pending terminals, earlier history and its evidence, the assignments made), the three edits of
// one account, and the reporting view with its scope change.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/accounts/accounts.hpp"
#include "agents/accounts/active_account.hpp"
#include "agents/accounts/terminal.hpp"
#include "core/json/json_writer.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::accounts {

struct AccountAlias {
    std::int64_t id = 0;
    std::string platform;
    std::string server;
    std::string login;
    std::int64_t created_ms = 0;
};

struct OverviewAccount {
    TradingAccount account;
    std::string label;
    std::int64_t trades = 0;  // active closed trades
    std::int64_t days = 0;    // trading_days rows
    std::vector<AccountAlias> aliases;
    bool active = false;
};

struct PendingRow {
    std::int64_t id = 0;
    std::string platform;
    std::string server;
    std::string login;
    std::string currency;
    std::string broker;
    std::int64_t first_seen_ms = 0;
    std::int64_t last_seen_ms = 0;
    std::vector<TradingAccount> candidates;
};

struct EvidenceSummary {
    std::int64_t account_id = 0;
    std::optional<std::string> label;  // none when the account is gone
    std::int64_t matched = 0;
    std::int64_t mismatched = 0;
};

struct LegacySummary {
    std::int64_t trades = 0;
    std::int64_t days = 0;
    std::optional<std::int64_t> first_close_ms;
    std::optional<std::int64_t> last_close_ms;
    std::vector<EvidenceSummary> evidence;
    bool dismissed = false;
};

// One assignment of earlier history to an account (an account_mappings row).
struct LegacyMapping {
    std::int64_t id = 0;
    std::int64_t created_ms = 0;
    std::int64_t account_id = 0;
    std::string label;  // empty when the account is gone
    std::string mode;
    std::string ext_kind;
    std::int64_t trades = 0;
    std::int64_t days = 0;
    std::int64_t live_rows = 0;
    std::optional<std::int64_t> reverted_ms;
    std::string note;
};
void write_legacy_mapping(JsonSink& w, const LegacyMapping& m);
// The assignments, newest first. Failures leave the list empty (and are logged).
std::vector<LegacyMapping> list_legacy_mappings(records::SharedDb& shared);

struct AccountsOverview {
    std::vector<OverviewAccount> accounts;
    std::optional<Active> active;
    std::vector<PendingRow> pending;
    LegacySummary legacy;
    std::vector<LegacyMapping> mappings;
};

// Never fails: a query that fails leaves its part empty or zero and is logged once at warning
// level. Each query takes the lock itself.
AccountsOverview accounts_overview(records::SharedDb& shared);
void write_accounts_overview(JsonSink& w, const AccountsOverview& overview);

// The account, or "no such trading account", or the refusal for account 1.
Result<TradingAccount> check_account_editable(sql::Db& db, std::int64_t id);
Result<TradingAccount> rename_trading_account(records::SharedDb& shared, std::int64_t id, std::string_view name);
Result<TradingAccount> set_trading_account_kind(records::SharedDb& shared, std::int64_t id, std::string_view kind);
Result<TradingAccount> set_trading_account_archived(records::SharedDb& shared, std::int64_t id, bool archived,
                                                    std::int64_t now_ms);

struct ReportingView {
    AccountScope scope;
    std::optional<std::int64_t> selected;
    std::string label;
    std::vector<OverviewAccount> options;
    std::int64_t legacy_trades = 0;
    std::optional<std::string> legacy_note;
    bool mixed_currency = false;
    std::optional<std::int64_t> active_id;
};

ReportingView reporting_view(records::SharedDb& shared);
void write_reporting_view(JsonSink& w, const ReportingView& view);

// Checks and stores the scope (repeated ids kept once, in their order), logs the change and
// answers the new view. Refusals: "choose an account, or All accounts", "no trading account {}",
// or the database error when the write fails.
Result<ReportingView> reporting_account_set(records::SharedDb& shared, AccountScope scope);

}  // namespace corvane::accounts

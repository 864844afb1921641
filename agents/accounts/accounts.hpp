#pragma once
// The reading side of the trading accounts: the accounts in display order (account 1, earlier
// history, first), one account by id, the last account snapshot kept with each account, the
// account's currency and broker clock offset, display labels and the description of the accounts
// a report covers.
//
// The report readers here never fail towards their caller: a failed read gives an empty list, no
// snapshot, no offset or an empty currency. get_trading_account_conn returns its database error.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"
#include "core/json/json_writer.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane {
class JsonWriter;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::accounts {

// The legacy account that holds trades recorded before accounts were known.
inline constexpr std::int64_t kLegacyAccountId = 1;

struct TradingAccount {
    std::int64_t id = 0;
    std::string platform;
    std::string server;
    std::string login;
    std::string currency;
    std::string broker;
    std::string name;
    std::string kind;
    std::string origin;
    std::int64_t created_ms = 0;
    std::optional<std::int64_t> last_seen_ms;
    std::optional<std::int64_t> archived_ms;
    std::string currency_note;
};

// The columns a TradingAccount is read from, in the order read_trading_account_row takes them.
#define CORVANE_TRADING_ACCOUNT_COLUMNS                                                                           \
    "id, platform, server, login, currency, broker, name, kind, origin, created_ms, last_seen_ms, archived_ms, " \
    "currency_note"
Result<TradingAccount> read_trading_account_row(const sql::Stmt& st, int first_col = 0);

// The JSON form: the fields in declaration order, absent times as null.
void write_trading_account(JsonSink& w, const TradingAccount& account);
// The same members without the braces, for records that add their own after them.
void write_trading_account_fields(JsonSink& w, const TradingAccount& account);
std::string trading_account_json(const TradingAccount& account);

// The last account snapshot, stored as JSON text in trading_accounts.info.
struct AccountInfo {
    std::string account;
    std::string broker;
    std::string server;
    std::string currency;
    std::optional<double> balance;
    std::int64_t seen_ms = 0;
    bool operator==(const AccountInfo&) const = default;
};

// The JSON text of a snapshot: {"account","broker","server","currency","balance"|null,"seen_ms"}.
std::string account_info_json(const AccountInfo& info);
// Reads a snapshot text; a missing required key, a repeated key or a wrong type gives none.
std::optional<AccountInfo> read_account_info(std::string_view text);

// The display label: the trimmed name when it is not empty, else "{platform} {login}" (each
// trimmed) followed by " · {server}" when the server is not empty.
std::string account_label(const TradingAccount& account);

// "A", "A and B", "A, B and C"; no texts give "".
std::string join_labels(const std::vector<std::string>& labels);

// All accounts, the legacy account first, then by creation time and id. Any error gives [].
std::vector<TradingAccount> list_trading_accounts(sql::Db& db);
std::vector<TradingAccount> list_trading_accounts(records::SharedDb& shared);

// One account by id: none when there is no such row; the database error otherwise.
Result<std::optional<TradingAccount>> get_trading_account_conn(sql::Db& db, std::int64_t id);
// The same through the shared lock; none also on a database error.
std::optional<TradingAccount> get_trading_account(records::SharedDb& shared, std::int64_t id);

std::optional<AccountInfo> account_info(sql::Db& db, std::int64_t account_id);
std::optional<AccountInfo> account_info(records::SharedDb& shared, std::int64_t account_id);

// Broker time = UTC + offset_s; none when never measured, for a missing account and on errors.
std::optional<std::int64_t> account_offset_s(sql::Db& db, std::int64_t account_id);
std::optional<std::int64_t> account_offset_s(records::SharedDb& shared, std::int64_t account_id);

// The trimmed currency column, else the snapshot's trimmed currency, else "".
std::string account_currency(records::SharedDb& shared, const TradingAccount& account);

// A report's choice of accounts: all of them, or a list of ids (its JSON form and the stored
// scope's reader are in scope.hpp).
struct AccountScope {
    bool all = true;
    std::vector<std::int64_t> ids;

    static AccountScope all_accounts() { return {}; }
    static AccountScope only(std::vector<std::int64_t> ids) { return {false, std::move(ids)}; }
    bool operator==(const AccountScope&) const = default;
};

struct ScopeAccount {
    std::int64_t id = 0;
    std::string label;
    std::string private_label;
    std::string currency;
    bool legacy = false;
    bool operator==(const ScopeAccount&) const = default;
};

struct ReportScope {
    bool all = false;
    std::string label;
    std::string detail;
    std::string private_label;
    bool includes_legacy = false;
    std::vector<ScopeAccount> accounts;
    bool operator==(const ReportScope&) const = default;
};

// {"all","label","detail","private_label","includes_legacy","accounts":[{"id","label","private_label",
// "currency","legacy"}]}
void write_report_scope(JsonWriter& w, const ReportScope& scope);

// Describes a scope chosen elsewhere. Each read takes the lock for its own statement.
ReportScope report_scope(records::SharedDb& shared, const AccountScope& scope);

}  // namespace corvane::accounts

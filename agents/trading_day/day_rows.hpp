#pragma once
// The trading_days rows: one per account and broker day (per saved login and day for the
// earlier-history account 1), created on first write, with the lookups every day record goes
// through; the account the application works on; the clock offset a day of an account is framed
// with; and the hint about earlier history lying in a day or period of another account.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agents/trading_day/day_frame.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::trading_day {

// The earlier-history account: days saved before accounts were told apart.
inline constexpr std::int64_t kLegacyAccountId = 1;

// Whose day is meant. For an account other than 1 the login plays no part in finding a day.
struct AccountKey {
    std::string legacy_login;
    std::int64_t account_id = kLegacyAccountId;
    bool operator==(const AccountKey&) const = default;
};

// The row of (key, ctx.day), created with the context's offset and now when missing; an existing
// row is left as it is. The caller holds the lock. Database errors are returned.
Result<std::int64_t> ensure_trading_day_id(sql::Db& db, const AccountKey& key, const DayContext& ctx,
                                           std::int64_t now_ms);
// The row of (key, day), the day text read with the one day reader; none for no row, an unreadable
// day or a database error (logged). Takes the lock itself.
std::optional<std::int64_t> find_trading_day_id(records::SharedDb& shared, const AccountKey& key,
                                                std::string_view day);
// Same on a connection the caller has locked.
Result<std::optional<std::int64_t>> find_trading_day_id_conn(sql::Db& db, const AccountKey& key,
                                                             std::string_view day);
// Moves updated_ms forward to t (never back). An unknown id is no failure. The caller holds the lock.
Status touch_trading_day(sql::Db& db, std::int64_t day_id, std::int64_t t_ms);

// "Earlier history (no account) holds … on this day / in this period …", or none (account 1, an
// unreadable day text, nothing there, or a database error, which is logged). Takes the lock itself.
std::optional<std::string> day_period_counts(records::SharedDb& shared, std::int64_t account_id,
                                             std::string_view from, std::string_view to);

// The account the application works on: the reporting scope's single account, else the remembered
// active account, else account 1 under the Settings login (trimmed). The caller copies the Settings
// login under the settings lock and passes it. Never fails; takes the lock for each read itself.
AccountKey current_trading_account(records::SharedDb& shared, std::string_view settings_login);

// The broker clock offset a day of the key's account is framed with: the account's stored offset;
// for account 1 without one, the last measured offset (the caller reads it from app_kv and passes
// it); otherwise none. Takes the lock itself.
std::optional<std::int64_t> day_offset_for(records::SharedDb& shared, const AccountKey& key,
                                           std::optional<std::int64_t> last_measured_offset_s);

}  // namespace corvane::trading_day

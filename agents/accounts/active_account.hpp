#pragma once
// The active account: the trading account of the terminal the engine is bound to, kept in app_kv
// "active_account" as {"id","login","at_ms"}. Live features attribute a terminal's login to an
// account id through it (active_account_id_if_login).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::accounts {

// The remembered active account.
struct Active {
    std::int64_t id = 0;
    std::string login;
    std::int64_t at_ms = 0;
    bool operator==(const Active&) const = default;
};

// Reads the stored text; none when it is not that JSON object (integer id and at_ms, text login).
std::optional<Active> parse_active(std::string_view text);
// The stored value; none when absent, unreadable or on a database error.
std::optional<Active> read_active_account(sql::Db& db);

// The active account's id when login, trimmed, is not empty and equals the stored login exactly.
std::optional<std::int64_t> active_account_id_if_login(sql::Db& db, const std::optional<std::string>& login);

// The stored text: {"id":N,"login":"...","at_ms":N}, the login trimmed.
std::string active_account_json(std::int64_t account_id, std::string_view login, std::int64_t at_ms);

// Writes app_kv "active_account" for the account and the terminal's login.
Status set_active_account(sql::Db& db, std::int64_t account_id, std::string_view login, std::int64_t now_ms);

// The one trading account (not archived, not the earlier-history account) whose login is the
// terminal's, on its platform when the platform is given; none when there is none or more than one.
Result<std::optional<std::int64_t>> account_of_terminal(sql::Db& db, std::string_view login, std::string_view platform);

}  // namespace corvane::accounts

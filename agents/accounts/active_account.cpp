#include "agents/accounts/active_account.hpp"

#include "core/json/json_writer.hpp"
#include "core/text/text.hpp"

namespace corvane::accounts {

std::string active_account_json(std::int64_t account_id, std::string_view login, std::int64_t at_ms) {
    JsonTextWriter w(false, NumberForm::Stored);
    w.begin_object();
    w.key("id");
    w.integer(account_id);
    w.key("login");
    w.string(text::trim(login));
    w.key("at_ms");
    w.integer(at_ms);
    w.end_object();
    return w.take();
}

Status set_active_account(sql::Db& db, std::int64_t account_id, std::string_view login, std::int64_t now_ms) {
    return db.run("INSERT INTO app_kv (k, v) VALUES ('active_account', ?1) ON CONFLICT(k) DO UPDATE SET v = excluded.v",
                  active_account_json(account_id, login, now_ms));
}

Result<std::optional<std::int64_t>> account_of_terminal(sql::Db& db, std::string_view login, std::string_view platform) {
    const std::string wanted(text::trim(login));
    if (wanted.empty()) return std::optional<std::int64_t>{};
    CORVANE_TRY(st, db.prepare("SELECT id FROM trading_accounts WHERE login = ?1 AND id <> 1 AND archived_ms IS NULL "
                               "AND (?2 = '' OR upper(platform) = upper(?2)) ORDER BY id LIMIT 2"));
    st->bind_all(wanted, text::trim(platform));
    std::optional<std::int64_t> found;
    for (int n = 0;; ++n) {
        CORVANE_TRY(row, st->step());
        if (!*row) break;
        if (n == 1) return std::optional<std::int64_t>{};  // two accounts share the login: not decided here
        found = st->int64(0);
    }
    return found;
}

}  // namespace corvane::accounts

#include "agents/accounts/active_account.hpp"

#include "agents/records/app_kv.hpp"
#include "core/json/json.hpp"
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
    return records::app_kv_put(db, "active_account", active_account_json(account_id, login, now_ms));
}

std::optional<Active> parse_active(std::string_view text) {
    auto doc = parse_json_strict(text);
    if (!doc || !doc->is_object()) return std::nullopt;
    auto id = doc->find("id");
    auto login = doc->find("login");
    auto at = doc->find("at_ms");
    if (id == doc->end() || login == doc->end() || at == doc->end()) return std::nullopt;
    auto id_v = json_as_i64(*id);
    auto login_v = json_as_string(*login);
    auto at_v = json_as_i64(*at);
    if (!id_v || !login_v || !at_v) return std::nullopt;
    return Active{*id_v, std::move(*login_v), *at_v};
}

std::optional<Active> read_active_account(sql::Db& db) {
    auto v = records::app_kv_get(db, "active_account");
    if (!v || !*v) return std::nullopt;
    return parse_active(**v);
}

std::optional<std::int64_t> active_account_id_if_login(sql::Db& db, const std::optional<std::string>& login) {
    if (!login) return std::nullopt;
    const std::string_view wanted = text::trim(*login);
    if (wanted.empty()) return std::nullopt;
    auto active = read_active_account(db);
    if (!active || active->login != wanted) return std::nullopt;
    return active->id;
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

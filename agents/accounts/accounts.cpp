#include "agents/accounts/accounts.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/json/json_writer.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"

namespace corvane::accounts {
namespace {

constexpr std::string_view kTarget = "corvane_agents::accounts";

constexpr std::string_view kListAccounts =
    "SELECT " CORVANE_TRADING_ACCOUNT_COLUMNS " FROM trading_accounts ORDER BY id = 1 DESC, created_ms, id";
constexpr std::string_view kGetAccount = "SELECT " CORVANE_TRADING_ACCOUNT_COLUMNS " FROM trading_accounts WHERE id = ?1";
constexpr std::string_view kAccountInfo = "SELECT info FROM trading_accounts WHERE id = ?1";
constexpr std::string_view kAccountOffset = "SELECT offset_s FROM trading_accounts WHERE id = ?1";
constexpr std::string_view kLegacyActiveCount =
    "SELECT COUNT(*) FROM closed_trades t WHERE t.account_id = ?1 AND t.status = 'active'";

void warn(std::string message) { log::write(log::Level::Warn, kTarget, std::move(message)); }

Result<std::vector<TradingAccount>> list_accounts_result(sql::Db& db) {
    CORVANE_TRY(st, db.prepare(kListAccounts));
    std::vector<TradingAccount> out;
    for (;;) {
        CORVANE_TRY(more, st->step());
        if (!*more) break;
        CORVANE_TRY(a, read_trading_account_row(*st));
        out.push_back(std::move(*a));
    }
    return out;
}

}  // namespace

Result<TradingAccount> read_trading_account_row(const sql::Stmt& st, int c) {
    using namespace records;
    TradingAccount a;
    CORVANE_TRY(id, row_get_i64(st, c + 0));
    CORVANE_TRY(platform, row_get_string(st, c + 1));
    CORVANE_TRY(server, row_get_string(st, c + 2));
    CORVANE_TRY(login, row_get_string(st, c + 3));
    CORVANE_TRY(currency, row_get_string(st, c + 4));
    CORVANE_TRY(broker, row_get_string(st, c + 5));
    CORVANE_TRY(name, row_get_string(st, c + 6));
    CORVANE_TRY(kind, row_get_string(st, c + 7));
    CORVANE_TRY(origin, row_get_string(st, c + 8));
    CORVANE_TRY(created, row_get_i64(st, c + 9));
    CORVANE_TRY(last_seen, row_get_opt_i64(st, c + 10));
    CORVANE_TRY(archived, row_get_opt_i64(st, c + 11));
    CORVANE_TRY(note, row_get_string(st, c + 12));
    a.id = *id;
    a.platform = std::move(*platform);
    a.server = std::move(*server);
    a.login = std::move(*login);
    a.currency = std::move(*currency);
    a.broker = std::move(*broker);
    a.name = std::move(*name);
    a.kind = std::move(*kind);
    a.origin = std::move(*origin);
    a.created_ms = *created;
    a.last_seen_ms = *last_seen;
    a.archived_ms = *archived;
    a.currency_note = std::move(*note);
    return a;
}

void write_trading_account(JsonSink& w, const TradingAccount& a) {
    w.begin_object();
    write_trading_account_fields(w, a);
    w.end_object();
}

void write_trading_account_fields(JsonSink& w, const TradingAccount& a) {
    auto opt = [&](const std::optional<std::int64_t>& v) {
        if (v)
            w.integer(*v);
        else
            w.null();
    };
    w.key("id");
    w.integer(a.id);
    w.key("platform");
    w.string(a.platform);
    w.key("server");
    w.string(a.server);
    w.key("login");
    w.string(a.login);
    w.key("currency");
    w.string(a.currency);
    w.key("broker");
    w.string(a.broker);
    w.key("name");
    w.string(a.name);
    w.key("kind");
    w.string(a.kind);
    w.key("origin");
    w.string(a.origin);
    w.key("created_ms");
    w.integer(a.created_ms);
    w.key("last_seen_ms");
    opt(a.last_seen_ms);
    w.key("archived_ms");
    opt(a.archived_ms);
    w.key("currency_note");
    w.string(a.currency_note);
}

std::string trading_account_json(const TradingAccount& a) {
    JsonTextWriter w(false, NumberForm::Stored);
    write_trading_account(w, a);
    return w.take();
}

std::string account_info_json(const AccountInfo& info) {
    JsonTextWriter w(false, NumberForm::Stored);
    w.begin_object();
    w.key("account");
    w.string(info.account);
    w.key("broker");
    w.string(info.broker);
    w.key("server");
    w.string(info.server);
    w.key("currency");
    w.string(info.currency);
    w.key("balance");
    if (info.balance)
        w.real(*info.balance);
    else
        w.null();
    w.key("seen_ms");
    w.integer(info.seen_ms);
    w.end_object();
    return w.take();
}

std::optional<AccountInfo> read_account_info(std::string_view text) {
    auto v = parse_json_strict(text);
    if (!v || !v->is_object()) return std::nullopt;
    const Json& o = *v;
    auto str = [&](const char* key) -> std::optional<std::string> {
        auto it = o.find(key);
        if (it == o.end()) return std::nullopt;
        auto s = json_as_string(*it);
        if (!s) return std::nullopt;
        return *s;
    };
    AccountInfo info;
    auto account = str("account");
    auto broker = str("broker");
    auto server = str("server");
    auto currency = str("currency");
    if (!account || !broker || !server || !currency) return std::nullopt;
    info.account = std::move(*account);
    info.broker = std::move(*broker);
    info.server = std::move(*server);
    info.currency = std::move(*currency);
    auto seen = o.find("seen_ms");
    if (seen == o.end()) return std::nullopt;
    auto seen_ms = json_as_i64(*seen);
    if (!seen_ms) return std::nullopt;
    info.seen_ms = *seen_ms;
    if (auto b = o.find("balance"); b != o.end() && !b->is_null()) {
        auto bal = json_as_f64(*b);
        if (!bal) return std::nullopt;
        info.balance = *bal;
    }
    return info;
}

std::string account_label(const TradingAccount& a) {
    auto name = text::trim(a.name);
    if (!name.empty()) return std::string(name);
    std::string out = fmt::format("{} {}", text::trim(a.platform), text::trim(a.login));
    if (!a.server.empty()) out += fmt::format(" \u00b7 {}", a.server);
    return out;
}

std::string join_labels(const std::vector<std::string>& labels) {
    if (labels.empty()) return {};
    if (labels.size() == 1) return labels.front();
    std::string out;
    for (std::size_t i = 0; i + 1 < labels.size(); ++i) {
        if (i) out += ", ";
        out += labels[i];
    }
    out += " and ";
    out += labels.back();
    return out;
}

std::vector<TradingAccount> list_trading_accounts(sql::Db& db) {
    auto r = list_accounts_result(db);
    if (!r) {
        warn(fmt::format("trading accounts couldn't be read: {}", r.error().message));
        return {};
    }
    return std::move(*r);
}

std::vector<TradingAccount> list_trading_accounts(records::SharedDb& shared) {
    auto g = shared.lock();
    return list_trading_accounts(g.db());
}

Result<std::optional<TradingAccount>> get_trading_account_conn(sql::Db& db, std::int64_t id) {
    CORVANE_TRY(lent, db.lease(kGetAccount));
    auto& st = lent->stmt();
    st.bind(1, id);
    CORVANE_TRY(row, st.step());
    if (!*row) return std::optional<TradingAccount>{};
    CORVANE_TRY(a, read_trading_account_row(st));
    return std::optional<TradingAccount>{std::move(*a)};
}

std::optional<TradingAccount> get_trading_account(records::SharedDb& shared, std::int64_t id) {
    auto g = shared.lock();
    auto r = get_trading_account_conn(g.db(), id);
    if (!r) {
        warn(fmt::format("trading account {} couldn't be read: {}", id, r.error().message));
        return std::nullopt;
    }
    return std::move(*r);
}

std::optional<AccountInfo> account_info(sql::Db& db, std::int64_t account_id) {
    auto st = db.prepare(kAccountInfo);
    if (!st) return std::nullopt;
    st->bind(1, account_id);
    auto row = st->step();
    if (!row || !*row) return std::nullopt;
    auto text = records::row_get_opt_string(*st, 0);
    if (!text || !*text) return std::nullopt;
    return read_account_info(**text);
}

std::optional<AccountInfo> account_info(records::SharedDb& shared, std::int64_t account_id) {
    auto g = shared.lock();
    return account_info(g.db(), account_id);
}

std::optional<std::int64_t> account_offset_s(sql::Db& db, std::int64_t account_id) {
    auto st = db.prepare(kAccountOffset);
    if (!st) return std::nullopt;
    st->bind(1, account_id);
    auto row = st->step();
    if (!row || !*row) return std::nullopt;
    auto v = records::row_get_opt_i64(*st, 0);
    if (!v) return std::nullopt;
    return *v;
}

std::optional<std::int64_t> account_offset_s(records::SharedDb& shared, std::int64_t account_id) {
    auto g = shared.lock();
    return account_offset_s(g.db(), account_id);
}

std::string account_currency(records::SharedDb& shared, const TradingAccount& account) {
    auto own = text::trim(account.currency);
    if (!own.empty()) return std::string(own);
    if (auto info = account_info(shared, account.id)) return std::string(text::trim(info->currency));
    return {};
}

ReportScope report_scope(records::SharedDb& shared, const AccountScope& scope) {
    const auto accounts = list_trading_accounts(shared);
    std::int64_t legacy_count = 0;
    {
        auto g = shared.lock();
        auto n = g->query_int(kLegacyActiveCount, kLegacyAccountId);
        if (n && *n) legacy_count = **n;
    }

    std::vector<ScopeAccount> all;
    all.reserve(accounts.size());
    int number = 0;
    for (const auto& a : accounts) {
        ScopeAccount s;
        s.id = a.id;
        s.label = account_label(a);
        s.legacy = a.id == kLegacyAccountId;
        s.private_label = s.legacy ? std::string("Earlier history") : fmt::format("Account {}", ++number);
        s.currency = account_currency(shared, a);
        all.push_back(std::move(s));
    }

    ReportScope out;
    if (!scope.all) {
        for (auto& s : all)
            if (std::find(scope.ids.begin(), scope.ids.end(), s.id) != scope.ids.end()) out.accounts.push_back(s);
        std::vector<std::string> labels;
        for (const auto& s : out.accounts) labels.push_back(s.label);
        out.label = join_labels(labels);
        out.detail = fmt::format("Account: {}", out.label);
        if (out.accounts.size() == 1 && out.accounts.front().legacy)
            out.private_label = "Earlier history (no account)";
        else if (out.accounts.size() == 1)
            out.private_label = "One account";
        else
            out.private_label = fmt::format("{} accounts", out.accounts.size());
        out.all = false;
        out.includes_legacy = legacy_count > 0 &&
                              std::find(scope.ids.begin(), scope.ids.end(), kLegacyAccountId) != scope.ids.end();
        return out;
    }

    std::size_t others = 0;
    std::vector<std::string> names;
    for (auto& s : all) {
        if (s.legacy && legacy_count == 0) continue;
        if (s.legacy) {
            names.push_back("earlier history (no account)");
        } else {
            names.push_back(s.label);
            ++others;
        }
        out.accounts.push_back(s);
    }
    out.label = "All accounts";
    out.detail = names.empty() ? std::string("All accounts") : fmt::format("All accounts: {}", join_labels(names));
    out.private_label = fmt::format("All accounts ({}{})", others, legacy_count > 0 ? " and earlier history" : "");
    out.all = true;
    out.includes_legacy = legacy_count > 0;
    return out;
}

void write_report_scope(JsonWriter& w, const ReportScope& s) {
    w.begin_object()
        .field("all", s.all)
        .field("label", s.label)
        .field("detail", s.detail)
        .field("private_label", s.private_label)
        .field("includes_legacy", s.includes_legacy)
        .key("accounts")
        .begin_array();
    for (const auto& a : s.accounts)
        w.begin_object()
            .field("id", a.id)
            .field("label", a.label)
            .field("private_label", a.private_label)
            .field("currency", a.currency)
            .field("legacy", a.legacy)
            .end_object();
    w.end_array().end_object();
}

}  // namespace corvane::accounts

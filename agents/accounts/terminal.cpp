#include "agents/accounts/terminal.hpp"

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"

namespace corvane::accounts {
namespace {

constexpr std::string_view kTarget = "corvane_agents::accounts";

constexpr std::string_view kFindOwn =
    "SELECT id FROM trading_accounts WHERE platform = ?1 AND server = ?2 AND login = ?3 AND id <> ?4";
constexpr std::string_view kFindAlias =
    "SELECT account_id FROM trading_account_aliases WHERE platform = ?1 AND server = ?2 AND login = ?3";
constexpr std::string_view kCandidates =
    "SELECT " CORVANE_TRADING_ACCOUNT_COLUMNS
    " FROM trading_accounts WHERE id <> ?3 AND ((platform = ?1 AND login = ?2) OR id IN (SELECT account_id FROM "
    "trading_account_aliases WHERE platform = ?1 AND login = ?2)) ORDER BY created_ms, id";
constexpr std::string_view kInsertAccount =
    "INSERT INTO trading_accounts (platform, server, login, currency, broker, origin, created_ms, last_seen_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)";
constexpr std::string_view kTouchMatched =
    "UPDATE trading_accounts SET last_seen_ms = ?2, currency = CASE WHEN ?3 <> '' THEN ?3 ELSE currency END, "
    "broker = CASE WHEN ?4 <> '' THEN ?4 ELSE broker END WHERE id = ?1";
constexpr std::string_view kUpsertPending =
    "INSERT INTO trading_account_pending (platform, server, login, currency, broker, first_seen_ms, last_seen_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6) ON CONFLICT (platform, server, login) DO UPDATE SET "
    "last_seen_ms = excluded.last_seen_ms, currency = excluded.currency, broker = excluded.broker";
constexpr std::string_view kPendingRef =
    "SELECT id, first_seen_ms FROM trading_account_pending WHERE platform = ?1 AND server = ?2 AND login = ?3";
constexpr std::string_view kPendingById =
    "SELECT platform, server, login, currency, broker FROM trading_account_pending WHERE id = ?1";
constexpr std::string_view kDeletePending = "DELETE FROM trading_account_pending WHERE id = ?1";
constexpr std::string_view kInsertAlias =
    "INSERT OR IGNORE INTO trading_account_aliases (account_id, platform, server, login, created_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";
constexpr std::string_view kTouchSeen = "UPDATE trading_accounts SET last_seen_ms = ?2 WHERE id = ?1";
constexpr std::string_view kUpdateInfo =
    "UPDATE trading_accounts SET info = ?2, currency = CASE WHEN ?3 <> '' THEN ?3 ELSE currency END "
    "WHERE id = ?1 AND id <> 1";

constexpr std::string_view kIncomplete = "the account's platform, server and login are all needed to tell it apart";

Result<TradingAccount> reread(sql::Db& db, std::int64_t id) {
    CORVANE_TRY(found, get_trading_account_conn(db, id));
    if (!*found) return fail("no such trading account");
    return std::move(**found);
}

Result<std::optional<std::int64_t>> first_id(sql::Db& db, std::string_view sql, std::string_view platform,
                                             std::string_view server, std::string_view login, bool own) {
    CORVANE_TRY(st, db.prepare(sql));
    st->bind(1, platform).bind(2, server).bind(3, login);
    if (own) st->bind(4, kLegacyAccountId);
    CORVANE_TRY(row, st->step());
    if (!*row) return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>{st->int64(0)};
}

Result<TerminalResolution> resolve_in_tx(sql::Db& db, const TerminalIdentity& t, std::int64_t now_ms) {
    CORVANE_TRY(match, find_account_by_key(db, t.platform, t.server, t.login));
    if (*match) {
        if (auto ran = db.run(kTouchMatched, (*match)->account_id, now_ms, t.currency, t.broker); !ran) return std::unexpected(ran.error());
        CORVANE_TRY(account, reread(db, (*match)->account_id));
        return TerminalResolution{std::move(*account)};
    }
    CORVANE_TRY(candidates, statement_account_candidates(db, t.platform, t.login));
    if (!candidates->empty()) {
        if (auto ran = db.run(kUpsertPending, t.platform, t.server, t.login, t.currency, t.broker, now_ms); !ran) return std::unexpected(ran.error());
        CORVANE_TRY(ref, pending_terminal_ref(db, t.platform, t.server, t.login));
        PendingTerminal p;
        p.identity = t;
        p.id = ref->id;
        p.first_seen_ms = ref->first_seen_ms;
        p.candidates = std::move(*candidates);
        return TerminalResolution{std::move(p)};
    }
    CORVANE_TRY(id, insert_trading_account(db, t, "bridge", now_ms));
    CORVANE_TRY(account, reread(db, *id));
    return TerminalResolution{std::move(*account)};
}

}  // namespace

TerminalIdentity normalise_identity(const TerminalIdentity& id) {
    TerminalIdentity n;
    n.platform = text::to_upper_ascii(text::trim(id.platform));
    n.server = std::string(text::trim(id.server));
    n.login = std::string(text::trim(id.login));
    n.currency = text::to_upper_unicode(text::trim(id.currency));
    n.broker = std::string(text::trim(id.broker));
    return n;
}

Result<std::int64_t> insert_trading_account(sql::Db& db, const TerminalIdentity& t, std::string_view origin,
                                            std::int64_t now_ms) {
    if (auto ran = db.run(kInsertAccount, t.platform, t.server, t.login, t.currency, t.broker, origin, now_ms); !ran) return std::unexpected(ran.error());
    return db.last_insert_rowid();
}

Result<std::vector<TradingAccount>> statement_account_candidates(sql::Db& db, std::string_view platform,
                                                                 std::string_view login) {
    CORVANE_TRY(st, db.prepare(kCandidates));
    st->bind(1, platform).bind(2, login).bind(3, kLegacyAccountId);
    std::vector<TradingAccount> out;
    for (;;) {
        CORVANE_TRY(row, st->step());
        if (!*row) break;
        CORVANE_TRY(a, read_trading_account_row(*st));
        out.push_back(std::move(*a));
    }
    return out;
}

Result<std::optional<AccountKeyMatch>> find_account_by_key(sql::Db& db, std::string_view platform,
                                                           std::string_view server, std::string_view login) {
    CORVANE_TRY(own, first_id(db, kFindOwn, platform, server, login, true));
    if (*own) return std::optional<AccountKeyMatch>{AccountKeyMatch{**own, false}};
    CORVANE_TRY(alias, first_id(db, kFindAlias, platform, server, login, false));
    if (*alias) return std::optional<AccountKeyMatch>{AccountKeyMatch{**alias, true}};
    return std::optional<AccountKeyMatch>{};
}

Result<PendingRef> pending_terminal_ref(sql::Db& db, std::string_view platform, std::string_view server,
                                        std::string_view login) {
    CORVANE_TRY(st, db.prepare(kPendingRef));
    st->bind(1, platform).bind(2, server).bind(3, login);
    CORVANE_TRY(row, st->step());
    if (!*row) return fail("Query returned no rows");
    return PendingRef{st->int64(0), st->int64(1)};
}

Result<TerminalResolution> resolve_terminal_account(sql::Db& db, const TerminalIdentity& terminal, std::int64_t now_ms) {
    const TerminalIdentity t = normalise_identity(terminal);
    if (t.server.empty() || t.login.empty() || (t.platform != "MT4" && t.platform != "MT5")) return fail(std::string(kIncomplete));
    return sql::in_transaction(db, [&] { return resolve_in_tx(db, t, now_ms); });
}

Result<TradingAccount> trading_account_resolve(records::SharedDb& shared, std::int64_t pending_id,
                                               std::optional<std::int64_t> same_as, std::int64_t now_ms) {
    auto g = shared.lock();
    sql::Db& db = g.db();
    TerminalIdentity pending;
    auto decided = sql::in_transaction(db, [&]() -> Result<TradingAccount> {
        {
            CORVANE_TRY(st, db.prepare(kPendingById));
            st->bind(1, pending_id);
            CORVANE_TRY(row, st->step());
            if (!*row) return fail("that decision was already made");
            pending.platform = st->text(0);
            pending.server = st->text(1);
            pending.login = st->text(2);
            pending.currency = st->text(3);
            pending.broker = st->text(4);
        }
        std::int64_t account_id = 0;
        if (!same_as) {
            CORVANE_TRY(id, insert_trading_account(db, pending, "bridge", now_ms));
            account_id = *id;
        } else {
            CORVANE_TRY(candidates, statement_account_candidates(db, pending.platform, pending.login));
            bool listed = false;
            for (const auto& c : *candidates) listed = listed || c.id == *same_as;
            if (!listed) return fail("only an account with the same platform and login can be the same account");
            if (auto ran = db.run(kInsertAlias, *same_as, pending.platform, pending.server, pending.login, now_ms); !ran) return std::unexpected(ran.error());
            if (auto ran = db.run(kTouchSeen, *same_as, now_ms); !ran) return std::unexpected(ran.error());
            account_id = *same_as;
        }
        if (auto ran = db.run(kDeletePending, pending_id); !ran) return std::unexpected(ran.error());
        return reread(db, account_id);
    });
    if (!decided) return decided;
    log::write(log::Level::Info, kTarget,
               fmt::format("trading account {} on {}: {}", decided->login, decided->server,
                           same_as ? "recorded as the same account" : "added as its own account"));
    return decided;
}

void update_account_info(sql::Db& db, std::int64_t account_id, const AccountInfo& info) {
    if (account_id == kLegacyAccountId) return;
    const std::string text = account_info_json(info);
    if (auto r = db.run(kUpdateInfo, account_id, text, text::to_upper_unicode(text::trim(info.currency))); !r)
        log::write(log::Level::Warn, kTarget,
                   fmt::format("update_account_info: the figures of account {} couldn't be stored: {}", account_id,
                               r.error().message));
}

}  // namespace corvane::accounts

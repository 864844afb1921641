#include "agents/accounts/overview.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "agents/accounts/scope.hpp"
#include "agents/records/app_kv.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"

namespace corvane::accounts {
namespace {

constexpr std::string_view kTarget = "corvane_agents::accounts";

constexpr std::string_view kTradesPerAccount =
    "SELECT account_id, COUNT(*) FROM closed_trades WHERE status = 'active' GROUP BY account_id";
constexpr std::string_view kDaysPerAccount = "SELECT account_id, COUNT(*) FROM trading_days GROUP BY account_id";
constexpr std::string_view kAliases =
    "SELECT account_id, id, platform, server, login, created_ms FROM trading_account_aliases ORDER BY account_id, id";
constexpr std::string_view kPending =
    "SELECT id, platform, server, login, currency, broker, first_seen_ms, last_seen_ms FROM trading_account_pending "
    "ORDER BY last_seen_ms DESC, id DESC";
constexpr std::string_view kLegacyTrades =
    "SELECT COUNT(*), MIN(close_ms), MAX(close_ms) FROM closed_trades WHERE account_id = 1 AND status = 'active'";
constexpr std::string_view kLegacyDays = "SELECT COUNT(*) FROM trading_days WHERE account_id = 1";
constexpr std::string_view kEvidence =
    "SELECT e.account_id, SUM(e.fields_match = 1), SUM(e.fields_match = 0) FROM legacy_evidence e "
    "JOIN closed_trades t ON t.id = e.trade_id WHERE t.account_id = 1 AND t.status = 'active' "
    "GROUP BY e.account_id ORDER BY e.account_id";
constexpr std::string_view kMappings =
    "SELECT id, created_ms, account_id, mode, ext_kind, trades, days, live_rows, reverted_ms, note "
    "FROM account_mappings ORDER BY id DESC";
constexpr std::string_view kRename = "UPDATE trading_accounts SET name = ?2 WHERE id = ?1";
constexpr std::string_view kKind = "UPDATE trading_accounts SET kind = ?2 WHERE id = ?1";
constexpr std::string_view kArchive = "UPDATE trading_accounts SET archived_ms = ?2 WHERE id = ?1";

void dropped(std::string_view operation, std::string_view what, const Error& e) {
    log::write(log::Level::Warn, kTarget, fmt::format("{}: {} couldn't be read: {}", operation, what, e.message));
}

// A map of account id to count from a grouped query; empty when the query fails.
std::map<std::int64_t, std::int64_t> counts_by_account(records::SharedDb& shared, std::string_view sql,
                                                       std::string_view what) {
    auto g = shared.lock();
    auto read = [&]() -> Result<std::map<std::int64_t, std::int64_t>> {
        CORVANE_TRY(st, g->prepare(sql));
        std::map<std::int64_t, std::int64_t> out;
        for (;;) {
            CORVANE_TRY(row, st->step());
            if (!*row) break;
            CORVANE_TRY(id, records::row_get_i64(*st, 0));
            CORVANE_TRY(n, records::row_get_i64(*st, 1));
            out[*id] = *n;
        }
        return out;
    };
    auto r = read();
    if (!r) {
        dropped("accounts_overview", what, r.error());
        return {};
    }
    return std::move(*r);
}

template <class T, class Read>
std::vector<T> rows_of(records::SharedDb& shared, std::string_view sql, std::string_view operation,
                       std::string_view what, Read read_row) {
    auto g = shared.lock();
    auto read = [&]() -> Result<std::vector<T>> {
        CORVANE_TRY(st, g->prepare(sql));
        std::vector<T> out;
        for (;;) {
            CORVANE_TRY(row, st->step());
            if (!*row) break;
            CORVANE_TRY(v, read_row(*st));
            out.push_back(std::move(*v));
        }
        return out;
    };
    auto r = read();
    if (!r) {
        dropped(operation, what, r.error());
        return {};
    }
    return std::move(*r);
}

void opt_int(JsonSink& w, const std::optional<std::int64_t>& v) {
    if (v)
        w.integer(*v);
    else
        w.null();
}

std::string trade_word(std::int64_t n) { return n == 1 ? "trade" : "trades"; }

Result<TradingAccount> reread(records::SharedDb& shared, std::int64_t id) {
    auto g = shared.lock();
    CORVANE_TRY(found, get_trading_account_conn(g.db(), id));
    if (!*found) return fail("no such trading account");
    return std::move(**found);
}

Result<TradingAccount> edit(records::SharedDb& shared, std::int64_t id, auto check_and_write) {
    {
        auto g = shared.lock();
        CORVANE_TRY(account, check_account_editable(g.db(), id));
        if (auto w = check_and_write(g.db()); !w) return std::unexpected(w.error());
    }
    return reread(shared, id);
}

}  // namespace

void write_legacy_mapping(JsonSink& w, const LegacyMapping& m) {
    w.begin_object();
    w.key("id");
    w.integer(m.id);
    w.key("created_ms");
    w.integer(m.created_ms);
    w.key("account_id");
    w.integer(m.account_id);
    w.key("label");
    w.string(m.label);
    w.key("mode");
    w.string(m.mode);
    w.key("ext_kind");
    w.string(m.ext_kind);
    w.key("trades");
    w.integer(m.trades);
    w.key("days");
    w.integer(m.days);
    w.key("live_rows");
    w.integer(m.live_rows);
    w.key("reverted_ms");
    opt_int(w, m.reverted_ms);
    w.key("note");
    w.string(m.note);
    w.end_object();
}

std::vector<LegacyMapping> list_legacy_mappings(records::SharedDb& shared) {
    auto out = rows_of<LegacyMapping>(shared, kMappings, "accounts_overview", "the assignments",
                                      [](const sql::Stmt& st) -> Result<LegacyMapping> {
                                          using namespace records;
                                          LegacyMapping m;
                                          CORVANE_TRY(id, row_get_i64(st, 0));
                                          CORVANE_TRY(created, row_get_i64(st, 1));
                                          CORVANE_TRY(account, row_get_i64(st, 2));
                                          CORVANE_TRY(mode, row_get_string(st, 3));
                                          CORVANE_TRY(ext, row_get_string(st, 4));
                                          CORVANE_TRY(trades, row_get_i64(st, 5));
                                          CORVANE_TRY(days, row_get_i64(st, 6));
                                          CORVANE_TRY(live, row_get_i64(st, 7));
                                          CORVANE_TRY(reverted, row_get_opt_i64(st, 8));
                                          CORVANE_TRY(note, row_get_string(st, 9));
                                          m.id = *id;
                                          m.created_ms = *created;
                                          m.account_id = *account;
                                          m.mode = std::move(*mode);
                                          m.ext_kind = std::move(*ext);
                                          m.trades = *trades;
                                          m.days = *days;
                                          m.live_rows = *live;
                                          m.reverted_ms = *reverted;
                                          m.note = std::move(*note);
                                          return m;
                                      });
    for (auto& m : out)
        if (auto a = get_trading_account(shared, m.account_id)) m.label = account_label(*a);
    return out;
}

AccountsOverview accounts_overview(records::SharedDb& shared) {
    AccountsOverview o;
    {
        auto g = shared.lock();
        o.active = read_active_account(g.db());
    }
    const auto trades = counts_by_account(shared, kTradesPerAccount, "the trade counts");
    const auto days = counts_by_account(shared, kDaysPerAccount, "the day counts");
    std::map<std::int64_t, std::vector<AccountAlias>> aliases;
    {
        using Row = std::pair<std::int64_t, AccountAlias>;
        auto rows = rows_of<Row>(shared, kAliases, "accounts_overview", "the aliases",
                                 [](const sql::Stmt& st) -> Result<Row> {
                                     using namespace records;
                                     CORVANE_TRY(account, row_get_i64(st, 0));
                                     CORVANE_TRY(id, row_get_i64(st, 1));
                                     CORVANE_TRY(platform, row_get_string(st, 2));
                                     CORVANE_TRY(server, row_get_string(st, 3));
                                     CORVANE_TRY(login, row_get_string(st, 4));
                                     CORVANE_TRY(created, row_get_i64(st, 5));
                                     return Row{*account, AccountAlias{*id, std::move(*platform), std::move(*server),
                                                                       std::move(*login), *created}};
                                 });
        for (auto& [account, alias] : rows) aliases[account].push_back(std::move(alias));
    }
    for (auto& a : list_trading_accounts(shared)) {
        OverviewAccount e;
        e.label = account_label(a);
        if (auto it = trades.find(a.id); it != trades.end()) e.trades = it->second;
        if (auto it = days.find(a.id); it != days.end()) e.days = it->second;
        if (auto it = aliases.find(a.id); it != aliases.end()) e.aliases = it->second;
        e.active = o.active && o.active->id == a.id;
        e.account = std::move(a);
        o.accounts.push_back(std::move(e));
    }

    o.pending = rows_of<PendingRow>(shared, kPending, "accounts_overview", "the pending terminals",
                                    [](const sql::Stmt& st) -> Result<PendingRow> {
                                        using namespace records;
                                        PendingRow p;
                                        CORVANE_TRY(id, row_get_i64(st, 0));
                                        CORVANE_TRY(platform, row_get_string(st, 1));
                                        CORVANE_TRY(server, row_get_string(st, 2));
                                        CORVANE_TRY(login, row_get_string(st, 3));
                                        CORVANE_TRY(currency, row_get_string(st, 4));
                                        CORVANE_TRY(broker, row_get_string(st, 5));
                                        CORVANE_TRY(first, row_get_i64(st, 6));
                                        CORVANE_TRY(last, row_get_i64(st, 7));
                                        p.id = *id;
                                        p.platform = std::move(*platform);
                                        p.server = std::move(*server);
                                        p.login = std::move(*login);
                                        p.currency = std::move(*currency);
                                        p.broker = std::move(*broker);
                                        p.first_seen_ms = *first;
                                        p.last_seen_ms = *last;
                                        return p;
                                    });
    for (auto& p : o.pending) {
        auto g = shared.lock();
        auto c = statement_account_candidates(g.db(), p.platform, p.login);
        if (c)
            p.candidates = std::move(*c);
        else
            dropped("accounts_overview", "the candidates of a pending terminal", c.error());
    }

    {
        auto g = shared.lock();
        auto read = [&]() -> Status {
            CORVANE_TRY(st, g->prepare(kLegacyTrades));
            CORVANE_TRY(row, st->step());
            if (*row) {
                CORVANE_TRY(n, records::row_get_i64(*st, 0));
                CORVANE_TRY(first, records::row_get_opt_i64(*st, 1));
                CORVANE_TRY(last, records::row_get_opt_i64(*st, 2));
                o.legacy.trades = *n;
                o.legacy.first_close_ms = *first;
                o.legacy.last_close_ms = *last;
            }
            return {};
        };
        if (auto r = read(); !r) dropped("accounts_overview", "the earlier-history trades", r.error());
        auto d = g->query_int(kLegacyDays);
        if (d)
            o.legacy.days = d->value_or(0);
        else
            dropped("accounts_overview", "the earlier-history days", d.error());
    }
    o.legacy.evidence = rows_of<EvidenceSummary>(shared, kEvidence, "accounts_overview", "the earlier-history evidence",
                                                 [](const sql::Stmt& st) -> Result<EvidenceSummary> {
                                                     using namespace records;
                                                     CORVANE_TRY(id, row_get_i64(st, 0));
                                                     CORVANE_TRY(m, row_get_i64(st, 1));
                                                     CORVANE_TRY(x, row_get_i64(st, 2));
                                                     return EvidenceSummary{*id, std::nullopt, *m, *x};
                                                 });
    for (auto& e : o.legacy.evidence)
        if (auto a = get_trading_account(shared, e.account_id)) e.label = account_label(*a);
    {
        auto g = shared.lock();
        auto v = records::app_kv_get(g.db(), "legacy_mapping_dismissed");
        if (v)
            o.legacy.dismissed = *v == std::optional<std::string>("1");
        else
            dropped("accounts_overview", "the dismissed mark", v.error());
    }
    o.mappings = list_legacy_mappings(shared);
    return o;
}

void write_accounts_overview(JsonSink& w, const AccountsOverview& o) {
    w.begin_object();
    w.key("accounts");
    w.begin_array();
    for (const auto& e : o.accounts) {
        // The account's own fields, then what the overview adds.
        w.begin_object();
        write_trading_account_fields(w, e.account);
        w.key("label");
        w.string(e.label);
        w.key("trades");
        w.integer(e.trades);
        w.key("days");
        w.integer(e.days);
        w.key("aliases");
        w.begin_array();
        for (const auto& al : e.aliases) {
            w.begin_object();
            w.key("id");
            w.integer(al.id);
            w.key("platform");
            w.string(al.platform);
            w.key("server");
            w.string(al.server);
            w.key("login");
            w.string(al.login);
            w.key("created_ms");
            w.integer(al.created_ms);
            w.end_object();
        }
        w.end_array();
        w.key("active");
        w.boolean(e.active);
        w.end_object();
    }
    w.end_array();
    w.key("active");
    if (o.active) {
        w.begin_object();
        w.key("id");
        w.integer(o.active->id);
        w.key("login");
        w.string(o.active->login);
        w.key("at_ms");
        w.integer(o.active->at_ms);
        w.end_object();
    } else {
        w.null();
    }
    w.key("pending");
    w.begin_array();
    for (const auto& p : o.pending) {
        w.begin_object();
        w.key("id");
        w.integer(p.id);
        w.key("platform");
        w.string(p.platform);
        w.key("server");
        w.string(p.server);
        w.key("login");
        w.string(p.login);
        w.key("currency");
        w.string(p.currency);
        w.key("broker");
        w.string(p.broker);
        w.key("first_seen_ms");
        w.integer(p.first_seen_ms);
        w.key("last_seen_ms");
        w.integer(p.last_seen_ms);
        w.key("candidates");
        w.begin_array();
        for (const auto& c : p.candidates) write_trading_account(w, c);
        w.end_array();
        w.end_object();
    }
    w.end_array();
    w.key("legacy");
    w.begin_object();
    w.key("trades");
    w.integer(o.legacy.trades);
    w.key("days");
    w.integer(o.legacy.days);
    w.key("first_close_ms");
    opt_int(w, o.legacy.first_close_ms);
    w.key("last_close_ms");
    opt_int(w, o.legacy.last_close_ms);
    w.key("evidence");
    w.begin_array();
    for (const auto& e : o.legacy.evidence) {
        w.begin_object();
        w.key("account_id");
        w.integer(e.account_id);
        w.key("label");
        if (e.label)
            w.string(*e.label);
        else
            w.null();
        w.key("matched");
        w.integer(e.matched);
        w.key("mismatched");
        w.integer(e.mismatched);
        w.end_object();
    }
    w.end_array();
    w.key("dismissed");
    w.boolean(o.legacy.dismissed);
    w.end_object();
    w.key("mappings");
    w.begin_array();
    for (const auto& m : o.mappings) write_legacy_mapping(w, m);
    w.end_array();
    w.end_object();
}

Result<TradingAccount> check_account_editable(sql::Db& db, std::int64_t id) {
    CORVANE_TRY(found, get_trading_account_conn(db, id));
    if (!*found) return fail("no such trading account");
    if (id == kLegacyAccountId) return fail("Earlier history isn't an account: assign its trades to one instead");
    return std::move(**found);
}

Result<TradingAccount> rename_trading_account(records::SharedDb& shared, std::int64_t id, std::string_view name) {
    const std::string trimmed(text::trim(name));
    return edit(shared, id, [&](sql::Db& db) -> Status {
        if (text::char_count(trimmed) > 60) return fail("an account name can be up to 60 characters");
        return db.run(kRename, id, trimmed);
    });
}

Result<TradingAccount> set_trading_account_kind(records::SharedDb& shared, std::int64_t id, std::string_view kind) {
    return edit(shared, id, [&](sql::Db& db) -> Status {
        if (kind != "" && kind != "demo" && kind != "live" && kind != "prop") return fail("an account is demo, live or prop");
        return db.run(kKind, id, kind);
    });
}

Result<TradingAccount> set_trading_account_archived(records::SharedDb& shared, std::int64_t id, bool archived,
                                                    std::int64_t now_ms) {
    return edit(shared, id, [&](sql::Db& db) -> Status {
        if (archived) return db.run(kArchive, id, now_ms);
        return db.run(kArchive, id, nullptr);
    });
}

ReportingView reporting_view(records::SharedDb& shared) {
    ReportingView v;
    v.scope = reporting_account_scope(shared);
    std::optional<Active> active;
    {
        auto g = shared.lock();
        active = read_active_account(g.db());
    }
    auto overview = accounts_overview(shared);
    v.active_id = active ? std::optional<std::int64_t>(active->id) : std::nullopt;
    for (const auto& e : overview.accounts)
        if (e.account.id == kLegacyAccountId) v.legacy_trades = e.trades;
    v.options = std::move(overview.accounts);

    const bool one = !v.scope.all && v.scope.ids.size() == 1;
    if (one) v.selected = v.scope.ids.front();
    if (v.scope.all) {
        v.label = "All accounts";
    } else if (one) {
        for (const auto& o : v.options)
            if (o.account.id == *v.selected) v.label = o.label;
    } else {
        v.label = fmt::format("{} accounts", v.scope.ids.size());
    }

    if (v.legacy_trades > 0) {
        const std::int64_t n = v.legacy_trades;
        if (one && *v.selected == kLegacyAccountId)
            v.legacy_note =
                "Earlier history: trades recorded before the app told accounts apart. Assign them to an account in "
                "Settings \u2192 Trading accounts.";
        else if (one)
            v.legacy_note = fmt::format(
                "Earlier history (no account) isn't included: {} {} from before the app told accounts apart, until you "
                "assign them to an account in Settings \u2192 Trading accounts.",
                n, trade_word(n));
        else
            v.legacy_note = fmt::format(
                "Includes earlier history (no account): {} {} recorded before the app told accounts apart. Assign them "
                "to an account in Settings \u2192 Trading accounts.",
                n, trade_word(n));
    }

    // The currency rule over every account that holds trades, whatever the scope.
    std::vector<ScopeAccountEntry> traded;
    for (const auto& o : v.options) {
        if (o.trades <= 0) continue;
        ScopeAccountEntry e;
        e.account = o.account;
        e.label = o.label;
        e.currency = account_currency(shared, o.account);
        e.legacy = o.account.id == kLegacyAccountId;
        traded.push_back(std::move(e));
    }
    v.mixed_currency = scope_currency_note(traded).mixed;
    return v;
}

void write_reporting_view(JsonSink& w, const ReportingView& v) {
    w.begin_object();
    w.key("scope");
    write_account_scope(w, v.scope);
    w.key("selected");
    opt_int(w, v.selected);
    w.key("label");
    w.string(v.label);
    w.key("options");
    w.begin_array();
    for (const auto& o : v.options) {
        w.begin_object();
        w.key("id");
        w.integer(o.account.id);
        w.key("label");
        w.string(o.label);
        w.key("platform");
        w.string(o.account.platform);
        w.key("server");
        w.string(o.account.server);
        w.key("login");
        w.string(o.account.login);
        w.key("currency");
        w.string(o.account.currency);
        w.key("kind");
        w.string(o.account.kind);
        w.key("legacy");
        w.boolean(o.account.id == kLegacyAccountId);
        w.key("archived");
        w.boolean(o.account.archived_ms.has_value());
        w.key("active");
        w.boolean(o.active);
        w.key("trades");
        w.integer(o.trades);
        w.end_object();
    }
    w.end_array();
    w.key("legacy_trades");
    w.integer(v.legacy_trades);
    w.key("legacy_note");
    if (v.legacy_note)
        w.string(*v.legacy_note);
    else
        w.null();
    w.key("mixed_currency");
    w.boolean(v.mixed_currency);
    w.key("active_id");
    opt_int(w, v.active_id);
    w.end_object();
}

Result<ReportingView> reporting_account_set(records::SharedDb& shared, AccountScope scope) {
    if (!scope.all) {
        if (scope.ids.empty()) return fail("choose an account, or All accounts");
        std::vector<std::int64_t> unique;
        for (auto id : scope.ids)
            if (std::find(unique.begin(), unique.end(), id) == unique.end()) unique.push_back(id);
        scope.ids = std::move(unique);
        for (auto id : scope.ids)
            if (!get_trading_account(shared, id)) return fail(fmt::format("no trading account {}", id));
    }
    {
        auto g = shared.lock();
        if (auto put = records::app_kv_put(g.db(), kReportingAccountKey, account_scope_json(scope)); !put)
            return std::unexpected(put.error());
    }
    auto view = reporting_view(shared);
    log::write(log::Level::Info, kTarget,
               fmt::format("viewing {} in History and My Trading Day (reporting only)", view.label));
    return view;
}

}  // namespace corvane::accounts

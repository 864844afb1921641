#include "app/journal/journal_sync.hpp"

#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "agents/accounts/active_account.hpp"
#include "agents/accounts/terminal.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"
#include "engine/queue/queue.hpp"
#include "engine/state/engine.hpp"

namespace corvane::journal {
namespace {

constexpr std::string_view kChanged = "the MetaTrader account changed during sync; will retry";

std::mutex g_capability_mu;
HistoryCapability g_capability;  // guarded by g_capability_mu

std::string field_or_empty(const engine::Reply& r, std::string_view key) {
    auto it = r.fields.find(key);
    return it == r.fields.end() ? std::string() : it->second;
}

// The platform of the connected Expert Advisor instance trading this login, if one is known.
std::string instance_platform(engine::Engine& e, std::string_view login) {
    std::lock_guard lk(e.instances.mu);
    for (const auto& [key, seen] : e.instances.value)
        if (key.first == login && !seen.platform.empty()) return seen.platform;
    return {};
}

}  // namespace

HistoryCapability history_capability() {
    std::lock_guard lk(g_capability_mu);
    return g_capability;
}

Result<identity::HistorySyncResult> journal_sync(std::int64_t magic, engine::Engine& e, records::SharedDb& db,
                                                 std::uint32_t window) {
    if (!engine::ea_online(e)) return fail("MetaTrader is not connected");
    const std::optional<std::string> bound = engine::engine_account(e);

    CORVANE_TRY(described, engine::engine_request(e, engine::cmd::Account{}, "journal"));
    if (!described->ok())
        return fail(fmt::format("MetaTrader didn't describe its account: {} {}", described->kind,
                                described->detail.value_or("")));
    const std::string login(text::trim(field_or_empty(*described, "ACCOUNT")));
    if (login.empty()) return fail("MetaTrader didn't say which account it is; the journal waits until it does");
    if (bound && *bound != login) return fail(std::string(kChanged));
    const std::string server(text::trim(field_or_empty(*described, "SERVER")));
    if (server.empty())
        return fail(
            "this Gantrel doesn't report its broker server, so its trades can't be told apart from another account's; "
            "update it from Settings \u2192 Connect MetaTrader");

    accounts::TerminalIdentity terminal;
    const std::string reported_platform = field_or_empty(*described, "PLATFORM");
    if (!text::trim(reported_platform).empty())
        terminal.platform = reported_platform;
    else if (auto p = instance_platform(e, login); !p.empty())
        terminal.platform = p;
    else
        terminal.platform = "MT4";
    terminal.server = server;
    terminal.login = login;
    terminal.currency = field_or_empty(*described, "CURRENCY");
    terminal.broker = field_or_empty(*described, "COMPANY");
    std::int64_t now = records::now_ms();

    accounts::TradingAccount account;
    {
        auto g = db.lock();
        CORVANE_TRY(resolved, accounts::resolve_terminal_account(g.db(), terminal, now));
        if (std::holds_alternative<accounts::PendingTerminal>(*resolved)) {
            return fail(fmt::format(
                "MetaTrader account {} on {} has the login of an account you already have on another server name; "
                "choose in Settings \u2192 Trading accounts whether it's the same account. Its trades wait until then",
                login, server));
        }
        account = std::get<accounts::TradingAccount>(*resolved);
        if (auto set = accounts::set_active_account(g.db(), account.id, login, now); !set)
            log::write(log::Level::Warn, "corvane_desktop_lib::journal",
                       fmt::format("the active account couldn't be remembered: {}", set.error().message));
        accounts::AccountInfo info;
        info.account = login;
        info.broker = terminal.broker;
        info.server = server;
        info.currency = terminal.currency;
        const std::string balance_text = field_or_empty(*described, "BALANCE");
        double balance = 0;
        bool have_balance = false;
        try {
            std::size_t used = 0;
            balance = std::stod(balance_text, &used);
            have_balance = used == balance_text.size() && std::isfinite(balance) && balance > 0;
        } catch (...) {
            have_balance = false;
        }
        if (have_balance)
            info.balance = balance;
        else if (auto stored = accounts::account_info(g.db(), account.id))
            info.balance = stored->balance;
        info.seen_ms = now;
        accounts::update_account_info(g.db(), account.id, info);
    }

    engine::cmd::History ask;
    ask.count = window;
    CORVANE_TRY(history, engine::engine_request(e, ask, "journal"));
    if (!history->ok()) {
        if (history->kind == "UNKNOWN_ACTION")
            return fail(
                "the Gantrel EA is older than v2.23 and cannot send closed trades; reinstall it from Settings \u2192 "
                "Connect MetaTrader");
        return fail(fmt::format("{} {}", history->kind, history->detail.value_or("")));
    }
    const std::string history_login(text::trim(field_or_empty(*history, "ACCOUNT")));
    const std::optional<std::string> bound_now = engine::engine_account(e);
    if (history_login != login || !bound_now || *bound_now != login) {
        log::write(log::Level::Warn, "corvane_desktop_lib::journal",
                   fmt::format("closed trades discarded: {} (verified {}, history from {})", kChanged, login,
                               history_login.empty() ? std::string("none") : history_login));
        return fail(std::string(kChanged));
    }
    const bool hist2 = identity::caps_have_hist2(field_or_empty(*history, "CAPS"));
    {
        std::lock_guard lk(g_capability_mu);
        g_capability = HistoryCapability{account.platform, hist2};
    }
    std::vector<identity::ReplyRow> rows;
    rows.reserve(history->records.size());
    for (const auto& rec : history->records) rows.emplace_back(rec.begin(), rec.end());
    now = records::now_ms();
    return identity::sync_closed_trades(db, account, rows, hist2, magic, now);
}

}  // namespace corvane::journal

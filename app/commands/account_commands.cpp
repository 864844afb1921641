#include "app/commands/account_commands.hpp"

#include "agents/accounts/assignment.hpp"
#include "agents/accounts/overview.hpp"
#include "agents/accounts/scope.hpp"
#include "agents/accounts/terminal.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json_writer.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::commands {
namespace {

Json account_answer(const Result<accounts::TradingAccount>& r) { return shell::json_text_answer(accounts::trading_account_json(*r)); }

Json view_answer(const accounts::ReportingView& view) {
    JsonTextWriter w(false, NumberForm::Stored);
    accounts::write_reporting_view(w, view);
    return shell::json_text_answer(w.take());
}

}  // namespace

void register_account_commands(dispatch::Dispatcher& d, AccountContext ctx) {
    if (!ctx.history_db) return;
    auto db = ctx.history_db;
    d.register_handler("trading_accounts", [db](const dispatch::Args&) -> Result<Json> {
        JsonTextWriter w(false, NumberForm::Stored);
        accounts::write_accounts_overview(w, accounts::accounts_overview(*db));
        return shell::json_text_answer(w.take());
    });
    d.register_handler("trading_account_rename", [db](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        CORVANE_TRY(name, a.text("name"));
        CORVANE_TRY(account, accounts::rename_trading_account(*db, *id, *name));
        return account_answer(account);
    });
    d.register_handler("trading_account_kind", [db](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        CORVANE_TRY(kind, a.text("kind"));
        CORVANE_TRY(account, accounts::set_trading_account_kind(*db, *id, *kind));
        return account_answer(account);
    });
    d.register_handler("trading_account_archive", [db, now = ctx.now_ms](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        CORVANE_TRY(archived, a.flag("archived"));
        CORVANE_TRY(account, accounts::set_trading_account_archived(*db, *id, *archived, now()));
        return account_answer(account);
    });
    d.register_handler("trading_account_resolve", [db, now = ctx.now_ms](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(pending, a.i64("pendingId"));
        CORVANE_TRY(same_as, a.opt_i64("sameAs"));
        CORVANE_TRY(account, accounts::trading_account_resolve(*db, *pending, *same_as, now()));
        return account_answer(account);
    });
    auto mode_of = [](const dispatch::Args& a) -> Result<accounts::AssignmentMode> {
        CORVANE_TRY(value, a.value("mode"));
        auto mode = accounts::read_assignment_mode_value(**value);
        if (!mode) return std::unexpected(a.invalid("mode", mode.error().message));
        return *mode;
    };
    d.register_handler("legacy_mapping_plan", [db, mode_of](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(account, a.i64("accountId"));
        CORVANE_TRY(mode, mode_of(a));
        auto g = db->lock();
        CORVANE_TRY(plan, accounts::plan_assignment(g.db(), *account, *mode));
        JsonTextWriter w(false, NumberForm::Stored);
        accounts::write_assignment_plan(w, *plan);
        return shell::json_text_answer(w.take());
    });
    d.register_handler("legacy_mapping_apply", [db, mode_of, now = ctx.now_ms](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(account, a.i64("accountId"));
        CORVANE_TRY(mode, mode_of(a));
        CORVANE_TRY(mapping, accounts::apply_assignment(*db, *account, *mode, now()));
        JsonTextWriter w(false, NumberForm::Stored);
        accounts::write_legacy_mapping(w, *mapping);
        return shell::json_text_answer(w.take());
    });
    d.register_handler("legacy_mapping_revert", [db, now = ctx.now_ms](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(id, a.i64("id"));
        CORVANE_TRY(result, accounts::revert_assignment(*db, *id, now()));
        JsonTextWriter w(false, NumberForm::Stored);
        accounts::write_revert_result(w, *result);
        return shell::json_text_answer(w.take());
    });
    d.register_handler("legacy_mapping_dismiss", [db](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(dismissed, a.flag("dismissed"));
        CORVANE_TRY(stored, accounts::dismiss_legacy_mapping(*db, *dismissed));
        return Json();
    });
    d.register_handler("reporting_account", [db](const dispatch::Args&) -> Result<Json> {
        return view_answer(accounts::reporting_view(*db));
    });
    d.register_handler("reporting_account_set", [db](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(value, a.value("scope"));
        auto scope = accounts::read_account_scope_value(**value);
        if (!scope) return std::unexpected(a.invalid("scope", scope.error().message));
        CORVANE_TRY(view, accounts::reporting_account_set(*db, std::move(*scope)));
        return view_answer(*view);
    });
}

}  // namespace corvane::commands

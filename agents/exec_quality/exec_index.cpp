#include "agents/exec_quality/exec_index.hpp"

#include <fmt/format.h>

#include "agents/accounts/accounts.hpp"
#include "agents/accounts/scope.hpp"
#include "agents/exec_quality/spread_samples.hpp"
#include "agents/records/strat_entries.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"

namespace corvane::exec_quality {

namespace {

constexpr std::string_view kTarget = "corvane_agents::exec_quality";

constexpr std::string_view kFills = "SELECT ticket, account_id, spread_points, slip_points, price - expected FROM trade_fills";
constexpr std::string_view kExecutedProposals =
    "SELECT id, ticket, result, account_id, COALESCE(model, ''), slippage_points, exec_spread_points, shortfall_points,\n"
    "CASE WHEN fill_price IS NOT NULL AND entry_price > 0 THEN (fill_price - entry_price) * (CASE WHEN side = 'BUY' "
    "THEN 1 ELSE -1 END) END\n"
    "FROM proposals WHERE kind = 'open' AND status = 'executed'";
constexpr std::string_view kOpenProposalModels = "SELECT id, COALESCE(model, '') FROM proposals WHERE kind = 'open'";
constexpr std::string_view kPieces =
    "SELECT p.trade_id, e.open_ticket FROM strat_pieces p JOIN strat_entries e ON e.id = p.entry_id";
constexpr std::string_view kIntents =
    "SELECT command_id, account_id, proposal_id, ref_id, plan_id, none_planned FROM strat_intents WHERE command_id IS "
    "NOT NULL";
constexpr std::string_view kRulePoints = "SELECT ticket, point FROM trade_rule_trades WHERE point > 0";
constexpr std::string_view kDigits = "SELECT UPPER(symbol), MAX(digits) FROM bar_series GROUP BY UPPER(symbol)";
constexpr std::string_view kSpreads = "SELECT symbol, how, n, sum FROM spread_samples WHERE n > 0";
constexpr std::string_view kExitRequests =
    "SELECT ticket, account_id, kind, lots, requested, point, sent_ms FROM exit_requests";
constexpr std::string_view kPositions = "SELECT id, position_id FROM closed_trades WHERE position_id IS NOT NULL";

// Runs one statement to its end, handing each row to `row` (which answers a Status).
template <class F>
Status each_row(sql::Db& db, std::string_view text, F&& row) {
    auto st = db.prepare(text);
    if (!st) return std::unexpected(st.error());
    for (;;) {
        auto more = st->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        if (auto r = row(*st); !r) return r;
    }
}


Status read_execution_records(sql::Db& db, ExecIndex& ix) {
    using namespace records;
    auto fills = each_row(db, kFills, [&](const sql::Stmt& st) -> Status {
        CORVANE_TRY(ticket, row_get_i64(st, 0));
        CORVANE_TRY(account, row_get_opt_i64(st, 1));
        CORVANE_TRY(spread, row_get_opt_f64(st, 2));
        CORVANE_TRY(slip, row_get_opt_f64(st, 3));
        CORVANE_TRY(offset, row_get_opt_f64(st, 4));
        ix.fills_by_ticket[*ticket].push_back(FillRow{*account, *spread, *slip, offset->value_or(0.0)});
        return {};
    });
    if (!fills) return fills;

    auto proposals = each_row(db, kExecutedProposals, [&](const sql::Stmt& st) -> Status {
        CORVANE_TRY(id, row_get_i64(st, 0));
        CORVANE_TRY(ticket_col, row_get_opt_i64(st, 1));
        CORVANE_TRY(result, row_get_opt_string(st, 2));
        CORVANE_TRY(account, row_get_opt_i64(st, 3));
        CORVANE_TRY(model, row_get_string(st, 4));
        CORVANE_TRY(slippage, row_get_opt_f64(st, 5));
        CORVANE_TRY(spread, row_get_opt_f64(st, 6));
        CORVANE_TRY(shortfall, row_get_opt_f64(st, 7));
        CORVANE_TRY(fill_vs_entry, row_get_opt_f64(st, 8));
        ix.proposal_models.insert_or_assign(*id, *model);
        std::optional<std::int64_t> ticket;
        if (ticket_col->value_or(0) > 0)
            ticket = **ticket_col;
        else if (*result)
            ticket = parse_ticket_ref(**result);
        if (!ticket) return {};
        ix.proposal_fills_by_ticket[*ticket].push_back(
            ProposalFill{*account, *slippage, *spread, *shortfall, *fill_vs_entry, std::move(*model)});
        return {};
    });
    if (!proposals) return proposals;

    auto models = each_row(db, kOpenProposalModels, [&](const sql::Stmt& st) -> Status {
        CORVANE_TRY(id, row_get_i64(st, 0));
        CORVANE_TRY(model, row_get_string(st, 1));
        ix.proposal_models.emplace(*id, std::move(*model));
        return {};
    });
    if (!models) return models;

    CORVANE_TRY(has_pieces, table_exists(db, "strat_pieces"));
    if (*has_pieces) {
        auto pieces = each_row(db, kPieces, [&](const sql::Stmt& st) -> Status {
            CORVANE_TRY(trade, row_get_i64(st, 0));
            CORVANE_TRY(ticket, row_get_i64(st, 1));
            ix.piece_open_tickets.insert_or_assign(*trade, *ticket);
            return {};
        });
        if (!pieces) return pieces;
    }

    CORVANE_TRY(has_intents, table_exists(db, "strat_intents"));
    if (*has_intents) {
        auto intents = each_row(db, kIntents, [&](const sql::Stmt& st) -> Status {
            CORVANE_TRY(command, row_get_string(st, 0));
            CORVANE_TRY(account, row_get_opt_i64(st, 1));
            CORVANE_TRY(proposal, row_get_opt_i64(st, 2));
            CORVANE_TRY(ref, row_get_opt_i64(st, 3));
            CORVANE_TRY(plan, row_get_opt_i64(st, 4));
            CORVANE_TRY(none_planned, row_get_i64(st, 5));
            ix.intents_by_command.insert_or_assign(std::move(*command),
                                                   StratIntent{*account, *proposal, *ref, *plan, *none_planned != 0});
            return {};
        });
        if (!intents) return intents;
    }

    auto points = each_row(db, kRulePoints, [&](const sql::Stmt& st) -> Status {
        CORVANE_TRY(ticket, row_get_i64(st, 0));
        CORVANE_TRY(point, row_get_f64(st, 1));
        ix.rule_points.insert_or_assign(*ticket, *point);
        return {};
    });
    if (!points) return points;

    auto digits = each_row(db, kDigits, [&](const sql::Stmt& st) -> Status {
        CORVANE_TRY(symbol, row_get_string(st, 0));
        CORVANE_TRY(d, row_get_i64(st, 1));
        ix.symbol_digits.insert_or_assign(std::move(*symbol), *d);
        return {};
    });
    if (!digits) return digits;

    auto spreads = each_row(db, kSpreads, [&](const sql::Stmt& st) -> Status {
        CORVANE_TRY(symbol, row_get_string(st, 0));
        CORVANE_TRY(how, row_get_i64(st, 1));
        CORVANE_TRY(n, row_get_i64(st, 2));
        CORVANE_TRY(sum, row_get_f64(st, 3));
        ix.spread_averages.insert_or_assign(
            std::pair{text::to_upper_unicode(*symbol), *how},
            SpreadAverage{static_cast<std::uint32_t>(static_cast<std::uint64_t>(*n)), *sum / static_cast<double>(*n)});
        return {};
    });
    if (!spreads) return spreads;

    CORVANE_TRY(has_exits, table_exists(db, "exit_requests"));
    if (*has_exits) {
        auto exits = each_row(db, kExitRequests, [&](const sql::Stmt& st) -> Status {
            CORVANE_TRY(ticket, row_get_i64(st, 0));
            CORVANE_TRY(account, row_get_opt_i64(st, 1));
            CORVANE_TRY(kind, row_get_string(st, 2));
            CORVANE_TRY(lots, row_get_f64(st, 3));
            CORVANE_TRY(requested, row_get_f64(st, 4));
            CORVANE_TRY(point, row_get_opt_f64(st, 5));
            CORVANE_TRY(sent, row_get_i64(st, 6));
            ix.exit_requests_by_ticket[*ticket].push_back(
                ExitRequest{*account, std::move(*kind), *lots, *requested, *point, *sent});
            return {};
        });
        if (!exits) return exits;
    }

    return each_row(db, kPositions, [&](const sql::Stmt& st) -> Status {
        CORVANE_TRY(id, row_get_i64(st, 0));
        CORVANE_TRY(position, row_get_i64(st, 1));
        ix.trade_positions.insert_or_assign(*id, *position);
        return {};
    });
}


}  // namespace

ExecIndex load_exec_index(records::SharedDb& shared) {
    ExecIndex ix;
    {
        auto g = shared.lock();
        if (auto r = read_execution_records(g.db(), ix); !r) {
            ExecIndex empty;
            ix = std::move(empty);
            ix.read_error = r.error().message;
        }
    }
    if (ix.read_error)
        log::write(log::Level::Warn, kTarget,
                   fmt::format("execution records couldn't be read: {}", *ix.read_error));

    for (auto& account : accounts::list_trading_accounts(shared)) {
        accounts::ScopeAccountEntry entry;
        entry.label = accounts::account_label(account);
        entry.currency = accounts::account_currency(shared, account);
        entry.legacy = account.id == accounts::kLegacyAccountId;
        const std::int64_t id = account.id;
        const std::string login(text::trim(account.login));
        entry.account = std::move(account);
        std::string currency = accounts::scope_currency_note(std::span(&entry, 1)).currency;
        ix.accounts_by_login[login].push_back(id);
        ix.account_names.insert_or_assign(id, std::pair{std::move(entry.label), std::move(currency)});
    }
    return ix;
}

std::string account_display_name(const std::map<std::int64_t, std::pair<std::string, std::string>>& account_names,
                                 std::optional<std::int64_t> account_id) {
    if (!account_id) return "Not recorded";
    if (*account_id == accounts::kLegacyAccountId) return "Earlier history (no account)";
    if (auto it = account_names.find(*account_id); it != account_names.end()) return it->second.first;
    return fmt::format("Account #{}", *account_id);
}

}  // namespace corvane::exec_quality

#include "agents/scorecard/rule_outcomes.hpp"

#include <algorithm>
#include <map>

#include "agents/performance/trades.hpp"
#include "agents/records/ticket_matches.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

namespace corvane::scorecard {

namespace {

#define CORVANE_EXECUTED_SELECT                                                                                          \
    "SELECT id, rule_id, rule_version_id, account_id, ticket, COALESCE(result, ''), symbol, side, lots, created_at, "   \
    "decided_at, decided_by, slippage_points, exec_spread_points, shortfall_points FROM proposals WHERE kind = 'open' " \
    "AND status = 'executed' AND "

// The id lists are bound as one JSON array.
constexpr std::string_view kByVersionsSql =
    CORVANE_EXECUTED_SELECT "rule_version_id IN (SELECT value FROM json_each(?1)) ORDER BY created_at, id";
constexpr std::string_view kByRuleSql = CORVANE_EXECUTED_SELECT
    "rule_version_id IS NULL AND (rule_id = ?1 OR (rule_id IS NULL AND model = ?2)) ORDER BY created_at, id";
constexpr std::string_view kByIdsSql =
    CORVANE_EXECUTED_SELECT "id IN (SELECT value FROM json_each(?1)) ORDER BY created_at, id";
#undef CORVANE_EXECUTED_SELECT

std::string id_array(const std::vector<std::int64_t>& ids) {
    std::string s = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) s += ',';
        s += text::i64_to_string(ids[i]);
    }
    return s + "]";
}

double cents(double v) { return text::round_dp(v, 2); }

struct Looked {
    std::optional<std::string> ext_kind;
    std::vector<records::TicketMatch> matches;
    std::optional<double> initial_risk;
    double fees = 0;
};

}  // namespace

std::int64_t proposal_ticket(std::int64_t ticket_column, std::string_view result) {
    if (ticket_column > 0) return ticket_column;
    constexpr std::string_view prefix = "ticket #";
    if (!result.starts_with(prefix)) return 0;
    result.remove_prefix(prefix.size());
    std::int64_t v = 0;
    std::size_t n = 0;
    while (n < result.size() && result[n] >= '0' && result[n] <= '9' && n < 18) v = v * 10 + (result[n++] - '0');
    return n ? v : 0;
}

Result<std::vector<RuleProposalOutcome>> rule_proposal_outcomes(records::SharedDb& db, const RuleOutcomeKey& key,
                                                                std::optional<std::int64_t> account_id) {
    if (auto* v = std::get_if<RuleVersions>(&key); v && v->ids.empty()) return std::vector<RuleProposalOutcome>{};
    if (auto* p = std::get_if<ProposalIds>(&key); p && p->ids.empty()) return std::vector<RuleProposalOutcome>{};
    auto g = db.lock();
    std::vector<RuleProposalOutcome> out;
    {
        const std::string_view sql = std::holds_alternative<RuleVersions>(key)   ? kByVersionsSql
                                     : std::holds_alternative<RuleAndModel>(key) ? kByRuleSql
                                                                                 : kByIdsSql;
        CORVANE_TRY(lent, g->lease(sql));
        sql::Stmt& st = lent->stmt();
        if (auto* v = std::get_if<RuleVersions>(&key)) st.bind(1, id_array(v->ids));
        if (auto* r = std::get_if<RuleAndModel>(&key)) st.bind(1, r->rule_id).bind(2, r->model);
        if (auto* p = std::get_if<ProposalIds>(&key)) st.bind(1, id_array(p->ids));
        for (;;) {
            CORVANE_TRY(more, st.step());
            if (!*more) break;
            RuleProposalOutcome o;
            CORVANE_TRY_ASSIGN(o.proposal_id, records::row_get_i64(st, 0));
            CORVANE_TRY_ASSIGN(o.rule_id, records::row_get_opt_i64(st, 1));
            CORVANE_TRY_ASSIGN(o.rule_version_id, records::row_get_opt_i64(st, 2));
            CORVANE_TRY_ASSIGN(o.account_id, records::row_get_opt_i64(st, 3));
            CORVANE_TRY(ticket, records::row_get_i64(st, 4));
            CORVANE_TRY(result, records::row_get_string(st, 5));
            o.ticket = proposal_ticket(*ticket, *result);
            CORVANE_TRY_ASSIGN(o.symbol, records::row_get_string(st, 6));
            CORVANE_TRY_ASSIGN(o.side, records::row_get_string(st, 7));
            CORVANE_TRY_ASSIGN(o.lots, records::row_get_opt_f64(st, 8));
            CORVANE_TRY_ASSIGN(o.created_at, records::row_get_i64(st, 9));
            CORVANE_TRY_ASSIGN(o.decided_at, records::row_get_opt_i64(st, 10));
            CORVANE_TRY_ASSIGN(o.decided_by, records::row_get_opt_string(st, 11));
            CORVANE_TRY_ASSIGN(o.slippage_points, records::row_get_opt_f64(st, 12));
            CORVANE_TRY_ASSIGN(o.exec_spread_points, records::row_get_opt_f64(st, 13));
            CORVANE_TRY_ASSIGN(o.shortfall_points, records::row_get_opt_f64(st, 14));
            if (account_id && o.account_id != account_id) continue;
            out.push_back(std::move(o));
        }
    }

    std::vector<Looked> looked(out.size());
    std::vector<std::int64_t> trade_ids;
    for (std::size_t i = 0; i < out.size(); ++i) {
        RuleProposalOutcome& o = out[i];
        if (!o.account_id) continue;
        const std::int64_t acct = *o.account_id;
        CORVANE_TRY_ASSIGN(looked[i].ext_kind, records::account_ticket_kind(g.db(), acct));
        if (o.ticket <= 0) continue;
        if (looked[i].ext_kind) {
            CORVANE_TRY(matches, records::ticket_trade_matches(g.db(), acct, *looked[i].ext_kind, o.ticket));
            for (const auto& m : *matches)
                if (std::none_of(looked[i].matches.begin(), looked[i].matches.end(),
                                 [&](const records::TicketMatch& x) { return x.trade_id == m.trade_id; }))
                    looked[i].matches.push_back(m);
        }
        {
            CORVANE_TRY(lent, g->lease("SELECT initial_risk FROM managed_trades WHERE ticket = ?1 AND (account_id IS NULL "
                                       "OR account_id = ?2) AND initial_risk > 0 ORDER BY account_id = ?2 DESC LIMIT 1"));
            sql::Stmt& st = lent->stmt();
            st.bind_all(o.ticket, acct);
            CORVANE_TRY(row, st.step());
            if (*row) CORVANE_TRY_ASSIGN(looked[i].initial_risk, records::row_get_opt_f64(st, 0));
        }
        CORVANE_TRY(managed, g->query_int("SELECT EXISTS(SELECT 1 FROM trade_rule_trades WHERE ticket = ?1 AND "
                                          "(account_id IS NULL OR account_id = ?2) AND preset_id IS NOT NULL AND (be_done "
                                          "= 1 OR p1_done = 1 OR p2_done = 1 OR time_done = 1 OR trail_on = 1))",
                                          o.ticket, acct));
        o.managed = managed->value_or(0) != 0;
        CORVANE_TRY(by_lead, g->query_int("SELECT EXISTS(SELECT 1 FROM proposals WHERE kind = 'close' AND status = "
                                          "'executed' AND ticket = ?1 AND (account_id IS NULL OR account_id = ?2) AND "
                                          "rule_id IS NULL AND (model IS NULL OR model NOT LIKE 'rule: %'))",
                                          o.ticket, acct));
        o.closed_by_lead = by_lead->value_or(0) != 0;
        for (const auto& m : looked[i].matches) {
            CORVANE_TRY(lent, g->lease("SELECT fee FROM trade_observations WHERE trade_id = ?1 AND source = 'import' "
                                       "ORDER BY id DESC LIMIT 1"));
            sql::Stmt& st = lent->stmt();
            st.bind(1, m.trade_id);
            CORVANE_TRY(row, st.step());
            if (*row) {
                CORVANE_TRY(fee, records::row_get_f64(st, 0));
                looked[i].fees += *fee;
            }
            trade_ids.push_back(m.trade_id);
        }
    }
    std::map<std::int64_t, performance::TradeRow> trades;
    if (!trade_ids.empty()) {
        CORVANE_TRY(rows, performance::trade_rows_by_ids(g.db(), trade_ids));
        for (auto& r : *rows) trades.emplace(r.id, std::move(r));
    }

    for (std::size_t i = 0; i < out.size(); ++i) {
        RuleProposalOutcome& o = out[i];
        if (!o.account_id) {
            o.status = "no_account";
            continue;
        }
        double swap = 0, commission = 0, lots = 0, net = 0;
        bool ticket_leg = false;
        for (const auto& m : looked[i].matches) {
            auto it = trades.find(m.trade_id);
            if (it == trades.end()) continue;
            const performance::TradeRow& t = it->second;
            o.legs.push_back({t.r, std::string(records::ticket_match_kind_text(m.kind)), m.trade_id, m.ext_id, t.lots,
                              t.net(), t.open_ms, t.close_ms});
            swap += t.swap;
            commission += t.commission;
            lots += t.lots;
            net += t.net();
            ticket_leg = ticket_leg || m.kind == records::TicketMatchKind::Ticket;
        }
        std::sort(o.legs.begin(), o.legs.end(), [](const OutcomeLeg& a, const OutcomeLeg& b) {
            return a.close_ms != b.close_ms ? a.close_ms < b.close_ms : a.trade_id < b.trade_id;
        });
        if (o.legs.empty()) {
            o.status = "running";
        } else {
            const bool covered = !o.lots || *o.lots <= 0 || lots + 0.000001 >= *o.lots;
            if (looked[i].ext_kind == "mt5_close")
                o.status = !ticket_leg ? "running" : covered ? "closed" : "incomplete";
            else
                o.status = covered && (o.lots || ticket_leg) ? "closed" : "running";
        }
        if (o.status == "closed") {
            o.net = cents(net);
            if (o.legs.size() == 1) {
                o.r = o.legs.front().r;
                if (o.r) o.r_source = "journal";
            } else if (looked[i].initial_risk && *looked[i].initial_risk > 0) {
                o.r = cents(net / *looked[i].initial_risk);
                o.r_source = "initial_risk";
            }
        }
        if (!o.legs.empty()) {
            std::int64_t opened = o.legs.front().open_ms, closed = o.legs.front().close_ms;
            for (const auto& l : o.legs) {
                opened = std::min(opened, l.open_ms);
                closed = std::max(closed, l.close_ms);
            }
            o.opened_ms = opened;
            if (o.status == "closed" || o.status == "incomplete") o.closed_ms = closed;
        }
        o.swap = cents(swap);
        o.commission = cents(commission);
        o.fees = cents(looked[i].fees);
    }
    return out;
}

}  // namespace corvane::scorecard

#include "agents/performance/trades.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "agents/records/strat_entries.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"

namespace corvane::performance {
namespace {

constexpr std::string_view kTarget = "corvane_agents::performance";

// The first stop of a trade: the application's managed-trade record, else the first stop the trade
// manager saw for a trade with the same symbol, side, open time and open price (within half a
// point), the earliest seen first.
//
// The trade manager's symbol is compared upper-cased, which no index serves. The condition
// "s.symbol IN rule_symbols" is always true (rule_symbols walks the distinct stored symbols through
// the (symbol, open_ms) index, one seek each) and lets the lookup seek that index once per distinct
// symbol instead of scanning the table for every trade.
const sql::SqlText kTradeSelect(
    "WITH RECURSIVE rule_symbols(symbol) AS (SELECT MIN(symbol) FROM trade_rule_trades UNION ALL "
    "SELECT (SELECT MIN(r.symbol) FROM trade_rule_trades r WHERE r.symbol > rule_symbols.symbol) "
    "FROM rule_symbols WHERE rule_symbols.symbol IS NOT NULL) "
    "SELECT t.id, t.account_id, t.ext_kind, t.ext_id, t.symbol, t.side, t.lots, t.open_price, t.close_price, "
    "t.sl, t.tp, t.profit, t.swap, t.commission, t.open_ms, t.close_ms, t.magic, t.comment, t.source, "
    "t.seen_ms, COALESCE(m.initial_sl, (SELECT s.initial_sl FROM trade_rule_trades s "
    "WHERE s.symbol IN (SELECT symbol FROM rule_symbols) AND s.open_ms = t.open_ms "
    "AND s.seen = 1 AND s.initial_sl > 0 AND UPPER(s.symbol) = t.symbol AND s.side = t.side "
    "AND ABS(s.open_price - t.open_price) <= MAX(s.point / 2, 0.000000001) "
    "AND (s.account_id IS NULL OR s.account_id = t.account_id) "
    "ORDER BY s.first_seen_ms LIMIT 1)) "
    "FROM closed_trades t LEFT JOIN managed_trades m ON m.ticket = t.ext_id "
    "AND (m.account_id IS NULL OR m.account_id = t.account_id) WHERE ");
const sql::SqlText kTradeOrder(" ORDER BY t.close_ms DESC, t.id DESC LIMIT ?");

constexpr std::string_view kProposalModels =
    "SELECT result, model, account_id FROM proposals WHERE status = 'executed' AND model IS NOT NULL "
    "AND result LIKE 'ticket #%'";

Result<TradeRow> read_trade(const sql::Stmt& st) {
    using namespace records;
    TradeRow t;
    CORVANE_TRY(id, row_get_i64(st, 0));
    CORVANE_TRY(account, row_get_i64(st, 1));
    CORVANE_TRY(ext_kind, row_get_string(st, 2));
    CORVANE_TRY(ticket, row_get_i64(st, 3));
    CORVANE_TRY(symbol, row_get_string(st, 4));
    CORVANE_TRY(side, row_get_string(st, 5));
    CORVANE_TRY(lots, row_get_f64(st, 6));
    CORVANE_TRY(open_price, row_get_f64(st, 7));
    CORVANE_TRY(close_price, row_get_f64(st, 8));
    CORVANE_TRY(sl, row_get_f64(st, 9));
    CORVANE_TRY(tp, row_get_f64(st, 10));
    CORVANE_TRY(profit, row_get_f64(st, 11));
    CORVANE_TRY(swap, row_get_f64(st, 12));
    CORVANE_TRY(commission, row_get_f64(st, 13));
    CORVANE_TRY(open_ms, row_get_i64(st, 14));
    CORVANE_TRY(close_ms, row_get_i64(st, 15));
    CORVANE_TRY(magic, row_get_i64(st, 16));
    CORVANE_TRY(comment, row_get_string(st, 17));
    CORVANE_TRY(source, row_get_string(st, 18));
    CORVANE_TRY(seen_ms, row_get_i64(st, 19));
    CORVANE_TRY(first_stop, row_get_opt_f64(st, 20));
    t.id = *id;
    t.account_id = *account;
    t.ext_kind = std::move(*ext_kind);
    t.ticket = *ticket;
    t.symbol = std::move(*symbol);
    t.side = std::move(*side);
    t.lots = *lots;
    t.open_price = *open_price;
    t.close_price = *close_price;
    t.sl = *sl;
    t.tp = *tp;
    t.profit = *profit;
    t.swap = *swap;
    t.commission = *commission;
    t.open_ms = *open_ms;
    t.close_ms = *close_ms;
    t.magic = *magic;
    t.comment = std::move(*comment);
    t.source = std::move(*source);
    t.seen_ms = *seen_ms;
    t.r = trade_r_multiple(t, *first_stop);
    return t;
}

}  // namespace

namespace {

Result<std::vector<TradeRow>> run_trade_query(sql::Db& db, const std::string& text,
                                              const std::vector<sql::SqlValue>& values) {
    CORVANE_TRY(st, db.prepare(text));
    CORVANE_TRY(bound, sql::bind_values(*st, values));
    std::vector<TradeRow> out;
    for (;;) {
        CORVANE_TRY(more, st->step());
        if (!*more) break;
        CORVANE_TRY(row, read_trade(*st));
        out.push_back(std::move(*row));
    }
    return out;
}

}  // namespace

Result<std::vector<TradeRow>> query_trades(sql::Db& db, const sql::SqlText& clause,
                                           const std::vector<sql::SqlValue>& values) {
    return run_trade_query(db, (kTradeSelect + clause + kTradeOrder).str(), values);
}

Result<std::vector<TradeRow>> query_trades_where(sql::Db& db, std::string_view where,
                                                 const std::vector<sql::SqlValue>& values) {
    return run_trade_query(db, kTradeSelect.str() + std::string(where) + kTradeOrder.str(), values);
}

Result<std::vector<TradeRow>> query_trades(records::SharedDb& shared, const sql::SqlText& clause,
                                           const std::vector<sql::SqlValue>& values) {
    auto g = shared.lock();
    return query_trades(g.db(), clause, values);
}

std::optional<TradeRow> get_trade_row_any_status(records::SharedDb& shared, std::int64_t trade_id) {
    auto rows = query_trades(shared, sql::SqlText("t.id = ?1"), {trade_id, std::int64_t{1}});
    if (!rows || rows->empty()) return std::nullopt;
    return std::move(rows->front());
}

std::vector<TradeRow> report_trades(records::SharedDb& shared, const sql::SqlText& clause,
                                    const std::vector<sql::SqlValue>& values) {
    auto r = query_trades(shared, clause, values);
    if (!r) {
        log::write(log::Level::Warn, kTarget, fmt::format("closed trades couldn't be read: {}", r.error().message));
        return {};
    }
    return std::move(*r);
}

std::optional<double> trade_r_multiple(const TradeRow& row, std::optional<double> first_stop) {
    const double stop = (first_stop && *first_stop > 0) ? *first_stop : row.sl;
    if (!(stop > 0)) return std::nullopt;
    const double direction = row.side == "BUY" ? 1.0 : -1.0;
    const double risk = direction * (row.open_price - stop);
    if (!(risk > 0)) return std::nullopt;
    const double r = direction * (row.close_price - row.open_price) / risk;
    if (!std::isfinite(r)) return std::nullopt;
    return text::round_dp(r, 2);
}

Result<std::vector<TradeRow>> trades_in_accounts_since(records::SharedDb& shared,
                                                       const std::vector<std::int64_t>& account_ids,
                                                       std::int64_t since_ms, std::int32_t limit) {
    if (account_ids.empty()) return std::vector<TradeRow>{};
    Json ids = Json::array();
    for (auto id : account_ids) ids.push_back(id);
    static const sql::SqlText kClause(
        "t.close_ms >= ?1 AND t.account_id IN (SELECT value FROM json_each(?2)) AND ");
    return query_trades(shared, kClause + active_trade(),
                        {since_ms, to_json(ids), static_cast<std::int64_t>(limit)});
}

Result<std::vector<TradeRow>> trade_rows_by_ids(sql::Db& db, const std::vector<std::int64_t>& ids) {
    if (ids.empty()) return std::vector<TradeRow>{};
    Json list = Json::array();
    for (auto id : ids) list.push_back(id);
    static const sql::SqlText kClause("t.id IN (SELECT value FROM json_each(?1)) AND ");
    return query_trades(db, kClause + active_trade(), {to_json(list), std::int64_t{-1}});
}

ProposalModels executed_proposal_models(records::SharedDb& shared) {
    ProposalModels out;
    auto g = shared.lock();
    auto st = g->prepare(kProposalModels);
    if (!st) {
        log::write(log::Level::Warn, kTarget, fmt::format("proposal models couldn't be read: {}", st.error().message));
        return {};
    }
    for (;;) {
        auto more = st->step();
        if (!more) {
            log::write(log::Level::Warn, kTarget,
                       fmt::format("proposal models couldn't be read: {}", more.error().message));
            return {};
        }
        if (!*more) break;
        auto result = records::row_get_string(*st, 0);
        auto model = records::row_get_string(*st, 1);
        auto account = records::row_get_opt_i64(*st, 2);
        if (!result || !model || !account) continue;
        auto ticket = records::parse_ticket_ref(*result);
        if (!ticket) continue;
        out[*ticket].emplace_back(*account, std::move(*model));
    }
    return out;
}

std::string trade_origin(std::string_view source, const std::optional<std::string>& model) {
    if (model) {
        if (*model == "trend desk (code)" || *model == "trend portfolio (code)") return "trend";
        if (model->starts_with("rule: ")) return "rules";
    }
    if (!source.empty()) return std::string(source);
    return "manual";
}

std::optional<std::string> trade_model(const ProposalModels& models, const TradeRow& trade) {
    auto it = models.find(trade.ticket);
    if (it == models.end()) return std::nullopt;
    for (const auto& [account, model] : it->second)
        if (account && *account == trade.account_id) return model;
    for (const auto& [account, model] : it->second)
        if (!account || *account == 1) return model;
    return std::nullopt;
}

std::vector<PerformanceTrade> performance_trades(records::SharedDb& shared,
                                                 const std::optional<std::vector<std::int64_t>>& account_ids) {
    constexpr std::int64_t kSince = std::numeric_limits<std::int64_t>::min();
    constexpr std::int32_t kLimit = 1'000'000;
    const auto models = executed_proposal_models(shared);
    std::vector<TradeRow> rows;
    if (account_ids) {
        auto r = trades_in_accounts_since(shared, *account_ids, kSince, kLimit);
        if (!r)
            log::write(log::Level::Warn, kTarget, fmt::format("closed trades couldn't be read: {}", r.error().message));
        else
            rows = std::move(*r);
    } else {
        static const sql::SqlText kClause("t.close_ms >= ?1 AND ");
        rows = report_trades(shared, kClause + active_trade(), {kSince, std::int64_t{kLimit}});
    }
    std::vector<PerformanceTrade> out;
    out.reserve(rows.size());
    for (auto& t : rows) {
        auto origin = trade_origin(t.source, trade_model(models, t));
        out.push_back(PerformanceTrade{std::move(t), std::move(origin)});
    }
    // The query gives newest close first, ties by the higher id first: reversed, that is oldest close
    // first, ties by the lower id first.
    std::reverse(out.begin(), out.end());
    auto older = [](const PerformanceTrade& a, const PerformanceTrade& b) {
        return std::pair(a.trade.close_ms, a.trade.id) < std::pair(b.trade.close_ms, b.trade.id);
    };
    if (!std::is_sorted(out.begin(), out.end(), older)) std::stable_sort(out.begin(), out.end(), older);
    return out;
}

void write_trade_row_fields(JsonWriter& w, const TradeRow& t) {
    w.field("id", t.id)
        .field("account_id", t.account_id)
        .field("ext_kind", t.ext_kind)
        .field("ticket", t.ticket)
        .field("symbol", t.symbol)
        .field("side", t.side)
        .field("lots", t.lots)
        .field("open_price", t.open_price)
        .field("close_price", t.close_price)
        .field("sl", t.sl)
        .field("tp", t.tp)
        .field("profit", t.profit)
        .field("swap", t.swap)
        .field("commission", t.commission)
        .field("open_ms", t.open_ms)
        .field("close_ms", t.close_ms)
        .field("magic", t.magic)
        .field("comment", t.comment)
        .field("source", t.source)
        .field("seen_ms", t.seen_ms)
        .field("r", t.r);
}

}  // namespace corvane::performance

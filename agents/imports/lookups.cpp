#include "agents/imports/lookups.hpp"

#include <algorithm>
#include <cmath>

#include "agents/records_db/shared_db.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

namespace corvane::imports {
namespace {

constexpr std::string_view kAccountTrades =
    "SELECT id, symbol, side, lots, open_price, close_price, profit, swap, commission, open_ms, close_ms, status, "
    "currency, position_id, deal_id, comment, ext_id FROM closed_trades WHERE account_id = ?1 AND ext_kind = ?2";
constexpr std::string_view kEarlierHistory =
    "SELECT id, symbol, side, lots, open_price, close_price, profit, swap, commission, open_ms, close_ms, status, "
    "currency, position_id, deal_id, comment, ext_id FROM closed_trades WHERE account_id = ?1 AND status = 'active'";
constexpr std::string_view kSameTimes =
    "SELECT symbol, side, open_ms, close_ms, id FROM closed_trades WHERE (account_id = ?1 OR account_id = ?2) AND "
    "status = 'active' ORDER BY id";
constexpr std::string_view kCashIndex =
    "SELECT ext_id, kind, amount, time_ms FROM account_cash_flows WHERE account_id = ?1";

constexpr double kMoneyTolerance = 0.010000001;

// An id column that may hold NULL or '' for "not known".
Result<std::optional<std::int64_t>> read_optional_id(const sql::Stmt& st, int col) {
    if (!st.is_null(col)) {
        auto text = st.text_or_null(col);
        if (text && text->empty()) return std::optional<std::int64_t>{};
    }
    return records::row_get_opt_i64(st, col);
}

Result<RecordedTrade> read_recorded_trade(const sql::Stmt& st) {
    RecordedTrade t;
    CORVANE_TRY_ASSIGN(t.id, records::row_get_i64(st, 0));
    CORVANE_TRY_ASSIGN(t.symbol, records::row_get_string(st, 1));
    CORVANE_TRY_ASSIGN(t.side, records::row_get_string(st, 2));
    CORVANE_TRY_ASSIGN(t.lots, records::row_get_f64(st, 3));
    CORVANE_TRY_ASSIGN(t.open_price, records::row_get_f64(st, 4));
    CORVANE_TRY_ASSIGN(t.close_price, records::row_get_f64(st, 5));
    CORVANE_TRY_ASSIGN(t.profit, records::row_get_f64(st, 6));
    CORVANE_TRY_ASSIGN(t.swap, records::row_get_f64(st, 7));
    CORVANE_TRY_ASSIGN(t.commission, records::row_get_f64(st, 8));
    CORVANE_TRY_ASSIGN(t.open_ms, records::row_get_i64(st, 9));
    CORVANE_TRY_ASSIGN(t.close_ms, records::row_get_i64(st, 10));
    CORVANE_TRY_ASSIGN(t.status, records::row_get_string(st, 11));
    CORVANE_TRY_ASSIGN(t.currency, records::row_get_opt_string(st, 12));
    CORVANE_TRY_ASSIGN(t.position_id, read_optional_id(st, 13));
    CORVANE_TRY_ASSIGN(t.deal_id, read_optional_id(st, 14));
    CORVANE_TRY_ASSIGN(t.comment, records::row_get_string(st, 15));
    CORVANE_TRY_ASSIGN(t.ext_id, records::row_get_i64(st, 16));
    return t;
}

template <class Keep, class... A>
Result<RecordedTrades> load_trades(sql::Db& db, std::string_view sql, Keep keep, const A&... args) {
    RecordedTrades out;
    CORVANE_TRY(lent, db.lease(sql));
    auto& st = lent->stmt();
    st.bind_all(args...);
    for (;;) {
        CORVANE_TRY(more, st.step());
        if (!*more) break;
        CORVANE_TRY(t, read_recorded_trade(st));
        if (keep(t->ext_id)) out.insert_or_assign(t->ext_id, std::move(*t));
    }
    return out;
}

bool differs_money(double a, double b) { return std::fabs(a - b) > kMoneyTolerance; }
bool differs_price(double journal, double s) {
    return std::fabs(journal - s) > 0.000005 * std::max(std::fabs(journal), 1.0);
}
bool differs_time(std::int64_t a, std::int64_t b, bool to_minute) {
    return to_minute ? a / 60'000 != b / 60'000 : a != b;
}

}  // namespace

std::string import_field_label(std::string_view field) {
    static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
        {"symbol", "Symbol"},         {"side", "Side"},          {"lots", "Volume (lots)"},
        {"open_price", "Open price"}, {"close_price", "Close price"}, {"open_ms", "Open time"},
        {"close_ms", "Close time"},   {"profit", "Profit"},      {"swap", "Swap"},
        {"commission", "Commission"}, {"amount", "Amount"},      {"time_ms", "Time"},
    };
    for (const auto& [f, label] : kLabels)
        if (f == field) return std::string(label);
    return std::string(field);
}

Json money_value(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

statement::ParsedStatement prepare_statement(const statement::ParsedStatement& parsed) {
    statement::ParsedStatement s = parsed;
    for (auto& t : s.trades) t.side = text::to_upper_ascii(text::trim(t.side));
    s.header.currency = text::to_upper_ascii(text::trim(s.header.currency));
    return s;
}

std::string_view statement_ext_kind(const statement::ParsedStatement& s) {
    return s.source_kind == statement::kSourceMt4Html ? "mt4_ticket" : "mt5_close";
}

std::string_view statement_platform(const statement::ParsedStatement& s) {
    return s.source_kind == statement::kSourceMt4Html ? "MT4" : "MT5";
}

const RecordedTrade* find_recorded(const RecordedTrades& recorded, const statement::StatementTrade& t) {
    if (auto it = recorded.find(t.key); it != recorded.end()) return &it->second;
    if (t.deal_id && *t.deal_id != t.key)
        if (auto it = recorded.find(*t.deal_id); it != recorded.end()) return &it->second;
    return nullptr;
}

double round_cents(double v) { return std::round(v * 100) / 100; }

double statement_net(const statement::StatementTrade& t) { return round_cents(t.profit + t.swap + t.commission); }

Result<RecordedTrades> load_recorded_trades(sql::Db& db, std::int64_t account_id, std::string_view ext_kind) {
    return load_trades(db, kAccountTrades, [](std::int64_t) { return true; }, account_id, ext_kind);
}

Result<RecordedTrades> earlier_history_by_ticket(sql::Db& db, const std::set<std::int64_t>& tickets) {
    return load_trades(db, kEarlierHistory, [&](std::int64_t ext) { return tickets.contains(ext); },
                       std::int64_t{1});
}

std::vector<FieldChange> compare_trade_figures(const RecordedTrade& j, const statement::StatementTrade& s,
                                               bool times_to_minute) {
    std::vector<FieldChange> out;
    auto add = [&](std::string_view field, Json existing, Json incoming) {
        out.push_back(FieldChange{std::string(field), import_field_label(field), std::move(existing), std::move(incoming)});
    };
    if (!text::iequals_ascii(j.symbol, s.symbol)) add("symbol", j.symbol, s.symbol);
    if (j.side != s.side) add("side", j.side, s.side);
    if (std::fabs(j.lots - s.lots) > 0.005) add("lots", money_value(j.lots), money_value(s.lots));
    if (differs_price(j.open_price, s.open_price))
        add("open_price", money_value(j.open_price), money_value(s.open_price));
    if (differs_price(j.close_price, s.close_price))
        add("close_price", money_value(j.close_price), money_value(s.close_price));
    if (differs_time(j.open_ms, s.open_ms, times_to_minute)) add("open_ms", j.open_ms, s.open_ms);
    if (differs_time(j.close_ms, s.close_ms, times_to_minute)) add("close_ms", j.close_ms, s.close_ms);
    if (differs_money(j.profit, s.profit)) add("profit", money_value(j.profit), money_value(s.profit));
    if (differs_money(j.swap, s.swap)) add("swap", money_value(j.swap), money_value(s.swap));
    if (differs_money(j.commission, s.commission))
        add("commission", money_value(j.commission), money_value(s.commission));
    return out;
}

std::vector<FieldChange> statement_fills(const RecordedTrade& j, const statement::StatementTrade& s,
                                         std::string_view currency) {
    std::vector<FieldChange> out;
    if (!currency.empty() && (!j.currency || j.currency->empty()))
        out.push_back(FieldChange{"currency", "", j.currency ? Json(*j.currency) : Json(nullptr), Json(currency)});
    if (!j.position_id && s.position_id) out.push_back(FieldChange{"position_id", "", nullptr, *s.position_id});
    if (!j.deal_id && s.deal_id) out.push_back(FieldChange{"deal_id", "", nullptr, *s.deal_id});
    if (j.comment.empty() && !s.comment.empty()) out.push_back(FieldChange{"comment", "", "", s.comment});
    return out;
}

Result<std::map<SameTimesKey, std::int64_t>> build_same_times_index(sql::Db& db,
                                                                    std::optional<std::int64_t> account_id) {
    std::map<SameTimesKey, std::int64_t> out;
    CORVANE_TRY(lent, db.lease(kSameTimes));
    auto& st = lent->stmt();
    st.bind_all(account_id.value_or(-1), std::int64_t{1});
    for (;;) {
        CORVANE_TRY(more, st.step());
        if (!*more) break;
        CORVANE_TRY(symbol, records::row_get_string(st, 0));
        CORVANE_TRY(side, records::row_get_string(st, 1));
        CORVANE_TRY(open_ms, records::row_get_i64(st, 2));
        CORVANE_TRY(close_ms, records::row_get_i64(st, 3));
        CORVANE_TRY(id, records::row_get_i64(st, 4));
        out.insert_or_assign(SameTimesKey{std::move(*symbol), std::move(*side), *open_ms, *close_ms}, *id);
    }
    return out;
}

Result<std::map<std::pair<std::int64_t, std::string>, RecordedCash>> load_cash_flow_index(sql::Db& db,
                                                                                         std::int64_t account_id) {
    std::map<std::pair<std::int64_t, std::string>, RecordedCash> out;
    CORVANE_TRY(lent, db.lease(kCashIndex));
    auto& st = lent->stmt();
    st.bind_all(account_id);
    for (;;) {
        CORVANE_TRY(more, st.step());
        if (!*more) break;
        CORVANE_TRY(ext_id, records::row_get_i64(st, 0));
        CORVANE_TRY(kind, records::row_get_string(st, 1));
        CORVANE_TRY(amount, records::row_get_f64(st, 2));
        CORVANE_TRY(time_ms, records::row_get_i64(st, 3));
        out.insert_or_assign({*ext_id, std::move(*kind)}, RecordedCash{*amount, *time_ms});
    }
    return out;
}

}  // namespace corvane::imports

#include "agents/identity/closed_trades.hpp"

#include <algorithm>
#include <charconv>

#include "agents/market/record_helpers.hpp"
#include "agents/records/app_kv.hpp"
#include "core/text/text.hpp"

namespace corvane::identity {
namespace {

constexpr std::string_view kHwmKey = "trade_id_hwm";
constexpr std::string_view kMaxNewId = "SELECT MAX(id) FROM closed_trades WHERE id >= ?1";
constexpr std::string_view kInsertObservation =
    "INSERT INTO trade_observations (trade_id, source, batch_id, symbol, side, lots, open_price, close_price, sl, tp, "
    "profit, swap, commission, fee, open_ms, close_ms, position_id, deal_id, parent_ext_id, row_ref, observed_ms) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21)";
constexpr std::string_view kMt5CloseId =
    "SELECT id FROM closed_trades WHERE account_id = ?1 AND ext_kind = 'mt5_close' AND ext_id = ?2";
constexpr std::string_view kTradeKeys =
    "SELECT account_id, ext_kind, ext_id, position_id, comment FROM closed_trades WHERE id = ?1";
constexpr std::string_view kParentObservation =
    "SELECT parent_ext_id FROM trade_observations WHERE trade_id = ?1 AND parent_ext_id IS NOT NULL ORDER BY id LIMIT 1";
constexpr std::string_view kParentTrade =
    "SELECT id, comment FROM closed_trades WHERE account_id = ?1 AND ext_kind = ?2 AND ext_id = ?3";

// The parent ticket a partial close's comment names: "from #" then digits to the end.
std::optional<std::int64_t> parent_in_comment(std::string_view comment) {
    const auto at = comment.find("from #");
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view digits = comment.substr(at + 6);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || p != digits.data() + digits.size()) return std::nullopt;
    return v;
}

}  // namespace

std::string_view ext_kind_for_platform(std::string_view platform) { return market::ext_kind_for_platform(platform); }

Result<std::int64_t> next_trade_id(sql::Db& db) {
    CORVANE_TRY(max, db.query_int(kMaxNewId, kFirstTradeId));
    CORVANE_TRY(hwm, records::app_kv_int(db, kHwmKey));
    std::int64_t id = kFirstTradeId;
    if (*max && **max + 1 > kFirstTradeId) id = **max + 1;
    if (*hwm && **hwm >= kFirstTradeId && **hwm + 1 >= id) id = **hwm + 1;
    if (auto put = records::app_kv_put_int(db, kHwmKey, id); !put) return std::unexpected(put.error());
    return id;
}

Status record_trade_observation(sql::Db& db, std::int64_t trade_id, std::string_view source,
                                std::optional<std::int64_t> batch_id, const ReportedTrade& t,
                                std::int64_t observed_ms) {
    CORVANE_TRY(lent, db.lease(kInsertObservation));
    auto& st = lent->stmt();
    st.bind(1, trade_id)
        .bind(2, source)
        .bind(3, batch_id)
        .bind(4, t.symbol)
        .bind(5, t.side)
        .bind(6, t.lots)
        .bind(7, t.open_price)
        .bind(8, t.close_price)
        .bind(9, t.sl)
        .bind(10, t.tp)
        .bind(11, t.profit)
        .bind(12, t.swap)
        .bind(13, t.commission)
        .bind(14, t.fee)
        .bind(15, t.open_ms)
        .bind(16, t.close_ms)
        .bind(17, t.position_id)
        .bind(18, t.deal_id)
        .bind(19, t.parent_ext_id)
        .bind(20, t.row_ref)
        .bind(21, observed_ms);
    return st.run();
}

Result<std::optional<records::IdentityRow>> find_mt5_close(sql::Db& db, std::int64_t account_id, std::int64_t deal) {
    CORVANE_TRY(id, db.query_int(kMt5CloseId, account_id, deal));
    if (!*id) return std::optional<records::IdentityRow>{};
    return records::identity_row_by_id(db, **id);
}

Result<std::vector<std::int64_t>> open_tickets_of_trade(sql::Db& db, std::int64_t trade_id) {
    std::int64_t account_id = 0;
    std::string ext_kind;
    std::int64_t ext_id = 0;
    std::optional<std::int64_t> position_id;
    std::string comment;
    {
        CORVANE_TRY(st, db.prepare(kTradeKeys));
        st->bind(1, trade_id);
        CORVANE_TRY(row, st->step());
        if (!*row) return std::vector<std::int64_t>{};
        account_id = st->int64(0);
        ext_kind = st->text(1);
        ext_id = st->int64(2);
        if (!st->is_null(3)) position_id = st->int64(3);
        comment = st->text(4);
    }
    std::vector<std::int64_t> out{ext_id};
    if (ext_kind == "mt5_close") {
        if (position_id && *position_id > 0 && *position_id != ext_id) out.push_back(*position_id);
        return out;
    }
    std::int64_t current = trade_id;
    for (int step = 0; step < 50; ++step) {
        std::optional<std::int64_t> parent = parent_in_comment(comment);
        if (!parent) {
            CORVANE_TRY(p, db.query_int(kParentObservation, current));
            parent = *p;
        }
        if (!parent || std::find(out.begin(), out.end(), *parent) != out.end()) break;
        out.push_back(*parent);
        CORVANE_TRY(st, db.prepare(kParentTrade));
        st->bind(1, account_id).bind(2, ext_kind).bind(3, *parent);
        CORVANE_TRY(row, st->step());
        if (!*row) break;
        current = st->int64(0);
        comment = st->text(1);
    }
    return out;
}

}  // namespace corvane::identity

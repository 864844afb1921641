#include "agents/backtest/track_record.hpp"

#include <cmath>

#include "agents/news/store.hpp"

namespace corvane::backtest {

namespace {

constexpr std::string_view kReactionRows =
    "SELECT a.impacts, a.importance, COALESCE(f.title, 'Pasted'), r.symbol, r.horizon, b.price, r.price "
    "FROM news_reactions r\n"
    "             JOIN news_reactions b ON b.item_id = r.item_id AND b.symbol = r.symbol AND b.horizon = '0'\n"
    "             JOIN news_analysis a ON a.item_id = r.item_id\n"
    "             JOIN news_items i ON i.id = r.item_id\n"
    "             LEFT JOIN feeds f ON f.id = i.feed_id\n"
    "             WHERE r.horizon <> '0' AND b.at_ms >= ?1";

void add(TallyMap& map, const std::string& key, double move, bool hit) {
    CallTally& t = map[key];
    const double calls = static_cast<double>(t.calls) + 1;
    t.avg_move_pct = (std::fabs(move) + t.avg_move_pct * static_cast<double>(t.calls)) / calls;
    ++t.calls;
    if (hit) ++t.hits;
}

Json tally_map_value(const TallyMap& map) {
    Json out = Json::object();
    for (const auto& [key, t] : map) {
        Json row = Json::object();
        row["avg_move_pct"] = t.avg_move_pct;
        row["calls"] = t.calls;
        row["hits"] = t.hits;
        out[key] = std::move(row);
    }
    return out;
}

}  // namespace

Result<NewsTrackRecord> news_call_track_record(records::SharedDb& db, std::int64_t since_ms) {
    NewsTrackRecord out;
    auto g = db.lock();
    auto lent = g->lease(kReactionRows);
    if (!lent) return std::unexpected(lent.error());
    auto& st = lent->stmt();
    st.bind_all(since_ms);
    while (true) {
        auto more = st.step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        std::string impacts_text, importance, source, symbol, horizon;
        double base = 0, price = 0;
        CORVANE_TRY_ASSIGN(impacts_text, records::row_get_string(st, 0));
        CORVANE_TRY_ASSIGN(importance, records::row_get_string(st, 1));
        CORVANE_TRY_ASSIGN(source, records::row_get_string(st, 2));
        CORVANE_TRY_ASSIGN(symbol, records::row_get_string(st, 3));
        CORVANE_TRY_ASSIGN(horizon, records::row_get_string(st, 4));
        CORVANE_TRY_ASSIGN(base, records::row_get_f64(st, 5));
        CORVANE_TRY_ASSIGN(price, records::row_get_f64(st, 6));

        const auto impacts = news::read_impacts(impacts_text);
        const news::Impact* call = nullptr;
        for (const auto& i : impacts) {
            if (i.symbol == symbol) {
                call = &i;
                break;
            }
        }
        if (!call) continue;
        double d = 0;
        if (call->direction == "bullish") d = 1;
        else if (call->direction == "bearish") d = -1;
        else continue;
        if (!(base > 0)) continue;
        const double move = (price - base) / base * 100;
        const bool hit = move * d > 0;
        add(out.by_horizon, horizon, move, hit);
        add(out.by_importance, importance + " " + horizon, move, hit);
        if (horizon == "4h") add(out.by_source, source, move, hit);
    }
    return out;
}

Json news_track_record_value(const NewsTrackRecord& record) {
    Json out = Json::object();
    out["by_horizon"] = tally_map_value(record.by_horizon);
    out["by_importance"] = tally_map_value(record.by_importance);
    out["by_source"] = tally_map_value(record.by_source);
    return out;
}

}  // namespace corvane::backtest

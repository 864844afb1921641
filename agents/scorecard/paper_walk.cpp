#include "agents/scorecard/paper_walk.hpp"

#include <algorithm>
#include <cmath>

#include "agents/records_db/shared_db.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::scorecard {

std::string_view paper_outcome_text(PaperOutcome o) {
    switch (o) {
        case PaperOutcome::Win: return "win";
        case PaperOutcome::Loss: return "loss";
        case PaperOutcome::Timeout: return "timeout";
    }
    return "timeout";
}

Result<PendingPaperSignal> read_pending_paper_signal(const sql::Stmt& row) {
    PendingPaperSignal s;
    CORVANE_TRY(id, records::row_get_i64(row, 0));
    CORVANE_TRY(created, records::row_get_i64(row, 1));
    CORVANE_TRY(symbol, records::row_get_string(row, 2));
    CORVANE_TRY(side, records::row_get_string(row, 3));
    CORVANE_TRY(sl, records::row_get_i64(row, 4));
    CORVANE_TRY(tp, records::row_get_i64(row, 5));
    CORVANE_TRY(entry, records::row_get_f64(row, 6));
    CORVANE_TRY(spread, records::row_get_f64(row, 7));
    CORVANE_TRY(bt, records::row_get_i64(row, 8));
    CORVANE_TRY(rule, records::row_get_opt_i64(row, 9));
    CORVANE_TRY(version, records::row_get_opt_i64(row, 10));
    CORVANE_TRY(exit_bt, records::row_get_opt_i64(row, 11));
    s.id = *id;
    s.created_at = *created;
    s.symbol = std::move(*symbol);
    s.is_buy = *side == "BUY";
    s.sl_points = *sl;
    s.tp_points = *tp;
    s.entry_price = *entry;
    s.entry_spread = *spread;
    s.entry_bt = *bt;
    s.rule_id = *rule;
    s.rule_version_id = *version;
    s.exit_bt = *exit_bt;
    return s;
}

Result<std::vector<PendingPaperSignal>> load_pending_paper_signals(records::SharedDb& db) {
    auto g = db.lock();
    CORVANE_TRY(lent, g->lease(kPendingPaperSignalsSql));
    sql::Stmt& st = lent->stmt();
    std::vector<PendingPaperSignal> out;
    for (;;) {
        CORVANE_TRY(more, st.step());
        if (!*more) break;
        CORVANE_TRY(s, read_pending_paper_signal(st));
        out.push_back(std::move(*s));
    }
    return out;
}

std::optional<PaperScore> score_paper_signal(bool is_buy, std::span<const WalkBar> bars, std::size_t window,
                                             double entry, double risk, double target, double spread) {
    if (!std::isfinite(entry) || !(risk > 0)) return std::nullopt;
    const bool has_target = target > 0;
    PaperScore s;
    const std::size_t walk = std::min(window, bars.size());
    for (std::size_t i = 0; i < walk; ++i) {
        const WalkBar& b = bars[i];
        const double adverse = is_buy ? b.low - entry : entry - (b.high + spread);
        const double favourable = is_buy ? b.high - entry : entry - (b.low + spread);
        // A NaN move compares false everywhere: it neither touches nor moves an excursion.
        if (favourable / risk > s.mfe_r) s.mfe_r = favourable / risk;
        if (adverse <= -risk) {
            s.outcome = PaperOutcome::Loss;
            s.r = -1.0;
            s.mae_r = -1.0;
            s.exit_t = b.t;
            return s;
        }
        if (adverse / risk < s.mae_r) s.mae_r = adverse / risk;
        if (has_target && favourable >= target) {
            s.outcome = PaperOutcome::Win;
            s.r = target / risk;
            s.exit_t = b.t;
            return s;
        }
    }
    if (window == 0 || bars.size() < window) return std::nullopt;
    const WalkBar& last = bars[window - 1];
    s.outcome = PaperOutcome::Timeout;
    s.r = is_buy ? (last.close - entry) / risk : (entry - (last.close + spread)) / risk;
    s.exit_t = last.t;
    return s;
}

Result<std::int64_t> record_paper_outcome(records::SharedDb& db, std::int64_t id, std::string_view outcome, double r,
                                          std::optional<std::int64_t> exit_t, std::int64_t now_ms) {
    auto g = db.lock();
    CORVANE_TRY(lent, g->lease("UPDATE paper_signals SET outcome = ?2, r = ?3, scored_ms = ?4, exit_t = ?5 WHERE id = ?1"));
    sql::Stmt& st = lent->stmt();
    st.bind(1, id).bind(2, outcome).bind(3, r).bind(4, now_ms < 0 ? std::int64_t{0} : now_ms).bind(5, exit_t);
    if (auto done = st.run(); !done) return std::unexpected(done.error());
    return static_cast<std::int64_t>(g->changes());
}

}  // namespace corvane::scorecard

#include "app/scorecard/scoring_run.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <vector>

#include "agents/market/bars.hpp"
#include "agents/market/download.hpp"
#include "agents/market/outcomes.hpp"
#include "agents/market/store.hpp"
#include "agents/records/app_kv.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/scorecard/paper_walk.hpp"
#include "agents/trade_records/services.hpp"
#include "core/log/log.hpp"
#include "app/commands/metatrader_link.hpp"
#include "core/sqlite/sqlite.hpp"
#include "engine/queue/queue.hpp"
#include "engine/state/engine.hpp"
#include "engine/wire/reply.hpp"

namespace corvane::scorecard_app {

namespace {

constexpr std::string_view kTarget = "corvane_desktop_lib::scorecard";
constexpr std::int64_t kQuarterMs = 900'000;

enum class OffsetState { NotTried, Known, Unknown };

std::optional<std::int64_t> stored_offset(records::SharedDb& db) {
    std::optional<std::string> text;
    {
        auto g = db.lock();
        auto v = records::app_kv_get(g.db(), "broker_offset_s");
        if (!v || !*v) return std::nullopt;
        text = std::move(**v);
    }
    std::string_view s = *text;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || (s.front() == '-' && s.size() == 1)) return std::nullopt;
    for (std::size_t i = s.front() == '-' ? 1 : 0; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::size_t window_bars(const UnscoredProposal& p) {
    if (p.model && (*p.model == "trend desk (code)" || *p.model == "trend portfolio (code)")) return 1440;
    if (p.hold_hours) {
        const std::int64_t h = std::max<std::int64_t>(*p.hold_hours, 0);
        const std::int64_t bars = h > 720 ? 2880 : 4 * h;
        return static_cast<std::size_t>(std::clamp<std::int64_t>(bars, 288, 2880));
    }
    return 288;
}

}  // namespace

Result<UnscoredProposal> read_unscored_proposal(const sql::Stmt& row) {
    UnscoredProposal p;
    CORVANE_TRY_ASSIGN(p.id, records::row_get_i64(row, 0));
    CORVANE_TRY_ASSIGN(p.created_at, records::row_get_i64(row, 1));
    CORVANE_TRY_ASSIGN(p.symbol, records::row_get_string(row, 2));
    CORVANE_TRY(side, records::row_get_string(row, 3));
    p.is_buy = *side == "BUY";
    CORVANE_TRY_ASSIGN(p.sl_points, records::row_get_i64(row, 4));
    CORVANE_TRY_ASSIGN(p.tp_points, records::row_get_i64(row, 5));
    CORVANE_TRY_ASSIGN(p.entry_price, records::row_get_opt_f64(row, 6));
    CORVANE_TRY_ASSIGN(p.entry_spread, records::row_get_opt_f64(row, 7));
    CORVANE_TRY_ASSIGN(p.entry_bt, records::row_get_opt_i64(row, 8));
    CORVANE_TRY_ASSIGN(p.model, records::row_get_opt_string(row, 9));
    CORVANE_TRY_ASSIGN(p.hold_hours, records::row_get_opt_i64(row, 10));
    return p;
}

Status record_proposal_outcome(records::SharedDb& db, const ProposalOutcome& o, std::int64_t scored_ms) {
    auto g = db.lock();
    return g->run("INSERT OR REPLACE INTO proposal_outcomes (proposal_id, scored_ms, outcome, r, entry, exit_t, mfe_r, "
                  "mae_r) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                  o.proposal_id, scored_ms < 0 ? std::int64_t{0} : scored_ms, o.outcome, o.r, o.entry, o.exit_t, o.mfe_r,
                  o.mae_r);
}

ScoringLinks engine_scoring_links(std::shared_ptr<engine::Engine> engine, std::shared_ptr<records::SharedDb> db,
                                  std::function<std::int64_t()> now_ms) {
    ScoringLinks l;
    l.now_ms = now_ms;
    l.ea_online = [engine] { return engine && engine::ea_online(*engine); };
    l.sync_bars = [link = commands::metatrader_link(engine), db, now_ms](const std::string& symbol,
                                                                        std::uint64_t count) -> Status {
        auto done = market::sync_bars_from_metatrader(link, *db, symbol, "M15", {}, count, now_ms);
        if (!done) return std::unexpected(done.error());
        return {};
    };
    l.quote_time = [engine](const std::string& symbol) -> std::optional<std::string> {
        if (!engine) return std::nullopt;
        auto reply = engine::engine_request(*engine, engine::cmd::Quote{symbol}, "scorecard");
        if (!reply || !reply->ok()) return std::nullopt;
        auto it = reply->fields.find("TIME");
        if (it == reply->fields.end()) return std::nullopt;
        return it->second;
    };
    l.store_offset = [engine, db, now_ms](std::int64_t offset) {
        market::set_broker_offset(*db, engine ? engine::engine_account(*engine) : std::nullopt, offset, now_ms());
    };
    return l;
}

std::optional<std::int64_t> offset_from_quote(std::int64_t quote_ms, std::int64_t now_ms) {
    const std::int64_t raw = quote_ms / 1000 - now_ms / 1000;
    const std::int64_t offset = static_cast<std::int64_t>(std::round(static_cast<double>(raw) / 1800.0)) * 1800;
    if (std::llabs(offset) > 50'400 || std::llabs(raw - offset) > 300) return std::nullopt;
    return offset;
}

Result<std::uint64_t> score_proposal_outcomes(records::SharedDb& db, const ScoringLinks& links) {
    const std::int64_t now_ms = std::max<std::int64_t>(links.now_ms(), 0);
    std::vector<UnscoredProposal> rows;
    {
        auto g = db.lock();
        CORVANE_TRY(lent, g->lease("SELECT p.id, p.created_at, p.symbol, p.side, p.sl_points, p.tp_points, p.entry_price, "
                                   "p.entry_spread, p.entry_bt, p.model, p.hold_hours FROM proposals p LEFT JOIN "
                                   "proposal_outcomes o ON o.proposal_id = p.id WHERE p.kind = 'open' AND o.proposal_id "
                                   "IS NULL AND p.sl_points > 0 AND p.side IN ('BUY', 'SELL') ORDER BY p.created_at ASC"));
        sql::Stmt& st = lent->stmt();
        for (;;) {
            CORVANE_TRY(more, st.step());
            if (!*more) break;
            CORVANE_TRY(p, read_unscored_proposal(st));
            rows.push_back(std::move(*p));
        }
    }
    std::map<std::string, std::vector<const UnscoredProposal*>> by_symbol;
    for (const auto& p : rows)
        if (now_ms - p.created_at > kQuarterMs) by_symbol[p.symbol].push_back(&p);

    const bool online = links.ea_online && links.ea_online();
    OffsetState state = OffsetState::NotTried;
    std::int64_t offset = 0;
    std::uint64_t scored = 0;
    std::uint64_t skipped_offset = 0, skipped_digits = 0;

    for (const auto& [symbol, list] : by_symbol) {
        if (online && links.sync_bars) {
            std::int64_t oldest = list.front()->created_at;
            for (const auto* p : list) oldest = std::min(oldest, p->created_at);
            const std::uint64_t q = static_cast<std::uint64_t>(std::max<std::int64_t>(now_ms - oldest, 0) / kQuarterMs);
            if (auto synced = links.sync_bars(symbol, std::min<std::uint64_t>(400 + q, 12'000)); !synced)
                LOG_DEBUG(kTarget, "{} bars: {}", symbol, synced.error().message);
        }
        const std::int32_t digits = market::series_digits(db, symbol, "M15");
        if (digits == 0) {
            skipped_digits += list.size();
            continue;
        }
        const double point = std::pow(10.0, -digits);
        for (const UnscoredProposal* p : list) {
            std::int64_t entry_t;
            if (p->entry_bt) {
                entry_t = *p->entry_bt;
            } else {
                if (state == OffsetState::NotTried) {
                    std::optional<std::int64_t> measured;
                    if (online && links.quote_time) {
                        if (auto time = links.quote_time(symbol)) {
                            if (auto t = trade_records::parse_mt_time_ms(*time))
                                measured = offset_from_quote(*t, std::max<std::int64_t>(links.now_ms(), 0));
                        }
                    }
                    if (measured) {
                        if (links.store_offset) links.store_offset(*measured);
                        offset = *measured;
                        state = OffsetState::Known;
                    } else if (auto stored = stored_offset(db)) {
                        offset = *stored;
                        state = OffsetState::Known;
                    } else {
                        state = OffsetState::Unknown;
                    }
                }
                if (state == OffsetState::Unknown) {
                    ++skipped_offset;
                    continue;
                }
                entry_t = p->created_at / 1000 + offset;
            }
            CORVANE_TRY(loaded, market::load_bars_range(db, symbol, "M15", entry_t, std::nullopt));
            std::vector<scorecard::WalkBar> bars;
            bars.reserve(loaded->size());
            double first_open = 0;
            for (const auto& b : *loaded) {
                auto t = market::parse_mt_time(b.time);
                if (!t || *t < entry_t) continue;
                if (bars.empty()) first_open = b.open;
                bars.push_back({*t, b.high, b.low, b.close});
            }
            const bool stale_empty = bars.empty() && now_ms - p->created_at >= 604'801'000 && online;
            const bool late_first = !bars.empty() && bars.front().t - entry_t > 345'600;
            if (stale_empty || late_first) {
                const ProposalOutcome nodata{p->id, "nodata", 0, 0, {}, {}, {}};
                if (auto w = record_proposal_outcome(db, nodata, links.now_ms()); !w) return std::unexpected(w.error());
                continue;
            }
            if (bars.empty()) continue;
            const double entry = p->entry_price ? *p->entry_price : first_open;
            const double risk = point * static_cast<double>(p->sl_points);
            const double target = point * static_cast<double>(std::max<std::int64_t>(p->tp_points, 0));
            const double spread = p->entry_spread.value_or(0);
            auto decided = scorecard::score_paper_signal(p->is_buy, bars, window_bars(*p), entry, risk, target, spread);
            if (!decided) continue;
            ProposalOutcome o{p->id, std::string(scorecard::paper_outcome_text(decided->outcome)), decided->r, entry,
                              decided->exit_t, decided->mfe_r, decided->mae_r};
            if (auto w = record_proposal_outcome(db, o, links.now_ms()); !w) return std::unexpected(w.error());
            ++scored;
        }
    }
    if (skipped_offset || skipped_digits)
        LOG_INFO(kTarget, "proposal outcomes: {} scored; {} left without an entry time (broker offset unknown), {} on "
                          "series without digits",
                 scored, skipped_offset, skipped_digits);
    return scored;
}

}  // namespace corvane::scorecard_app

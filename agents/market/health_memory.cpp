// The data-health row of the agents' long-term memory, and the assembly of the nine rows.
#include <charconv>

#include <fmt/format.h>

#include "agents/market/health_rows.hpp"
#include "agents/memory/kinds.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::market {
namespace {

constexpr std::string_view kModelLine = "bge-small-en-v1.5 (quantized, local)";

// The selections of the records each kind still has to remember, in the order they are counted.
// Every text is fixed by this program; the only number in them is the caller's clock.
std::vector<std::pair<std::string_view, std::string>> waiting_selections(std::int64_t now_ms) {
    using memory::not_remembered;
    std::vector<std::pair<std::string_view, std::string>> k;
    k.reserve(27);
    k.emplace_back("brief", fmt::format("SELECT b.id FROM briefs b WHERE b.status = 'ok' AND b.brief IS NOT NULL AND {}",
                                        not_remembered("brief", "b.id")));
    k.emplace_back("news", fmt::format("SELECT i.id FROM news_items i JOIN news_analysis a ON a.item_id = i.id WHERE "
                                       "a.relevant = 1 AND {}",
                                       not_remembered("news", "i.id")));
    k.emplace_back("review", fmt::format("SELECT r.id FROM reviews r WHERE r.status = 'ok' AND {}",
                                         not_remembered("review", "r.id")));
    k.emplace_back("deep_dive", fmt::format("SELECT d.id FROM deep_dives d WHERE d.status = 'ok' AND {}",
                                            not_remembered("deep_dive", "d.id")));
    k.emplace_back("lead", fmt::format("SELECT c.id FROM chat_messages c WHERE c.role = 'lead' AND c.kind IN ('chat', "
                                       "'scan') AND length(c.content) > 120 AND {}",
                                       not_remembered("lead", "c.id")));
    k.emplace_back("trader", fmt::format("SELECT c.id FROM chat_messages c WHERE c.role = 'user' AND length(c.content) > "
                                         "40 AND {}",
                                         not_remembered("trader", "c.id")));
    k.emplace_back("companion",
                   fmt::format("SELECT a.id FROM companion_messages a LEFT JOIN companion_messages q ON q.id = "
                               "a.reply_to\nWHERE a.role = 'companion' AND a.source <> 'talk' AND length(a.content) + "
                               "length(COALESCE(q.content, '')) > 40 AND {}",
                               not_remembered("companion", "a.id")));
    k.emplace_back("trade", fmt::format("SELECT t.id FROM closed_trades t WHERE {} AND {}", "t.status = 'active'",
                                        not_remembered("trade", "t.id")));
    k.emplace_back("journal",
                   "SELECT e.trade_id FROM journal_entries e JOIN closed_trades t ON t.id = e.trade_id AND t.status = "
                   "'active'\nWHERE e.reviewed_ms IS NOT NULL AND NOT EXISTS (SELECT 1 FROM memory m WHERE m.kind = "
                   "'journal' AND m.ref_id = e.trade_id AND m.chunk = CAST(e.updated_ms AS TEXT))");
    k.emplace_back("idea", fmt::format("SELECT p.id FROM proposals p JOIN proposal_outcomes o ON o.proposal_id = p.id "
                                       "WHERE p.kind = 'open' AND o.outcome IN ('win', 'loss', 'timeout') AND {}",
                                       not_remembered("idea", "p.id")));
    k.emplace_back("backtest", fmt::format("SELECT b.id FROM backtests b WHERE {}", not_remembered("backtest", "b.id")));
    k.emplace_back("day_lesson",
                   "SELECT d.id FROM trading_days d WHERE d.lesson <> '' AND d.lesson_ms IS NOT NULL\nAND NOT EXISTS "
                   "(SELECT 1 FROM memory m WHERE m.kind = 'day_lesson' AND m.ref_id = d.id AND m.chunk = "
                   "CAST(d.lesson_ms AS TEXT))");
    k.emplace_back("strategy", memory::pending_strategy_sql());
    k.emplace_back("strategy_draft", memory::pending_strategy_draft_sql());
    k.emplace_back("lifecycle", memory::pending_lifecycle_sql());
    k.emplace_back("shadow", memory::pending_shadow_sql(now_ms));
    k.emplace_back("walk_forward", memory::pending_walk_forward_sql());
    k.emplace_back("holdout", memory::pending_holdout_sql());
    k.emplace_back("portfolio", memory::pending_portfolio_sql());
    k.emplace_back("radar", memory::pending_radar_sql(now_ms));
    k.emplace_back("practice", memory::pending_practice_sql());
    k.emplace_back("earnings", memory::pending_earnings_sql(now_ms));
    k.emplace_back("thesis", memory::pending_thesis_sql());
    k.emplace_back("research", memory::pending_research_sql());
    k.emplace_back("health_alert", memory::pending_health_alert_sql());
    k.emplace_back("playbook", memory::pending_playbook_sql());
    k.emplace_back("day_review", memory::pending_day_review_sql());
    return k;
}

// A decimal integer with an optional sign that fits 64 bits; anything else is none.
std::optional<std::int64_t> stored_ms(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::string_view t = *text;
    if (t.front() == '+') t.remove_prefix(1);
    if (t.empty() || t.front() == '+') return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

}  // namespace

SourceHealth memory_health_row(records::SharedDb& shared, const DataHealthInputs& in) {
    auto row = new_source_row("memory", "Memory (what the agents remember)",
                              "new records are remembered every minute, a batch at a time", "history",
                              "Open History search");
    std::vector<std::pair<std::string, std::int64_t>> remembered, waiting;
    std::int64_t r_total = 0, w_total = 0;
    std::optional<std::int64_t> last_indexed;
    {
        auto g = shared.lock();
        auto& db = g.db();
        auto st = db.prepare("SELECT kind, COUNT(*) FROM memory GROUP BY kind ORDER BY 2 DESC");
        if (!st) return error_source_row(row.id, row.name, st.error().message);
        while (true) {
            auto more = st->step();
            if (!more) return error_source_row(row.id, row.name, more.error().message);
            if (!*more) break;
            remembered.emplace_back(st->text(0), st->int64(1));
            r_total += st->int64(1);
        }
        for (const auto& [kind, selection] : waiting_selections(in.now_ms)) {
            // Prepared afresh: three of the texts carry the clock, so they are not worth keeping.
            auto count = db.prepare(fmt::format("SELECT COUNT(*) FROM ({})", selection));
            if (!count) return error_source_row(row.id, row.name, count.error().message);
            auto step = count->step();
            if (!step) return error_source_row(row.id, row.name, step.error().message);
            const std::int64_t n = *step ? count->int64(0) : 0;
            if (n > 0) {
                waiting.emplace_back(std::string(kind), n);
                w_total += n;
            }
        }
        auto kv = db.query_text("SELECT v FROM app_kv WHERE k = ?1", "memory.last_indexed_ms");
        if (!kv) return error_source_row(row.id, row.name, kv.error().message);
        last_indexed = stored_ms(*kv);
    }
    row.items = static_cast<std::uint64_t>(r_total);
    row.items_label = "items remembered";
    row.last_ok_ms = last_indexed;
    row.coverage = w_total > 0 ? fmt::format("{} waiting to be remembered", w_total) : std::string("nothing waiting");
    row.details.push_back(
        fmt::format("Model: {} on this computer; nothing is sent anywhere to remember it.", kModelLine));
    for (const auto& [kind, n] : remembered)
        row.details.push_back(fmt::format("{}: {} remembered", memory::memory_kind_label(kind), n));
    for (const auto& [kind, n] : waiting)
        row.details.push_back(fmt::format("{}: {} waiting", memory::memory_kind_label(kind), n));
    if (in.memory_model_error) {
        row.last_error = in.memory_model_error;
        return finish_source(std::move(row), SourceQuality::Unavailable,
                             fmt::format("The memory model couldn't load ({}), so nothing new is remembered and search "
                                         "by meaning is off",
                                         *in.memory_model_error));
    }
    if (in.memory_model_loading)
        return finish_source(std::move(row), SourceQuality::Partial,
                             "The memory model is loading (it's downloaded once, the first time); remembering starts "
                             "when it's ready");
    if (w_total == 0)
        return r_total > 0 ? finish_source(std::move(row), SourceQuality::Ok, "Everything is remembered")
                           : finish_source(std::move(row), SourceQuality::VerifiedEmpty,
                                           "Checked: nothing to remember yet");
    if (!in.memory_model_loaded)
        return finish_source(std::move(row), SourceQuality::Partial,
                             fmt::format("The memory model hasn't loaded yet: it loads within a minute to remember {} "
                                         "waiting item(s)",
                                         w_total));
    if (!last_indexed || in.now_ms - *last_indexed <= 900'000)
        return finish_source(std::move(row), SourceQuality::Partial,
                             fmt::format("{} item(s) still waiting: they're remembered a batch at a time", w_total));
    return finish_source(std::move(row), SourceQuality::Stale,
                         fmt::format("{} item(s) waiting, but nothing was remembered for {}", w_total,
                                     format_age(in.now_ms - *last_indexed)));
}

std::vector<SourceHealth> data_health_overview(records::SharedDb& db, const DataHealthInputs& in) {
    std::vector<SourceHealth> rows;
    rows.reserve(9);
    rows.push_back(metatrader_health_row(db, in));
    rows.push_back(news_health_row(db, in));
    rows.push_back(calendar_health_row(db, in));
    rows.push_back(earnings_health_row(db, in));
    rows.push_back(flows_health_row(db, in));
    rows.push_back(sentiment_health_row(in));
    rows.push_back(tiingo_health_row(db, in));
    rows.push_back(edgar_health_row(db, in));
    rows.push_back(memory_health_row(db, in));
    return rows;
}

}  // namespace corvane::market

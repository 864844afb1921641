#include "app/news/entry_quote.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "agents/market/bars.hpp"
#include "agents/market/outcomes.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/text/text.hpp"
#include "engine/queue/queue.hpp"
#include "engine/risk/sizing.hpp"
#include "engine/state/day_state.hpp"
#include "engine/state/engine.hpp"
#include "engine/wire/reply.hpp"

namespace corvane::app {

namespace {

constexpr std::int64_t kOffsetStep = 1800;
constexpr std::int64_t kLargestOffset = 50'400;
constexpr std::int64_t kTolerance = 300;

std::string clean_symbol(std::string_view symbol) { return text::to_upper_unicode(text::trim(symbol)); }

// Halves away from zero.
std::int64_t rounded_offset(std::int64_t diff) {
    const double q = std::round(static_cast<double>(diff) / static_cast<double>(kOffsetStep));
    return static_cast<std::int64_t>(q) * kOffsetStep;
}

}  // namespace

std::optional<EntryQuote> entry_quote_from(const QuoteFields& f, std::string_view side, std::int64_t now_s,
                                           const std::function<std::optional<std::int64_t>()>& stored_offset,
                                           const std::function<void(std::int64_t)>& store_offset) {
    if (!f.bid || !f.ask || !std::isfinite(*f.bid) || !std::isfinite(*f.ask)) return std::nullopt;
    if (*f.bid <= 0 || *f.ask < *f.bid) return std::nullopt;
    EntryQuote q;
    std::optional<std::int64_t> t;
    if (f.time) t = market::parse_mt_time(*f.time);
    bool done = false;
    if (t) {
        const std::int64_t offset = rounded_offset(*t - now_s);
        if (std::llabs(offset) <= kLargestOffset && std::llabs(*t - now_s - offset) <= kTolerance) {
            store_offset(offset);
            q.broker_time_s = now_s + offset;
            q.offset_measured = true;
            done = true;
        }
    }
    if (!done) {
        if (auto stored = stored_offset()) q.broker_time_s = now_s + *stored;
        else if (t) q.broker_time_s = *t;
    }
    q.price = text::iequals_ascii(side, "buy") ? *f.ask : *f.bid;
    q.spread = *f.ask - *f.bid;
    return q;
}

std::optional<EntryQuote> quote_and_measure_offset(engine::Engine& engine, records::SharedDb& db,
                                                   std::string_view symbol, std::string_view side, std::int64_t now_ms) {
    auto reply = engine::engine_request(engine, engine::cmd::Quote{clean_symbol(symbol)}, "scorecard");
    if (!reply || !reply->ok()) return std::nullopt;
    QuoteFields f;
    f.bid = engine::field_f64(reply->fields, "BID");
    f.ask = engine::field_f64(reply->fields, "ASK");
    if (auto it = reply->fields.find("TIME"); it != reply->fields.end()) f.time = it->second;
    const std::int64_t now_s = now_ms / 1000;
    auto stored = [&db]() -> std::optional<std::int64_t> {
        auto g = db.lock();
        auto v = g->query_text("SELECT v FROM app_kv WHERE k = ?1", std::string_view("broker_offset_s"));
        if (!v || !*v) return std::nullopt;
        std::string_view s = **v;
        const bool negative = !s.empty() && s[0] == '-';
        if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
        if (s.empty() || s.size() > 18) return std::nullopt;
        std::int64_t n = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        return negative ? -n : n;
    };
    auto store = [&](std::int64_t offset) {
        market::set_broker_offset(db, engine::engine_account(engine), offset, now_ms);
    };
    return entry_quote_from(f, side, now_s, stored, store);
}

void record_entry_snapshot(records::SharedDb& db, engine::Engine& engine, std::int64_t proposal_id,
                           std::string_view symbol, std::string_view side, std::int64_t now_ms) {
    auto q = quote_and_measure_offset(engine, db, symbol, side, now_ms);
    if (!q) return;
    auto g = db.lock();
    (void)g->run("UPDATE proposals SET entry_price = ?2, entry_spread = ?3, entry_bt = ?4 WHERE id = ?1", proposal_id,
                 q->price, q->spread, q->broker_time_s);
}

std::optional<std::uint32_t> stop_room(double equity, const engine::SymbolSpec& spec, double risk_pct,
                                       double slippage_buffer_pct) {
    if (!std::isfinite(equity) || !(equity > 0) || !std::isfinite(risk_pct) || !(risk_pct > 0)) return std::nullopt;
    const double step = spec.lot_step > 0 ? spec.lot_step : 0.01;
    const double min_lot = std::max(spec.lot_min, step);
    if (!(spec.tick_value > 0) || !(spec.tick_size > 0) || !(spec.point > 0)) return std::nullopt;
    const double value = min_lot * spec.tick_value / spec.tick_size * spec.point;
    if (!(value > 0) || !std::isfinite(value)) return std::nullopt;
    const double buffer_pct = std::max(slippage_buffer_pct, 0.0);
    const double buffer = buffer_pct / 100.0;
    const double raw = std::floor(equity * risk_pct / 100.0 / value / (1.0 + buffer));
    const std::uint32_t n =
        raw >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()) ? std::numeric_limits<std::uint32_t>::max()
                                                                              : static_cast<std::uint32_t>(raw);
    if (n == 0) return 0u;
    for (std::uint32_t k = 0; k < 4; ++k) {
        const std::uint32_t candidate = n - k;
        if (candidate == 0) return 0u;
        const double widened = buffer_pct <= 0 ? candidate : std::ceil(candidate * (1.0 + buffer) - 0.000000001);
        const std::uint32_t stop = widened >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(widened);
        if (risk::size_by_risk(spec, stop, equity, risk_pct)) return candidate;
    }
    // Kept as the search has always answered: the next candidate, unchecked.
    return n - 4;
}

std::optional<std::uint32_t> max_stop_points_for_min_lot(engine::Engine& engine, std::string_view symbol,
                                                         double risk_pct) {
    auto reply =
        engine::engine_request(engine, engine::cmd::Snapshot{clean_symbol(symbol), std::monostate{}}, "lead");
    if (!reply || !reply->ok()) return std::nullopt;
    auto snap = engine::parse_snapshot_reply(*reply);
    if (!snap || !snap->spec) return std::nullopt;
    return stop_room(snap->equity, *snap->spec, risk_pct, engine::engine_risk_limits(engine).slippage_buffer_pct);
}

}  // namespace corvane::app

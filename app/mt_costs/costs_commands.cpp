#include "app/mt_costs/costs_commands.hpp"

#include <fmt/format.h>

#include "agents/exec_quality/spread_samples.hpp"
#include "agents/exec_quality/swap.hpp"
#include "agents/records_db/shared_db.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "core/text/text.hpp"
#include "engine/queue/queue.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::app {

namespace {

constexpr std::string_view kReadKv = "SELECT v FROM app_kv WHERE k = ?1";
constexpr std::string_view kWriteKv = "INSERT INTO app_kv (k, v) VALUES (?1, ?2) ON CONFLICT (k) DO UPDATE SET v = ?2";
constexpr std::string_view kLastSample = "SELECT max(updated_at) FROM spread_samples WHERE symbol = ?1";
constexpr int kWednesday = 2;

}  // namespace

CostsContext engine_costs_context(std::shared_ptr<engine::Engine> engine, std::shared_ptr<records::SharedDb> db) {
    CostsContext c;
    c.history_db = std::move(db);
    c.connected = [engine] { return engine && engine::ea_online(*engine); };
    c.quote = [engine](const std::string& symbol) -> std::optional<mt_costs::QuoteFields> {
        if (!engine) return std::nullopt;
        engine::EngineCommand command = engine::cmd::Quote{symbol};
        auto reply = engine::engine_request(*engine, command, "costs");
        if (!reply || !reply->ok()) return std::nullopt;
        mt_costs::QuoteFields fields;
        for (auto& [k, v] : reply->fields) fields.emplace(k, v);
        return fields;
    };
    c.now_ms = [] { return records::now_ms(); };
    return c;
}

Result<std::string> costs_fill_from_mt(const CostsContext& c, const std::vector<std::string>& symbols) {
    if (symbols.size() > mt_costs::kMostMarkets) return fail("at most 24 markets at once");
    std::vector<std::string> markets;
    for (const auto& s : symbols) {
        std::string sym = text::to_upper_ascii(text::trim(s));
        if (auto refusal = mt_costs::market_name_refusal(sym)) return fail(*refusal);
        if (!sym.empty()) markets.push_back(std::move(sym));
    }
    const std::int64_t now = c.now_ms ? c.now_ms() : records::now_ms();
    const bool connected = c.connected && c.connected();
    auto& db = *c.history_db;
    std::optional<std::vector<exec_quality::TradeSwapFact>> facts;
    std::vector<mt_costs::CostsFillRow> rows;
    for (const auto& sym : markets) {
        mt_costs::RowInputs in;
        in.symbol = sym;
        in.now_ms = now;
        in.connected = connected;
        if (connected && c.quote) {
            if (auto fields = c.quote(sym)) {
                in.reading = mt_costs::reading_from_quote(*fields, now);
                in.live = true;
                if (in.reading->spread_points) exec_quality::record_spread_sample(db, sym, now, *in.reading->spread_points);
                auto g = db.lock();
                (void)g->run(kWriteKv, mt_costs::mt_costs_key(sym), mt_costs::write_mt_costs_reading(*in.reading));
            }
        }
        if (!in.live) {
            auto g = db.lock();
            auto stored = g->query_text(kReadKv, mt_costs::mt_costs_key(sym));
            if (stored && *stored) in.reading = mt_costs::read_mt_costs_reading(**stored);
        }
        const auto profile = exec_quality::spread_profile_impl(db, sym, now);
        in.spreads.samples = profile.samples;
        in.spreads.typical = profile.typical;
        in.spreads.worst_routine = profile.worst_routine;
        in.spreads.last_ms = now;
        {
            auto g = db.lock();
            auto last = g->query_int(kLastSample, sym);
            if (last && *last) in.spreads.last_ms = **last;
        }
        if (mt_costs::needs_measured_swaps(in.reading)) {
            if (!facts) facts = exec_quality::trades_with_point_values(db, now - mt_costs::kSwapWindowMs);
            auto side = [&](std::string_view s) -> std::optional<mt_costs::MeasuredSwap> {
                auto m = exec_quality::mean_swap_per_night(*facts, sym, s, kWednesday, mt_costs::kFewestSwapTrades);
                if (!m) return std::nullopt;
                return mt_costs::MeasuredSwap{m->mean, m->count};
            };
            in.measured_long = side("BUY");
            in.measured_short = side("SELL");
        }
        rows.push_back(mt_costs::costs_fill_row(in));
    }
    return mt_costs::costs_fill_rows_json(rows);
}

void register_costs_commands(dispatch::Dispatcher& d, CostsContext context) {
    if (!context.history_db) return;
    auto c = std::make_shared<CostsContext>(std::move(context));
    d.register_handler("costs_fill_from_mt", [c](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(symbols, a.text_list("symbols"));
        CORVANE_TRY(rows, costs_fill_from_mt(*c, *symbols));
        return shell::json_text_answer(*rows);
    });
}

}  // namespace corvane::app

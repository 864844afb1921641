#include "app/tools/indicator_panel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "agents/indicators/consensus.hpp"
#include "agents/indicators/reading.hpp"
#include "agents/market/bars.hpp"
#include "agents/market/store.hpp"
#include "agents/mt_costs/mt_costs.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"
#include "platform/shell/answer.hpp"

namespace corvane::app {
namespace {
constexpr std::string_view kLive = "MetaTrader (live)";
constexpr std::string_view kCached = "cached history (MetaTrader offline)";
}  // namespace

Result<std::string> indicator_panel(const IndicatorPanelContext& c, std::string_view symbol_arg,
                                    std::string_view timeframe_arg) {
    const std::string symbol = text::to_upper_ascii(text::trim(symbol_arg));
    if (symbol.empty()) return fail("enter a symbol");
    // The symbol goes into the terminal's wire line and the store.
    if (auto refusal = mt_costs::market_name_refusal(symbol)) return fail(*refusal);
    const std::string timeframe = text::to_upper_ascii(text::trim(timeframe_arg));
    if (!market::timeframe_seconds(timeframe)) return fail(fmt::format("unknown timeframe {}", timeframe));

    std::vector<market::Bar> bars;
    std::string_view source;
    if (c.link.connected && c.link.connected() && c.link.request_bars) {
        CORVANE_TRY(reply, c.link.request_bars(symbol, timeframe, static_cast<std::uint32_t>(kPanelBars), 0));
        if (!reply->ok) return fail(fmt::format("{} {}", reply->code, reply->message.value_or("")));
        auto rows = market::parse_bar_rows(reply->records);
        const std::int64_t now = c.now_ms ? std::max<std::int64_t>(c.now_ms(), 0) : 0;
        (void)market::store_bars(*c.history_db, symbol, timeframe, rows.digits, market::kSourceMetaTrader, rows.bars,
                                 now);
        bars = std::move(rows.bars);
        source = kLive;
    } else {
        CORVANE_TRY(stored, market::load_bars_range(*c.history_db, symbol, timeframe, std::nullopt, std::nullopt));
        bars = std::move(*stored);
        if (bars.size() > kPanelBars) bars.erase(bars.begin(), bars.end() - static_cast<std::ptrdiff_t>(kPanelBars));
        source = kCached;
    }
    if (bars.size() < kFewestPanelBars)
        return fail(fmt::format("Not enough {} bars for {} ({}). Connect MetaTrader or import history in Tools → "
                                "Backtester.",
                                timeframe, symbol, bars.size()));

    const std::vector<std::string> agent_set = c.agent_set ? c.agent_set() : std::vector<std::string>{};
    const auto readings = indicators::evaluate_indicators(bars, timeframe, {});
    std::vector<indicators::IndicatorReading> agent_readings;
    for (const auto& r : readings)
        if (std::find(agent_set.begin(), agent_set.end(), r.id) != agent_set.end()) agent_readings.push_back(r);
    bool has_volume = false;
    const std::size_t look = std::min<std::size_t>(bars.size(), 50);
    for (std::size_t i = bars.size() - look; i < bars.size(); ++i)
        if (bars[i].volume > 0) has_volume = true;  // a NaN volume compares false

    JsonWriter w;
    w.begin_object()
        .field("symbol", symbol)
        .field("timeframe", timeframe)
        .field("source", source)
        .field("bars", static_cast<unsigned long long>(bars.size()))
        .field("last_time", bars.back().time)
        .field("last_close", bars.back().close)
        .field("has_volume", has_volume)
        .key("readings")
        .begin_array();
    for (const auto& r : readings) w.raw(indicators::reading_json_text(r));
    w.end_array()
        .key("consensus")
        .raw(indicators::consensus_json_text(indicators::indicator_consensus(readings)))
        .key("agent_consensus")
        .raw(indicators::consensus_json_text(indicators::indicator_consensus(agent_readings)))
        .end_object();
    return w.take();
}

void register_indicator_panel(dispatch::Dispatcher& d, IndicatorPanelContext context) {
    if (!context.history_db) return;
    auto c = std::make_shared<IndicatorPanelContext>(std::move(context));
    d.register_handler("indicator_panel", [c](const dispatch::Args& a) -> Result<Json> {
        CORVANE_TRY(symbol, a.text("symbol"));
        CORVANE_TRY(timeframe, a.text("timeframe"));
        CORVANE_TRY(panel, indicator_panel(*c, *symbol, *timeframe));
        return shell::json_text_answer(*panel);
    });
}

}  // namespace corvane::app

#pragma once
// The indicator panel: what every indicator of the catalogue says on the latest 500 bars of one
// series, live from MetaTrader when the Expert Advisor is online (storing the bars on the way),
// otherwise from the stored history, with a vote tally over all readings and one over the
// indicators the AI agents use.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agents/market/download.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}
namespace corvane::dispatch {
class Dispatcher;
}

namespace corvane::app {

inline constexpr std::size_t kPanelBars = 500;
inline constexpr std::size_t kFewestPanelBars = 30;

struct IndicatorPanelContext {
    std::shared_ptr<records::SharedDb> history_db;
    market::MetaTraderLink link;
    // A copy of the settings' agent indicator set, taken under the settings lock.
    std::function<std::vector<std::string>()> agent_set;
    std::function<std::int64_t()> now_ms;
};

// The panel as JSON text: {symbol, timeframe, source, bars, last_time, last_close, has_volume,
// readings, consensus, agent_consensus}; or the sentence.
Result<std::string> indicator_panel(const IndicatorPanelContext& c, std::string_view symbol, std::string_view timeframe);

void register_indicator_panel(dispatch::Dispatcher& dispatcher, IndicatorPanelContext context);

}  // namespace corvane::app

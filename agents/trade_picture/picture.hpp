#pragma once
// A closed trade on a price chart: the timeframe that shows it in a few hundred bars, the window of
// bars around it (fetched from the bar store, downloaded from MetaTrader when the store is short),
// its stop and target, and its best and worst move while it was open.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/backtest/trade_picture.hpp"
#include "agents/market/download.hpp"
#include "agents/performance/trades.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::trade_picture {

// M5 under 4 hours, M15 under 48, H1 under 336, else H4; then one step up (to D1 at most) while the
// trade spans 361 or more whole bars.
std::string picture_timeframe(std::int64_t open_ms, std::int64_t close_ms);

struct Window {
    std::int64_t from_s = 0;
    std::int64_t to_s = 0;
    bool operator==(const Window&) const = default;
};
// 20 bars before the opening's bar to 20 bars after the closing's bar.
Window picture_window(std::int64_t open_s, std::int64_t close_s, std::int64_t length_s);

// The best and worst move over the bars that overlap the trade (t + length > open and t <= close).
// Ties keep the earlier bar; R values need a stop on the losing side of the opening.
std::optional<backtest::Excursion> picture_excursion(std::span<const backtest::PictureBar> bars, std::int64_t length_s,
                                                     bool buy, std::int64_t open_s, std::int64_t close_s,
                                                     double open_price, std::optional<double> stop);

struct PictureBars {
    std::vector<backtest::PictureBar> bars;
    std::optional<std::string> note;
};

// The cached bars of the window, downloading the latest bars once when the cache does not cover it
// and MetaTrader is connected. Sentences: "unknown timeframe {}", a failed read.
Result<PictureBars> fetch_picture_bars(const market::MetaTraderLink& link, records::SharedDb& db,
                                       std::string_view symbol, std::string_view timeframe, std::int64_t from_s,
                                       std::int64_t to_s, std::int64_t now_ms);

// The picture of a closed trade. first_stop: the first recorded stop (used when above 0).
Result<backtest::TradePicture> build_trade_picture(const market::MetaTraderLink& link, records::SharedDb& db,
                                                   const performance::TradeRow& trade, std::optional<double> first_stop,
                                                   std::int64_t now_ms);

}  // namespace corvane::trade_picture

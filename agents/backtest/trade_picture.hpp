#pragma once
// The picture of one trade for a price chart: the bars around it, entry and exit, stop and target,
// and how far price went for and against it while it was open.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/backtest_model/statistics.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::backtest {

struct PictureBar {
    std::int64_t t = 0;
    double o = 0;
    double h = 0;
    double l = 0;
    double c = 0;
};

struct Excursion {
    double mfe_price = 0;
    double mae_price = 0;
    std::int64_t mfe_t = 0;
    std::int64_t mae_t = 0;
    std::optional<double> mfe_r;
    std::optional<double> mae_r;
};

struct TradePicture {
    std::int64_t ticket = 0;
    std::string symbol;
    std::string side;  // "BUY" or "SELL"
    std::string timeframe;
    std::uint32_t digits = 5;
    std::vector<PictureBar> bars;
    std::int64_t open_t = 0;
    std::int64_t close_t = 0;
    double open_price = 0;
    double close_price = 0;
    std::optional<double> sl;
    std::optional<double> tp;
    std::optional<Excursion> excursion;
    std::optional<std::string> note;
};

// The excursion over the bars whose open time lies in [open_t, close_t]; none without such a bar.
// `stop` (0 or less: none) gives the R values.
std::optional<Excursion> trade_excursion(std::span<const PictureBar> bars, bool buy, std::int64_t open_t,
                                         std::int64_t close_t, double open_price, double stop);

// Compact, keys in declared order, non-finite numbers and absent values as null.
std::string write_trade_picture_json(const TradePicture& picture);

// The picture of a backtest trade on the stored bars of the market: "unknown timeframe {}", "the
// trade has no entry time", or a database error.
Result<TradePicture> backtest_trade_picture(records::SharedDb& db, std::string_view symbol, std::string_view timeframe,
                                            const backtest_model::Trade& trade);

}  // namespace corvane::backtest

#include "agents/trade_picture/picture.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "agents/journal/findings.hpp"
#include "agents/market/bars.hpp"
#include "agents/market/store.hpp"
#include "agents/records_db/shared_db.hpp"

namespace corvane::trade_picture {
namespace {

constexpr std::array<std::string_view, 5> kLadder = {"M5", "M15", "H1", "H4", "D1"};
constexpr std::int64_t kEdgeBars = 20;
constexpr std::int64_t kMaxInsideBars = 361;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int64_t length_of(std::string_view tf) { return market::timeframe_seconds(tf).value_or(900); }

double round2(double v) { return std::round(v * 100.0) / 100.0; }

}  // namespace

std::string picture_timeframe(std::int64_t open_ms, std::int64_t close_ms) {
    const std::int64_t span_ms = close_ms - open_ms;
    const double hours = static_cast<double>(span_ms) / 3'600'000.0;
    std::size_t i = hours < 4 ? 0 : hours < 48 ? 1 : hours < 336 ? 2 : 3;
    const std::int64_t span_s = span_ms / 1000;
    while (i + 1 < kLadder.size() && span_s / length_of(kLadder[i]) >= kMaxInsideBars) ++i;
    return std::string(kLadder[i]);
}

Window picture_window(std::int64_t open_s, std::int64_t close_s, std::int64_t length_s) {
    return Window{(floor_div(open_s, length_s) - kEdgeBars) * length_s, (floor_div(close_s, length_s) + kEdgeBars) * length_s};
}

std::optional<backtest::Excursion> picture_excursion(std::span<const backtest::PictureBar> bars, std::int64_t length_s,
                                                     bool buy, std::int64_t open_s, std::int64_t close_s,
                                                     double open_price, std::optional<double> stop) {
    std::optional<backtest::Excursion> ex;
    for (const auto& b : bars) {
        if (!(b.t + length_s > open_s && b.t <= close_s)) continue;
        if (!ex) ex = backtest::Excursion{open_price, open_price, b.t, b.t, std::nullopt, std::nullopt};
        const double best = buy ? b.h : b.l;
        const double worst = buy ? b.l : b.h;
        if (buy ? best > ex->mfe_price : best < ex->mfe_price) {
            ex->mfe_price = best;
            ex->mfe_t = b.t;
        }
        if (buy ? worst < ex->mae_price : worst > ex->mae_price) {
            ex->mae_price = worst;
            ex->mae_t = b.t;
        }
    }
    if (ex && stop) {
        const double dir = buy ? 1.0 : -1.0;
        const double risk = dir * (open_price - *stop);
        if (risk > 0) {
            ex->mfe_r = round2(dir * (ex->mfe_price - open_price) / risk);
            ex->mae_r = round2(dir * (ex->mae_price - open_price) / risk);
        }
    }
    return ex;
}

Result<PictureBars> fetch_picture_bars(const market::MetaTraderLink& link, records::SharedDb& db,
                                       std::string_view symbol, std::string_view timeframe, std::int64_t from_s,
                                       std::int64_t to_s, std::int64_t now_ms) {
    const auto length = market::timeframe_seconds(timeframe);
    if (!length) return fail(fmt::format("unknown timeframe {}", timeframe));
    auto read = [&]() -> Result<std::vector<backtest::PictureBar>> {
        CORVANE_TRY(bars, market::load_bars_range(db, symbol, timeframe, from_s, to_s));
        std::vector<backtest::PictureBar> out;
        out.reserve(bars->size());
        for (const auto& b : *bars)
            if (auto t = market::parse_mt_time(b.time)) out.push_back({*t, b.open, b.high, b.low, b.close});
        return out;
    };
    const std::int64_t now_s = now_ms / 1000;
    auto covers = [&](const std::vector<backtest::PictureBar>& bars) {
        return !bars.empty() && bars.front().t <= from_s + *length &&
               bars.back().t >= std::min(to_s, now_s - *length) - *length;
    };
    PictureBars out;
    CORVANE_TRY_ASSIGN(out.bars, read());
    if (covers(out.bars)) return out;
    if (!link.connected || !link.connected()) {
        out.note = "MetaTrader is not connected; showing the bars that are cached.";
        return out;
    }
    const std::int64_t want = std::clamp<std::int64_t>((now_s - from_s) / *length + 10, 1, 50000);
    auto synced = market::sync_bars_from_metatrader(link, db, symbol, timeframe, {}, static_cast<std::uint64_t>(want),
                                                    [now_ms] { return now_ms; });
    CORVANE_TRY_ASSIGN(out.bars, read());
    if (!synced) {
        out.note = fmt::format("Bars could not be downloaded ({}); showing what is cached.", synced.error().message);
    } else if (!covers(out.bars)) {
        out.note = synced->note ? *synced->note
                                : fmt::format("MetaTrader has no {} bars this far back for {}; the history is partial.",
                                              timeframe, symbol);
    }
    return out;
}

Result<backtest::TradePicture> build_trade_picture(const market::MetaTraderLink& link, records::SharedDb& db,
                                                   const performance::TradeRow& trade, std::optional<double> first_stop,
                                                   std::int64_t now_ms) {
    backtest::TradePicture p;
    p.timeframe = picture_timeframe(trade.open_ms, trade.close_ms);
    const std::int64_t length = length_of(p.timeframe);
    p.open_t = trade.open_ms / 1000;
    p.close_t = trade.close_ms / 1000;
    const Window w = picture_window(p.open_t, p.close_t, length);
    CORVANE_TRY(fetched, fetch_picture_bars(link, db, trade.symbol, p.timeframe, w.from_s, w.to_s, now_ms));
    if (fetched->bars.empty())
        return fail(fetched->note ? *fetched->note
                                  : fmt::format("no {} bars for {} around this trade", p.timeframe, trade.symbol));
    p.ticket = trade.ticket;
    p.symbol = trade.symbol;
    p.side = trade.side;
    p.digits = static_cast<std::uint32_t>(market::series_digits(db, trade.symbol, p.timeframe));
    p.open_price = trade.open_price;
    p.close_price = trade.close_price;
    if (first_stop && *first_stop > 0) p.sl = *first_stop;
    else if (trade.sl > 0) p.sl = trade.sl;
    if (trade.tp > 0) p.tp = trade.tp;
    p.bars = std::move(fetched->bars);
    p.excursion = picture_excursion(p.bars, length, journal::is_buy_side(trade.side), p.open_t, p.close_t,
                                    trade.open_price, p.sl);
    p.note = std::move(fetched->note);
    return p;
}

}  // namespace corvane::trade_picture

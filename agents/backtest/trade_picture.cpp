#include "agents/backtest/trade_picture.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "agents/market/bars.hpp"
#include "agents/market/store.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"

namespace corvane::backtest {

namespace {

constexpr std::string_view kCutOff = "The trade lasted longer than the chart can show; the end is cut off.";

std::optional<std::int64_t> trade_time(std::string_view t) { return market::parse_mt_time(text::trim(t)); }

}  // namespace

std::optional<Excursion> trade_excursion(std::span<const PictureBar> bars, bool buy, std::int64_t open_t,
                                         std::int64_t close_t, double open_price, double stop) {
    std::optional<Excursion> out;
    for (const auto& b : bars) {
        if (b.t < open_t || b.t > close_t) continue;
        if (!out) {
            out.emplace();
            out->mfe_price = out->mae_price = open_price;
            out->mfe_t = out->mae_t = b.t;
        }
        if (buy) {
            if (b.h > out->mfe_price) out->mfe_price = b.h, out->mfe_t = b.t;
            if (b.l < out->mae_price) out->mae_price = b.l, out->mae_t = b.t;
        } else {
            if (b.l < out->mfe_price) out->mfe_price = b.l, out->mfe_t = b.t;
            if (b.h > out->mae_price) out->mae_price = b.h, out->mae_t = b.t;
        }
    }
    if (!out) return out;
    const double d = buy ? 1.0 : -1.0;
    const double risk = (open_price - stop) * d;
    if (stop > 0 && risk > 0) {
        out->mfe_r = std::round((out->mfe_price - open_price) * d / risk * 100) / 100;
        out->mae_r = std::round((out->mae_price - open_price) * d / risk * 100) / 100;
    }
    return out;
}

std::string write_trade_picture_json(const TradePicture& p) {
    JsonWriter w;
    w.begin_object()
        .field("ticket", static_cast<long long>(p.ticket))
        .field("symbol", p.symbol)
        .field("side", p.side)
        .field("timeframe", p.timeframe)
        .field("digits", p.digits)
        .key("bars")
        .begin_array();
    for (const auto& b : p.bars)
        w.begin_object()
            .field("t", static_cast<long long>(b.t))
            .field("o", b.o)
            .field("h", b.h)
            .field("l", b.l)
            .field("c", b.c)
            .end_object();
    w.end_array()
        .field("open_t", static_cast<long long>(p.open_t))
        .field("close_t", static_cast<long long>(p.close_t))
        .field("open_price", p.open_price)
        .field("close_price", p.close_price)
        .field("sl", p.sl)
        .field("tp", p.tp)
        .key("excursion");
    if (p.excursion) {
        const auto& e = *p.excursion;
        w.begin_object()
            .field("mfe_price", e.mfe_price)
            .field("mae_price", e.mae_price)
            .field("mfe_t", static_cast<long long>(e.mfe_t))
            .field("mae_t", static_cast<long long>(e.mae_t))
            .field("mfe_r", e.mfe_r)
            .field("mae_r", e.mae_r)
            .end_object();
    } else {
        w.null();
    }
    w.field("note", p.note).end_object();
    return w.take();
}

Result<TradePicture> backtest_trade_picture(records::SharedDb& db, std::string_view symbol, std::string_view timeframe,
                                            const backtest_model::Trade& trade) {
    TradePicture p;
    p.symbol = text::to_upper_ascii(text::trim(symbol));
    p.timeframe = text::to_upper_ascii(text::trim(timeframe));
    const auto bar = market::timeframe_seconds(p.timeframe);
    if (!bar) return fail(fmt::format("unknown timeframe {}", p.timeframe));
    const auto entry = trade_time(trade.entry_time);
    if (!entry) return fail("the trade has no entry time");
    const auto exit = trade_time(trade.exit_time);
    p.open_t = *entry;
    p.close_t = exit ? std::max(*exit, *entry) : *entry;
    const std::int64_t from = p.open_t - 20 * *bar;
    const std::int64_t to = std::min(p.open_t + 380 * *bar, p.close_t + 20 * *bar);
    CORVANE_TRY(bars, market::load_bars_range(db, p.symbol, p.timeframe, from, to));
    for (const auto& b : *bars) {
        const auto t = market::parse_mt_time(b.time);
        if (!t || *t < from || *t > to) continue;
        p.bars.push_back({*t, b.open, b.high, b.low, b.close});
    }
    p.digits = static_cast<std::uint32_t>(std::max(market::series_digits(db, p.symbol, p.timeframe), 0));
    const bool buy = trade.side == "long";
    p.side = buy ? "BUY" : "SELL";
    p.open_price = trade.entry;
    p.close_price = trade.exit;
    if (trade.stop > 0) p.sl = trade.stop;
    if (trade.target > 0) p.tp = trade.target;
    p.excursion = trade_excursion(p.bars, buy, p.open_t, p.close_t, p.open_price, trade.stop);
    if (!p.bars.empty() && p.bars.back().t < p.close_t) p.note = std::string(kCutOff);
    return p;
}

}  // namespace corvane::backtest

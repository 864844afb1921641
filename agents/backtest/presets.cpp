#include "agents/backtest/presets.hpp"

#include "agents/indicators/catalogue.hpp"
#include "core/json/json_writer.hpp"
#include "core/settings/sections.hpp"

namespace corvane::backtest {

namespace {

using backtest_model::FilterRule;
using backtest_model::Params;
using backtest_model::SignalRule;
using backtest_model::StrategyConfig;

SignalRule sig(std::string id, Params params = {}, std::string timeframe = "") {
    SignalRule r;
    r.id = std::move(id);
    r.params = std::move(params);
    r.timeframe = std::move(timeframe);
    return r;
}

FilterRule adx(std::string op) {
    FilterRule f;
    f.id = "adx";
    f.line = "adx";
    f.op = std::move(op);
    f.value = 20;
    return f;
}

StrategyPreset preset(std::string id, std::string name, std::string config_name, std::string desc) {
    StrategyPreset p{std::move(id), std::move(name), std::move(desc), backtest_model::strategy_config_default()};
    p.config.name = std::move(config_name);
    return p;
}

}  // namespace

std::vector<StrategyPreset> builtin_strategy_presets() {
    std::vector<StrategyPreset> out;

    auto desk = preset("desk", "Desk confluence (what the agents use)", "Desk confluence",
                       "The technical score the agents see (D1 \u00d73, H4 \u00d72, H1 \u00d71: trend, MACD, structure, "
                       "RSI stretch, ADX). Long when it is bullish, short when bearish; stop 1.5 ATR, target 1.5R, like "
                       "the lead's default rules. Tests the technical half of the desk; fundamentals and news are not "
                       "included.");
    desk.config.signals = {sig("desk_score")};
    desk.config.threshold = 0.3;
    out.push_back(std::move(desk));

    auto trend = preset("trend_pullback", "Trend + momentum agreement", "Trend + momentum",
                        "EMA trend, MACD and DMI must all agree, with ADX above 20 (a trending market). Stop 2 ATR, "
                        "trailing 2.5 ATR, no fixed target.");
    trend.config.signals = {sig("ema"), sig("macd"), sig("dmi")};
    trend.config.combine = "all";
    trend.config.filters = {adx(">")};
    trend.config.exits.sl_atr = 2;
    trend.config.exits.tp_r = 0;
    trend.config.exits.trail_atr = 2.5;
    out.push_back(std::move(trend));

    auto st = preset("supertrend", "SuperTrend flip", "SuperTrend",
                     "Follow SuperTrend(10, 3): enter on a flip, exit on the opposite flip. Stop 2 ATR, no target.");
    st.config.signals = {sig("supertrend")};
    st.config.exits.sl_atr = 2;
    st.config.exits.tp_r = 0;
    out.push_back(std::move(st));

    auto don = preset("donchian", "Donchian breakout (turtle)", "Donchian breakout",
                      "Buy a close above the 20-bar high, sell below the 20-bar low; stop 2 ATR, trailing 3 ATR.");
    don.config.signals = {sig("donchian", Params{{"period", 20}})};
    don.config.exits.sl_atr = 2;
    don.config.exits.tp_r = 0;
    don.config.exits.trail_atr = 3;
    out.push_back(std::move(don));

    auto rsi = preset("rsi_pullback", "RSI(2) pullback in a trend", "RSI(2) pullback",
                      "Brannet-style: buy deep short-term dips (RSI(2) under 10) only above the 200 EMA on the daily "
                      "chart, and the mirror for shorts. Target 1R, stop 1.5 ATR, out after 10 bars.");
    rsi.config.signals = {sig("rsi", Params{{"period", 2}, {"oversold", 10}, {"overbought", 90}}),
                          sig("ema", Params{{"period", 200}}, "D1")};
    rsi.config.combine = "all";
    rsi.config.exits.tp_r = 1;
    rsi.config.exits.max_bars = 10;
    rsi.config.exits.exit_on_opposite = false;
    out.push_back(std::move(rsi));

    auto bb = preset("bb_range", "Bollinger fade in a range", "Bollinger fade",
                     "Fade closes outside the Bollinger Bands, only when ADX is below 20 (no trend). Target 1R, stop 1 "
                     "ATR.");
    bb.config.signals = {sig("bollinger")};
    bb.config.filters = {adx("<")};
    bb.config.exits.sl_atr = 1;
    bb.config.exits.tp_r = 1;
    bb.config.exits.max_bars = 24;
    bb.config.exits.exit_on_opposite = false;
    out.push_back(std::move(bb));

    auto ichi = preset("ichimoku", "Ichimoku trend", "Ichimoku",
                       "Trade with the Ichimoku cloud (price outside the cloud, Tenkan/Kijun agree) confirmed by the H4 "
                       "cloud. Stop 2 ATR, target 2R.");
    ichi.config.signals = {sig("ichimoku"), sig("ichimoku", {}, "H4")};
    ichi.config.combine = "all";
    ichi.config.exits.sl_atr = 2;
    ichi.config.exits.tp_r = 2;
    out.push_back(std::move(ichi));

    auto smc = preset("smc", "Smart money: structure + gaps", "SMC structure + FVG",
                      "Trade retests of fair value gaps and order blocks in the direction of market structure (BOS). "
                      "Stop 1.5 ATR, target 2R.");
    smc.config.signals = {sig("bos"), sig("fvg"), sig("order_blocks")};
    smc.config.threshold = 0.6;
    smc.config.exits.tp_r = 2;
    smc.config.exits.exit_on_opposite = false;
    out.push_back(std::move(smc));

    auto panel = preset("panel", "Indicator panel consensus", "Panel consensus",
                        "The average vote of the agents' indicator panel (Tools \u2192 Indicators) on this timeframe; "
                        "trade when it is clearly one-sided.");
    for (const auto& id : settings::default_agent_indicator_set()) {
        if (!indicators::find_indicator(id)) continue;
        if (indicators::vote_kind_of(id) == records::SignalVoteKind::Context) continue;
        panel.config.signals.push_back(sig(id));
    }
    panel.config.threshold = 0.35;
    out.push_back(std::move(panel));

    auto ewmac = preset(
        "trend_ewmac", "Slow trend following (EWMAC 16/64 + 32/128 + 64/256, D1)", "Slow trend (EWMAC)",
        "The one strategy family that research found both evidenced and feasible on retail MT4: EWMAC trend "
        "forecasts at three slow speeds (16/64, 32/128, 64/256), averaged, on daily bars. Long from a forecast of +5, "
        "short from \u22125; stop 3 ATR, no target: the trade runs until the forecast flips. Expect a win rate under "
        "50% with a few large winners, drawdowns that last years and a single-pair Sharpe of 0.2-0.5 before costs, so "
        "run it across every symbol. Why it works: central banks, hedgers and slow diffusion of information delay "
        "price adjustment; the fast speeds decayed first and cost the most.");
    ewmac.config.timeframe = "D1";
    ewmac.config.signals = {sig("ewmac", Params{{"fast", 16}, {"slow", 64}}),
                            sig("ewmac", Params{{"fast", 32}, {"slow", 128}}),
                            sig("ewmac", Params{{"fast", 64}, {"slow", 256}})};
    ewmac.config.exits.sl_atr = 3;
    ewmac.config.exits.tp_r = 0;
    ewmac.config.risk_pct = 0.5;
    out.push_back(std::move(ewmac));

    auto mom = preset(
        "trend_12m", "12-month trend sign (QEV, D1)", "12-month trend",
        "Time-series momentum: long when the close is above where it was 252 bars ago, short when below, re-read "
        "every day; stop 3 ATR, out when the sign flips. Positive for all nine currency forwards from 1985 to 2009 "
        "and in every decade since 1880, before costs. The slowest and cheapest trend rule, with the longest "
        "drawdowns.");
    mom.config.timeframe = "D1";
    mom.config.signals = {sig("mom12", Params{{"lookback", 252}})};
    mom.config.exits.sl_atr = 3;
    mom.config.exits.tp_r = 0;
    mom.config.risk_pct = 0.5;
    out.push_back(std::move(mom));
    return out;
}

std::string strategy_presets_json(const std::vector<StrategyPreset>& presets) {
    std::string out = "[";
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const auto& p = presets[i];
        if (i) out += ',';
        out += "{\"id\":";
        append_json_string(out, p.id);
        out += ",\"name\":";
        append_json_string(out, p.name);
        out += ",\"desc\":";
        append_json_string(out, p.desc);
        out += ",\"config\":";
        out += backtest_model::serialize_strategy_config(p.config);
        out += '}';
    }
    out += ']';
    return out;
}

}  // namespace corvane::backtest

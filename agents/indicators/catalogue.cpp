#include "agents/indicators/catalogue.hpp"

#include "agents/indicators/computes.hpp"

namespace corvane::indicators {
namespace {

// Group order, then listing order within each group.
const std::vector<IndicatorDef>& table() {
    static const std::vector<IndicatorDef> defs = {
    {"ewmac", "EWMAC trend forecast",
     "Carver's slow trend forecast: (fast EMA − slow EMA) ÷ price volatility, scaled to a typical ±10 and capped at ±20. 16/64 is the researched default; 32/128 and 64/256 are slower. Faster speeds decayed and cost most.",
     {{"fast", "Fast EMA", 16, 8, 128}, {"slow", "Slow EMA", 64, 16, 512}, {"vol", "Volatility lookback", 25, 5, 200}},
     {"forecast"},
     IndicatorGroup::Trend, IndicatorStyle::Trend, false, &ind_ewmac},
    {"mom12", "12-month trend sign",
     "Time-series momentum (Moskowitz, Ooi & Pedersen): long when the close is above where it was 252 bars ago, short when below. Positive in every decade since 1880 across markets, gross of costs.",
     {{"lookback", "Lookback (bars)", 252, 20, 400}},
     {"sign"},
     IndicatorGroup::Trend, IndicatorStyle::Trend, false, &ind_mom12},
    {"sma", "SMA",
     "Simple moving average: the plain average of the last N closes. Bullish when price is above a rising SMA.",
     {{"period", "Period", 50, 2, 400}},
     {"sma"},
     IndicatorGroup::Trend, IndicatorStyle::Trend, false, &ind_sma},
    {"ema", "EMA",
     "Exponential moving average: weights recent closes more, so it turns faster than the SMA. Bullish when price is above a rising EMA.",
     {{"period", "Period", 50, 2, 400}},
     {"ema"},
     IndicatorGroup::Trend, IndicatorStyle::Trend, false, &ind_ema},
    {"wma", "WMA",
     "Weighted moving average: linearly more weight on recent closes.",
     {{"period", "Period", 50, 2, 400}},
     {"wma"},
     IndicatorGroup::Trend, IndicatorStyle::Trend, false, &ind_wma},
    {"hma", "Hull MA",
     "Hull moving average: very smooth and fast, built from weighted averages. Good for spotting turns early.",
     {{"period", "Period", 21, 4, 400}},
     {"hma"},
     IndicatorGroup::Trend, IndicatorStyle::Trend, false, &ind_hma},
    {"kama", "Kaufman AMA",
     "Kaufman's adaptive moving average: speeds up in clean trends and slows down in choppy markets.",
     {{"period", "Efficiency period", 10, 2, 100}, {"fast", "Fast", 2, 1, 20}, {"slow", "Slow", 30, 5, 100}},
     {"kama"},
     IndicatorGroup::Trend, IndicatorStyle::Trend, false, &ind_kama},
    {"vma", "Variable MA (VIDYA)",
     "Chande's variable index dynamic average: an EMA whose speed follows momentum strength (CMO).",
     {{"period", "Period", 20, 2, 200}, {"cmo", "CMO period", 9, 2, 50}},
     {"vma"},
     IndicatorGroup::Trend, IndicatorStyle::Trend, false, &ind_vma},
    {"macd", "MACD",
     "Moving average convergence divergence: the gap between a fast and slow EMA and its signal line. Histogram above zero and rising = bullish momentum.",
     {{"fast", "Fast EMA", 12, 2, 100}, {"slow", "Slow EMA", 26, 3, 200}, {"signal", "Signal", 9, 2, 50}},
     {"macd", "signal", "hist"},
     IndicatorGroup::Trend, IndicatorStyle::Trend, false, &ind_macd},
    {"adx", "ADX",
     "Average directional index: trend strength, not direction. Above 25 = trending, below 20 = ranging. Use it as a filter.",
     {{"period", "Period", 14, 2, 100}},
     {"adx", "+di", "-di"},
     IndicatorGroup::Trend, IndicatorStyle::Context, false, &ind_adx},
    {"dmi", "DMI (+DI/−DI)",
     "Directional movement: +DI above −DI = buyers in control. Full weight when ADX confirms a trend.",
     {{"period", "Period", 14, 2, 100}, {"min_adx", "ADX for full weight", 20, 5, 50}},
     {"+di", "-di", "adx"},
     IndicatorGroup::Trend, IndicatorStyle::Trend, false, &ind_dmi},
    {"aroon", "Aroon",
     "How recently the highest high and lowest low happened. Aroon Up high and Down low = fresh highs, an uptrend.",
     {{"period", "Period", 25, 5, 200}},
     {"up", "down"},
     IndicatorGroup::Trend, IndicatorStyle::Trend, false, &ind_aroon},
    {"aroon_osc", "Aroon Oscillator",
     "Aroon Up minus Aroon Down (−100..+100).",
     {{"period", "Period", 25, 5, 200}},
     {"osc"},
     IndicatorGroup::Trend, IndicatorStyle::Trend, false, &ind_aroon_osc},
    {"psar", "Parabolic SAR",
     "Stop-and-reverse dots that trail the trend and accelerate with it. Price above the SAR = uptrend.",
     {{"step", "Step", 0.02, 0.005, 0.1}, {"max", "Maximum", 0.2, 0.05, 0.5}},
     {"sar"},
     IndicatorGroup::Trend, IndicatorStyle::Trend, false, &ind_psar},
    {"ichimoku", "Ichimoku Cloud",
     "Price above the cloud with Tenkan above Kijun = bullish; below = bearish; inside the cloud = no trend.",
     {{"tenkan", "Tenkan", 9, 2, 60}, {"kijun", "Kijun", 26, 5, 120}, {"senkou", "Senkou B", 52, 10, 240}},
     {"tenkan", "kijun", "cloud_top", "cloud_bottom"},
     IndicatorGroup::Trend, IndicatorStyle::Trend, false, &ind_ichimoku},
    {"supertrend", "SuperTrend",
     "An ATR band that flips sides when price closes through it. The line doubles as a trailing stop.",
     {{"period", "ATR period", 10, 2, 100}, {"mult", "ATR multiple", 3, 0.5, 10}},
     {"stop", "direction"},
     IndicatorGroup::Trend, IndicatorStyle::Trend, false, &ind_supertrend},
    {"vortex", "Vortex",
     "VI+ above VI− = upward trend movement dominates.",
     {{"period", "Period", 14, 2, 100}},
     {"vi+", "vi-"},
     IndicatorGroup::Trend, IndicatorStyle::Trend, false, &ind_vortex},
    {"zigzag", "Zig Zag",
     "Connects swings bigger than a % move. Only confirmed swings are used (no repainting), so it lags by design.",
     {{"deviation", "Deviation %", 0.5, 0.05, 20}},
     {"last_pivot", "leg"},
     IndicatorGroup::Trend, IndicatorStyle::Trend, false, &ind_zigzag},
    {"rsi", "RSI",
     "Relative strength index (0-100). Below 30 = oversold (bullish vote), above 70 = overbought (bearish vote).",
     {{"period", "Period", 14, 2, 100}, {"oversold", "Oversold", 30, 5, 50}, {"overbought", "Overbought", 70, 50, 95}},
     {"rsi"},
     IndicatorGroup::Momentum, IndicatorStyle::Reversion, false, &ind_rsi},
    {"stoch", "Stochastic",
     "Where the close sits in the recent high-low range. Below 20 and turning up = bullish; above 80 and turning down = bearish.",
     {{"period", "Period", 14, 2, 100}, {"k", "%K smoothing", 3, 1, 20}, {"d", "%D", 3, 1, 20}},
     {"k", "d"},
     IndicatorGroup::Momentum, IndicatorStyle::Reversion, false, &ind_stoch},
    {"stochrsi", "Stochastic RSI",
     "The stochastic applied to RSI: a faster, more sensitive overbought/oversold gauge.",
     {{"rsi", "RSI period", 14, 2, 100}, {"period", "Stoch period", 14, 2, 100}, {"k", "%K", 3, 1, 20}, {"d", "%D", 3, 1, 20}},
     {"k", "d"},
     IndicatorGroup::Momentum, IndicatorStyle::Reversion, false, &ind_stochrsi},
    {"roc", "Rate of Change",
     "Percent change over N bars. Positive and rising = bullish momentum.",
     {{"period", "Period", 12, 1, 200}},
     {"roc"},
     IndicatorGroup::Momentum, IndicatorStyle::Trend, false, &ind_roc},
    {"momentum", "Momentum",
     "Price change over N bars (in price units).",
     {{"period", "Period", 10, 1, 200}},
     {"momentum"},
     IndicatorGroup::Momentum, IndicatorStyle::Trend, false, &ind_momentum},
    {"willr", "Williams %R",
     "Like the stochastic, on a −100..0 scale. Below −80 = oversold, above −20 = overbought.",
     {{"period", "Period", 14, 2, 100}},
     {"%r"},
     IndicatorGroup::Momentum, IndicatorStyle::Reversion, false, &ind_willr},
    {"cci", "CCI",
     "Commodity channel index: distance of the typical price from its average. Below −100 = stretched down, above +100 = stretched up.",
     {{"period", "Period", 20, 2, 200}},
     {"cci"},
     IndicatorGroup::Momentum, IndicatorStyle::Reversion, false, &ind_cci},
    {"tsi", "True Strength Index",
     "Double-smoothed momentum. Above its signal and zero = bullish.",
     {{"long", "Long", 25, 2, 100}, {"short", "Short", 13, 2, 50}, {"signal", "Signal", 7, 2, 30}},
     {"tsi", "signal"},
     IndicatorGroup::Momentum, IndicatorStyle::Trend, false, &ind_tsi},
    {"rvi", "Relative Vigor Index",
     "Closes near the high in rising markets: RVI above its signal = bullish vigor.",
     {{"period", "Period", 10, 2, 100}},
     {"rvi", "signal"},
     IndicatorGroup::Momentum, IndicatorStyle::Trend, false, &ind_rvi},
    {"cmo", "Chande Momentum",
     "Chande momentum oscillator (−100..+100). Below −50 = oversold, above +50 = overbought.",
     {{"period", "Period", 9, 2, 100}},
     {"cmo"},
     IndicatorGroup::Momentum, IndicatorStyle::Reversion, false, &ind_cmo},
    {"fisher", "Fisher Transform",
     "Turns prices into a near-normal distribution so turning points stand out. Crossing up from below −1.5 = bullish turn.",
     {{"period", "Period", 10, 2, 100}},
     {"fisher", "trigger"},
     IndicatorGroup::Momentum, IndicatorStyle::Reversion, false, &ind_fisher},
    {"ultimate", "Ultimate Oscillator",
     "Buying pressure over three timeframes combined. Below 30 = oversold, above 70 = overbought.",
     {{"short", "Short", 7, 2, 50}, {"mid", "Medium", 14, 3, 100}, {"long", "Long", 28, 5, 200}},
     {"uo"},
     IndicatorGroup::Momentum, IndicatorStyle::Reversion, false, &ind_ultimate},
    {"connors_rsi", "Connors RSI",
     "Short RSI + up/down streak RSI + rank of today's move. Below 10 = deeply oversold, above 90 = overbought. Built for short-term pullbacks.",
     {{"rsi", "RSI", 3, 2, 20}, {"streak", "Streak RSI", 2, 2, 10}, {"rank", "Rank period", 100, 20, 300}},
     {"crsi"},
     IndicatorGroup::Momentum, IndicatorStyle::Reversion, false, &ind_connors_rsi},
    {"bollinger", "Bollinger Bands",
     "A moving average ± 2 standard deviations. A close outside the bands is stretched: below the lower band = bullish vote, above the upper = bearish.",
     {{"period", "Period", 20, 2, 200}, {"mult", "Std devs", 2, 0.5, 5}},
     {"mid", "upper", "lower", "%b"},
     IndicatorGroup::Volatility, IndicatorStyle::Reversion, false, &ind_bollinger},
    {"bb_width", "Bollinger Band Width",
     "Band width as % of price, and its rank in the lookback. A rank near 0 is a squeeze: quiet markets that often precede a breakout.",
     {{"period", "Period", 20, 2, 200}, {"mult", "Std devs", 2, 0.5, 5}, {"lookback", "Rank lookback", 120, 20, 500}},
     {"width%", "rank"},
     IndicatorGroup::Volatility, IndicatorStyle::Context, false, &ind_bb_width},
    {"keltner", "Keltner Channels",
     "An EMA ± a multiple of ATR. A close outside the channel signals a strong move in that direction.",
     {{"period", "EMA period", 20, 2, 200}, {"atr", "ATR period", 10, 2, 100}, {"mult", "ATR multiple", 2, 0.5, 5}},
     {"mid", "upper", "lower"},
     IndicatorGroup::Volatility, IndicatorStyle::Trend, false, &ind_keltner},
    {"atr", "ATR",
     "Average true range: the typical bar size. Used for stop distances; its rank shows whether volatility is high or low for this market.",
     {{"period", "Period", 14, 2, 100}, {"lookback", "Rank lookback", 120, 20, 500}},
     {"atr", "atr%", "rank"},
     IndicatorGroup::Volatility, IndicatorStyle::Context, false, &ind_atr},
    {"donchian", "Donchian Channels",
     "Highest high and lowest low of the last N bars. A close beyond them is a breakout (the classic turtle entry); the vote follows the last breakout.",
     {{"period", "Period", 20, 2, 200}},
     {"upper", "lower", "mid"},
     IndicatorGroup::Volatility, IndicatorStyle::Trend, false, &ind_donchian},
    {"stdev", "Standard Deviation",
     "Dispersion of closes around their average, in price and as % of price.",
     {{"period", "Period", 20, 2, 200}},
     {"stdev", "stdev%"},
     IndicatorGroup::Volatility, IndicatorStyle::Context, false, &ind_stdev},
    {"chaikin_vol", "Chaikin Volatility",
     "% change of the average high-low range: rising = volatility expanding.",
     {{"period", "EMA period", 10, 2, 100}, {"change", "Change over", 10, 1, 100}},
     {"chaikin_vol%"},
     IndicatorGroup::Volatility, IndicatorStyle::Context, false, &ind_chaikin_vol},
    {"hv", "Historical Volatility",
     "Annualized standard deviation of returns (realized volatility), and its rank.",
     {{"period", "Period", 20, 5, 200}, {"lookback", "Rank lookback", 120, 20, 500}},
     {"hv%", "rank"},
     IndicatorGroup::Volatility, IndicatorStyle::Context, false, &ind_hv},
    {"vol_stop", "Volatility Stop",
     "A trailing stop a multiple of ATR from the best close. When price closes through it, the trend flips.",
     {{"period", "ATR period", 20, 2, 100}, {"mult", "ATR multiple", 2, 0.5, 6}},
     {"stop", "direction"},
     IndicatorGroup::Volatility, IndicatorStyle::Trend, false, &ind_vol_stop},
    {"obv", "On Balance Volume",
     "Running total of volume on up bars minus down bars. OBV above its average = accumulation.",
     {{"signal", "Signal EMA", 20, 2, 200}},
     {"obv", "signal"},
     IndicatorGroup::Volume, IndicatorStyle::Trend, true, &ind_obv},
    {"ad", "Accumulation/Distribution",
     "Volume weighted by where each bar closes in its range. Rising = buyers absorbing supply.",
     {{"signal", "Signal EMA", 20, 2, 200}},
     {"ad", "signal"},
     IndicatorGroup::Volume, IndicatorStyle::Trend, true, &ind_ad},
    {"cmf", "Chaikin Money Flow",
     "Accumulation/distribution over N bars, −1..+1. Above 0 = buying pressure.",
     {{"period", "Period", 20, 2, 200}},
     {"cmf"},
     IndicatorGroup::Volume, IndicatorStyle::Trend, true, &ind_cmf},
    {"mfi", "Money Flow Index",
     "A volume-weighted RSI. Below 20 = oversold, above 80 = overbought.",
     {{"period", "Period", 14, 2, 100}},
     {"mfi"},
     IndicatorGroup::Volume, IndicatorStyle::Reversion, true, &ind_mfi},
    {"vol_osc", "Volume Oscillator",
     "Fast vs slow volume average, in %. Positive = activity picking up (moves are more likely to follow through).",
     {{"fast", "Fast", 5, 2, 50}, {"slow", "Slow", 20, 5, 200}},
     {"osc%"},
     IndicatorGroup::Volume, IndicatorStyle::Context, true, &ind_vol_osc},
    {"pvi", "Positive Volume Index",
     "Tracks price only on bars with rising volume (the crowd). Above its average = bullish.",
     {{"signal", "Signal EMA", 100, 10, 300}},
     {"pvi", "signal"},
     IndicatorGroup::Volume, IndicatorStyle::Trend, true, &ind_pvi},
    {"nvi", "Negative Volume Index",
     "Tracks price only on quiet, falling-volume bars (often 'smart money'). Above its average = bullish.",
     {{"signal", "Signal EMA", 100, 10, 300}},
     {"nvi", "signal"},
     IndicatorGroup::Volume, IndicatorStyle::Trend, true, &ind_nvi},
    {"emv", "Ease of Movement",
     "How easily price moves per unit of volume. Above zero = rising with little effort.",
     {{"period", "Period", 14, 2, 100}},
     {"emv"},
     IndicatorGroup::Volume, IndicatorStyle::Trend, true, &ind_emv},
    {"force", "Force Index",
     "Price change × volume, smoothed. Above zero = buyers have the force.",
     {{"period", "Period", 13, 1, 100}},
     {"force"},
     IndicatorGroup::Volume, IndicatorStyle::Trend, true, &ind_force},
    {"klinger", "Klinger Oscillator",
     "Long-term money flow from volume and price direction. Above its signal = bullish.",
     {{"fast", "Fast", 34, 5, 100}, {"slow", "Slow", 55, 10, 200}, {"signal", "Signal", 13, 2, 50}},
     {"kvo", "signal"},
     IndicatorGroup::Volume, IndicatorStyle::Trend, true, &ind_klinger},
    {"vwap", "VWAP",
     "Volume-weighted average price for the day (resets each session). Price above VWAP = buyers in control today.",
     {},
     {"vwap"},
     IndicatorGroup::Volume, IndicatorStyle::Trend, true, &ind_vwap},
    {"vwma", "VWMA",
     "Volume-weighted moving average: closes on busy bars count more.",
     {{"period", "Period", 20, 2, 200}},
     {"vwma"},
     IndicatorGroup::Volume, IndicatorStyle::Trend, true, &ind_vwma},
    {"volume_profile", "Volume Profile",
     "Volume traded at each price over the lookback: the point of control (busiest price) and the 70% value area. Acceptance above the value area = bullish.",
     {{"lookback", "Lookback bars", 120, 20, 500}, {"bins", "Price bins", 24, 8, 100}, {"value_area", "Value area %", 70, 50, 90}},
     {"poc", "vah", "val"},
     IndicatorGroup::Volume, IndicatorStyle::Trend, true, &ind_volume_profile},
    {"pivots", "Pivot Points",
     "Classic floor pivots from yesterday's high, low and close. Above the pivot = bullish bias for the day; beyond R1/S1 = strong.",
     {},
     {"p", "r1", "s1", "r2", "s2"},
     IndicatorGroup::Levels, IndicatorStyle::Trend, false, &ind_pivots},
    {"camarilla", "Camarilla Pivots",
     "Tighter pivots from yesterday's range. Fade moves into H3/L3; a break of H4/L4 is a breakout.",
     {},
     {"h4", "h3", "l3", "l4"},
     IndicatorGroup::Levels, IndicatorStyle::Reversion, false, &ind_camarilla},
    {"fib_retracement", "Fibonacci Retracement",
     "38.2/50/61.8% levels of the last confirmed swing. A pullback into the 38.2-61.8% zone is a with-trend entry area; beyond 78.6% the swing is failing.",
     {{"swing", "Swing strength (bars each side)", 5, 2, 30}},
     {"swing_high", "swing_low", "38.2%", "50%", "61.8%"},
     IndicatorGroup::Levels, IndicatorStyle::Trend, false, &ind_fib_retracement},
    {"fib_extension", "Fibonacci Extension",
     "127.2% and 161.8% projections of the last swing: common profit targets.",
     {{"swing", "Swing strength (bars each side)", 5, 2, 30}},
     {"127.2%", "161.8%", "leg"},
     IndicatorGroup::Levels, IndicatorStyle::Context, false, &ind_fib_extension},
    {"murrey", "Murrey Math Lines",
     "The recent range split into eighths (simplified Murrey Math). Near 0/8 = support (bullish), near 8/8 = resistance (bearish).",
     {{"period", "Frame bars", 64, 16, 256}},
     {"0/8", "4/8", "8/8", "position"},
     IndicatorGroup::Levels, IndicatorStyle::Reversion, false, &ind_murrey},
    {"pitchfork", "Andrews' Pitchfork",
     "A median line and two parallel tines drawn from the last three confirmed swings. In a rising fork, price between the lower tine and the median = with-trend buy zone.",
     {{"swing", "Swing strength (bars each side)", 5, 2, 30}},
     {"median", "upper", "lower"},
     IndicatorGroup::Levels, IndicatorStyle::Trend, false, &ind_pitchfork},
    {"stc", "Schaff Trend Cycle",
     "MACD run through a double stochastic: a fast 0-100 trend-cycle line. Turning up from below 25 = bullish, turning down from above 75 = bearish.",
     {{"fast", "Fast EMA", 23, 2, 100}, {"slow", "Slow EMA", 50, 5, 200}, {"cycle", "Cycle", 10, 3, 50}},
     {"stc"},
     IndicatorGroup::Cycle, IndicatorStyle::Trend, false, &ind_stc},
    {"dpo", "Detrended Price Oscillator",
     "Price minus a moving average from half a period earlier, which removes the trend and shows the cycle. A low that turns up = bullish.",
     {{"period", "Period", 20, 4, 200}},
     {"dpo"},
     IndicatorGroup::Cycle, IndicatorStyle::Reversion, false, &ind_dpo},
    {"hurst", "Hurst Exponent",
     "Regime: above 0.55 the market has been trending (trend-following works better), below 0.45 mean-reverting (fading works better), around 0.5 random.",
     {{"period", "Window", 128, 32, 512}},
     {"hurst"},
     IndicatorGroup::Cycle, IndicatorStyle::Context, false, &ind_hurst},
    {"linreg", "Linear Regression",
     "Best-fit line through the last N closes. The vote is the slope's direction weighted by how well the line fits (R²).",
     {{"period", "Period", 50, 5, 300}},
     {"value", "slope"},
     IndicatorGroup::Statistics, IndicatorStyle::Trend, false, &ind_linreg},
    {"lr_channel", "Linear Regression Channel",
     "The regression line ± 2 standard deviations of the residuals. Touching the lower edge = stretched down (bullish vote).",
     {{"period", "Period", 100, 10, 300}, {"mult", "Std devs", 2, 0.5, 4}},
     {"mid", "upper", "lower"},
     IndicatorGroup::Statistics, IndicatorStyle::Reversion, false, &ind_lr_channel},
    {"r_squared", "R-Squared",
     "How straight the recent move is (0-1). Above 0.7 = a clean trend, below 0.3 = noise.",
     {{"period", "Period", 50, 5, 300}},
     {"r2"},
     IndicatorGroup::Statistics, IndicatorStyle::Context, false, &ind_r_squared},
    {"zscore", "Z-Score",
     "How many standard deviations price is from its average. Beyond ±2 is statistically stretched; the vote leans against it (mean-reversion score).",
     {{"period", "Period", 20, 5, 300}, {"threshold", "Full vote at |z|", 2, 0.5, 4}},
     {"z"},
     IndicatorGroup::Statistics, IndicatorStyle::Reversion, false, &ind_zscore},
    {"kalman", "Kalman Filter",
     "A noise-filtered price level and its velocity (trend per bar) from a constant-velocity Kalman filter. Positive velocity with price above the level = bullish.",
     {{"responsiveness", "Responsiveness", 0.05, 0.001, 1}},
     {"level", "velocity"},
     IndicatorGroup::Statistics, IndicatorStyle::Trend, false, &ind_kalman},
    {"doji", "Doji",
     "A candle with almost no body: indecision. Matters most after a strong move or at a level.",
     {{"hold", "Signal lasts (bars)", 3, 1, 20}},
     {"signal"},
     IndicatorGroup::PriceAction, IndicatorStyle::Context, false, &ind_doji},
    {"hammer", "Hammer",
     "A long lower wick and small body after a decline: sellers were rejected. Bullish reversal signal.",
     {{"hold", "Signal lasts (bars)", 3, 1, 20}},
     {"signal"},
     IndicatorGroup::PriceAction, IndicatorStyle::Reversion, false, &ind_hammer},
    {"shooting_star", "Shooting Star",
     "A long upper wick and small body after a rise: buyers were rejected. Bearish reversal signal.",
     {{"hold", "Signal lasts (bars)", 3, 1, 20}},
     {"signal"},
     IndicatorGroup::PriceAction, IndicatorStyle::Reversion, false, &ind_shooting_star},
    {"engulfing", "Engulfing",
     "A candle whose body swallows the previous opposite-colored body. Bullish or bearish reversal.",
     {{"hold", "Signal lasts (bars)", 3, 1, 20}},
     {"signal"},
     IndicatorGroup::PriceAction, IndicatorStyle::Reversion, false, &ind_engulfing},
    {"morning_star", "Morning Star",
     "Three candles: a big down candle, a small pause, then a strong up candle closing past the first one's midpoint. Bullish reversal.",
     {{"hold", "Signal lasts (bars)", 3, 1, 20}},
     {"signal"},
     IndicatorGroup::PriceAction, IndicatorStyle::Reversion, false, &ind_morning_star},
    {"evening_star", "Evening Star",
     "The bearish mirror of the morning star.",
     {{"hold", "Signal lasts (bars)", 3, 1, 20}},
     {"signal"},
     IndicatorGroup::PriceAction, IndicatorStyle::Reversion, false, &ind_evening_star},
    {"heikin_ashi", "Heikin Ashi",
     "Averaged candles that smooth out noise. Green candles with no lower wick = strong uptrend.",
     {},
     {"ha_open", "ha_close"},
     IndicatorGroup::PriceAction, IndicatorStyle::Trend, false, &ind_heikin_ashi},
    {"renko", "Renko trend",
     "Direction of Renko bricks sized by ATR: a new brick prints only after a full box move, which filters noise.",
     {{"period", "ATR period", 14, 2, 100}, {"mult", "Box (× ATR)", 1, 0.25, 5}},
     {"brick", "direction"},
     IndicatorGroup::PriceAction, IndicatorStyle::Trend, false, &ind_renko},
    {"bos", "Break of Structure",
     "Market structure from confirmed swings: a close beyond the last swing high (low) breaks structure up (down). The vote follows the current structure.",
     {{"swing", "Swing strength (bars each side)", 3, 1, 20}},
     {"structure", "swing_high", "swing_low"},
     IndicatorGroup::SmartMoney, IndicatorStyle::Trend, false, &ind_bos},
    {"choch", "Change of Character",
     "The first break of structure against the prevailing trend: an early sign of reversal. Votes in the new direction for a few bars.",
     {{"swing", "Swing strength (bars each side)", 3, 1, 20}, {"hold", "Signal lasts (bars)", 10, 1, 50}},
     {"signal"},
     IndicatorGroup::SmartMoney, IndicatorStyle::Trend, false, &ind_choch},
    {"mss", "Market Structure Shift",
     "A change of character made with a displacement candle (a body of at least 1.2 ATR): a stronger reversal signal.",
     {{"swing", "Swing strength (bars each side)", 3, 1, 20}, {"hold", "Signal lasts (bars)", 10, 1, 50}, {"displacement", "Displacement (× ATR)", 1.2, 0.5, 4}},
     {"signal"},
     IndicatorGroup::SmartMoney, IndicatorStyle::Trend, false, &ind_mss},
    {"fvg", "Fair Value Gaps",
     "Three-candle imbalances where price moved so fast it left a gap. Price returning into an unfilled bullish gap = with-trend buy zone (and the mirror for bearish).",
     {{"min_size", "Min size (× ATR)", 0.2, 0, 2}, {"max_age", "Max age (bars)", 100, 5, 500}},
     {"bull_top", "bull_bottom", "bear_top", "bear_bottom"},
     IndicatorGroup::SmartMoney, IndicatorStyle::Trend, false, &ind_fvg},
    {"order_blocks", "Order Blocks",
     "The last opposite candle before a move that broke structure: where large orders likely sat. A retest of a bullish block = buy zone.",
     {{"swing", "Swing strength (bars each side)", 3, 1, 20}, {"max_age", "Max age (bars)", 150, 5, 500}},
     {"bull_top", "bull_bottom", "bear_top", "bear_bottom"},
     IndicatorGroup::SmartMoney, IndicatorStyle::Trend, false, &ind_order_blocks},
    {"liquidity_sweep", "Liquidity Sweep",
     "A wick through a recent swing high/low that closes back inside: stops were run and rejected. A sweep of the lows is bullish.",
     {{"swing", "Swing strength (bars each side)", 3, 1, 20}, {"lookback", "Swings within (bars)", 60, 10, 300}, {"hold", "Signal lasts (bars)", 3, 1, 20}},
     {"signal"},
     IndicatorGroup::SmartMoney, IndicatorStyle::Reversion, false, &ind_liquidity_sweep},
    {"est_delta", "Estimated Cumulative Delta",
     "An ESTIMATE of buying minus selling volume from tick volume and where each bar closes in its range (real delta needs exchange order flow). Rising above its average = buyers more aggressive.",
     {{"signal", "Signal EMA", 20, 2, 200}},
     {"cum_delta", "signal"},
     IndicatorGroup::SmartMoney, IndicatorStyle::Trend, true, &ind_est_delta},
    };
    return defs;
}

}  // namespace

std::string_view group_key(IndicatorGroup g) {
    switch (g) {
        case IndicatorGroup::Trend: return "trend";
        case IndicatorGroup::Momentum: return "momentum";
        case IndicatorGroup::Volatility: return "volatility";
        case IndicatorGroup::Volume: return "volume";
        case IndicatorGroup::Levels: return "levels";
        case IndicatorGroup::Cycle: return "cycle";
        case IndicatorGroup::Statistics: return "statistics";
        case IndicatorGroup::PriceAction: return "price_action";
        case IndicatorGroup::SmartMoney: return "smart_money";
    }
    return "trend";
}

std::string_view group_label(IndicatorGroup g) {
    switch (g) {
        case IndicatorGroup::Trend: return "Trend";
        case IndicatorGroup::Momentum: return "Momentum";
        case IndicatorGroup::Volatility: return "Volatility";
        case IndicatorGroup::Volume: return "Volume";
        case IndicatorGroup::Levels: return "Support & resistance";
        case IndicatorGroup::Cycle: return "Cycle";
        case IndicatorGroup::Statistics: return "Statistical";
        case IndicatorGroup::PriceAction: return "Price action";
        case IndicatorGroup::SmartMoney: return "Smart money";
    }
    return "Trend";
}

std::string_view style_key(IndicatorStyle s) {
    switch (s) {
        case IndicatorStyle::Trend: return "trend";
        case IndicatorStyle::Reversion: return "reversion";
        case IndicatorStyle::Context: return "context";
    }
    return "trend";
}

const std::vector<const IndicatorDef*>& indicator_list() {
    static const std::vector<const IndicatorDef*> list = [] {
        std::vector<const IndicatorDef*> out;
        for (const IndicatorDef& d : table()) out.push_back(&d);
        return out;
    }();
    return list;
}

const IndicatorDef* find_indicator(std::string_view id) {
    for (const IndicatorDef* d : indicator_list())
        if (d->id == id) return d;
    return nullptr;
}

std::optional<records::SignalVoteKind> vote_kind_of(std::string_view id) {
    auto found = records::signal_vote_kinds({std::string(id)});
    if (found.empty()) return std::nullopt;
    return found.front().kind;
}

std::vector<IndicatorInfo> indicator_infos() {
    std::vector<IndicatorInfo> out;
    for (const IndicatorDef* d : indicator_list())
        out.push_back({d->id, d->name, group_label(d->group), d->description, d->params, d->outputs, d->group,
                       d->style, d->needs_volume});
    return out;
}

std::int64_t bar_day(const market::Bar& bar, std::size_t index) {
    if (auto secs = market::parse_mt_time(bar.time)) return market::floor_div(*secs, 86400);
    return static_cast<std::int64_t>(index);
}

IndicatorInput make_input(std::span<const market::Bar> bars, const IndicatorDef& def,
                          std::map<std::string, double, std::less<>> overrides) {
    IndicatorInput in;
    const std::size_t n = bars.size();
    in.open.resize(n);
    in.high.resize(n);
    in.low.resize(n);
    in.close.resize(n);
    in.volume.resize(n);
    in.day.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        in.open[i] = bars[i].open;
        in.high[i] = bars[i].high;
        in.low[i] = bars[i].low;
        in.close[i] = bars[i].close;
        in.volume[i] = bars[i].volume;
        in.day[i] = bar_day(bars[i], i);
    }
    in.bars = bars;
    in.overrides = std::move(overrides);
    in.params = def.params;
    return in;
}

}  // namespace corvane::indicators

#pragma once
// The compute function of every catalogue entry, one per id.
#include "agents/indicators/catalogue.hpp"

namespace corvane::indicators {

#define CORVANE_INDICATORS(X)                                                                             \
    X(ewmac) X(mom12) X(sma) X(ema) X(wma) X(hma) X(kama) X(vma) X(macd) X(adx) X(dmi) X(aroon)             \
    X(aroon_osc) X(psar) X(ichimoku) X(supertrend) X(vortex) X(zigzag) X(rsi) X(stoch) X(stochrsi) X(roc)   \
    X(momentum) X(willr) X(cci) X(tsi) X(rvi) X(cmo) X(fisher) X(ultimate) X(connors_rsi) X(bollinger)      \
    X(bb_width) X(keltner) X(atr) X(donchian) X(stdev) X(chaikin_vol) X(hv) X(vol_stop) X(obv) X(ad) X(cmf) \
    X(mfi) X(vol_osc) X(pvi) X(nvi) X(emv) X(force) X(klinger) X(vwap) X(vwma) X(volume_profile) X(pivots)  \
    X(camarilla) X(fib_retracement) X(fib_extension) X(murrey) X(pitchfork) X(stc) X(dpo) X(hurst)          \
    X(linreg) X(lr_channel) X(r_squared) X(zscore) X(kalman) X(doji) X(hammer) X(shooting_star)             \
    X(engulfing) X(morning_star) X(evening_star) X(heikin_ashi) X(renko) X(bos) X(choch) X(mss) X(fvg)      \
    X(order_blocks) X(liquidity_sweep) X(est_delta)

#define CORVANE_DECLARE_INDICATOR(id) IndicatorOutput ind_##id(const IndicatorInput& in);
CORVANE_INDICATORS(CORVANE_DECLARE_INDICATOR)
#undef CORVANE_DECLARE_INDICATOR

}  // namespace corvane::indicators

#include "agents/records/vote_kinds.hpp"

#include <array>
#include <utility>

namespace corvane::records {
namespace {

using K = SignalVoteKind;

// Every signal id but "desk_score", which is checked first.
constexpr std::array<std::pair<std::string_view, K>, 82> kVoteKinds{{
    {"ewmac", K::State}, {"mom12", K::State}, {"sma", K::State}, {"ema", K::State}, {"wma", K::State},
    {"hma", K::State}, {"kama", K::State}, {"vma", K::State}, {"macd", K::State}, {"dmi", K::State},
    {"aroon", K::State}, {"aroon_osc", K::State}, {"ichimoku", K::State}, {"vortex", K::State},
    {"roc", K::State}, {"momentum", K::State}, {"tsi", K::State}, {"rvi", K::State}, {"fisher", K::State},
    {"obv", K::State}, {"ad", K::State}, {"cmf", K::State}, {"pvi", K::State}, {"nvi", K::State},
    {"emv", K::State}, {"force", K::State}, {"klinger", K::State}, {"vwap", K::State}, {"vwma", K::State},
    {"pivots", K::State}, {"fib_retracement", K::State}, {"pitchfork", K::State}, {"stc", K::State},
    {"linreg", K::State}, {"zscore", K::State}, {"kalman", K::State}, {"heikin_ashi", K::State},
    {"est_delta", K::State},
    {"rsi", K::Zone}, {"stoch", K::Zone}, {"stochrsi", K::Zone}, {"willr", K::Zone}, {"cci", K::Zone},
    {"cmo", K::Zone}, {"ultimate", K::Zone}, {"connors_rsi", K::Zone}, {"bollinger", K::Zone},
    {"keltner", K::Zone}, {"mfi", K::Zone}, {"volume_profile", K::Zone}, {"camarilla", K::Zone},
    {"murrey", K::Zone}, {"dpo", K::Zone}, {"lr_channel", K::Zone}, {"fvg", K::Zone}, {"order_blocks", K::Zone},
    {"psar", K::Latched}, {"supertrend", K::Latched}, {"zigzag", K::Latched}, {"donchian", K::Latched},
    {"vol_stop", K::Latched}, {"renko", K::Latched}, {"bos", K::Latched},
    {"hammer", K::Event}, {"shooting_star", K::Event}, {"engulfing", K::Event}, {"morning_star", K::Event},
    {"evening_star", K::Event}, {"choch", K::Event}, {"mss", K::Event}, {"liquidity_sweep", K::Event},
    {"adx", K::Context}, {"bb_width", K::Context}, {"atr", K::Context}, {"stdev", K::Context},
    {"chaikin_vol", K::Context}, {"hv", K::Context}, {"vol_osc", K::Context}, {"fib_extension", K::Context},
    {"hurst", K::Context}, {"r_squared", K::Context}, {"doji", K::Context},
}};

}  // namespace

std::string_view vote_kind_name(SignalVoteKind kind) {
    switch (kind) {
        case K::State: return "state";
        case K::Zone: return "zone";
        case K::Latched: return "latched";
        case K::Event: return "event";
        case K::Context: return "context";
    }
    return "state";
}

std::string_view vote_kind_description(SignalVoteKind kind) {
    switch (kind) {
        case K::State: return "state: votes every bar from the current condition";
        case K::Zone: return "zone: votes only while in its extreme zone or region, neutral elsewhere";
        case K::Latched: return "latched: keeps the last breakout/flip direction until the opposite one";
        case K::Event: return "event: votes for `hold` bars after the event, then neutral";
        case K::Context: return "context: never votes; use it as a filter";
    }
    return {};
}

std::vector<SignalVote> signal_vote_kinds(const std::vector<std::string>& ids) {
    std::vector<SignalVote> out;
    for (const auto& id : ids) {
        if (id == "desk_score") {
            out.push_back({id, K::State, std::string(vote_kind_description(K::State))});
            continue;
        }
        for (const auto& [name, kind] : kVoteKinds) {
            if (name.size() == id.size() && name == id) {
                out.push_back({id, kind, std::string(vote_kind_description(kind))});
                break;
            }
        }
    }
    return out;
}

}  // namespace corvane::records

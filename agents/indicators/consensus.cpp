#include "agents/indicators/consensus.hpp"

#include <cmath>

#include "core/json/json_writer.hpp"

namespace corvane::indicators {

Consensus indicator_consensus(std::span<const IndicatorReading> panel) {
    Consensus c;
    double sum = 0;
    std::uint32_t n = 0;
    for (const IndicatorReading& r : panel) {
        if (r.style == IndicatorStyle::Context || !r.has_vote) continue;
        ++n;
        sum += r.vote;
        if (r.label == "bullish") ++c.bullish;
        else if (r.label == "bearish") ++c.bearish;
        else ++c.neutral;
    }
    c.score = n ? static_cast<std::int32_t>(std::round(sum / n * 100)) : 0;
    c.label = c.score >= 40    ? "strong bullish"
              : c.score >= 15  ? "bullish"
              : c.score > -15  ? "mixed"
              : c.score > -40  ? "bearish"
                               : "strong bearish";
    return c;
}

std::string consensus_json_text(const Consensus& c) {
    JsonTextWriter w(false, NumberForm::Stored);
    w.begin_object();
    w.key("bullish");
    w.uinteger(c.bullish);
    w.key("bearish");
    w.uinteger(c.bearish);
    w.key("neutral");
    w.uinteger(c.neutral);
    w.key("score");
    w.integer(c.score);
    w.key("label");
    w.string(c.label);
    w.end_object();
    return w.take();
}

}  // namespace corvane::indicators

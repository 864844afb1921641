#include "agents/market/resample.hpp"

#include <cassert>
#include <cmath>

namespace corvane::market {
namespace {

constexpr std::int64_t kWeek = 604800;
constexpr std::int64_t kMondayOffset = 259200;  // 1970-01-01 was a Thursday

double min_ignoring_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b < a ? b : a;
}

}  // namespace

std::int64_t bucket_start(std::int64_t t, std::int64_t period) {
    if (period == kWeek) return floor_div(t + kMondayOffset, kWeek) * kWeek - kMondayOffset;
    return floor_div(t, period) * period;
}

std::vector<Bar> resample_bars(std::span<const Bar> bars, std::int64_t period) {
    assert(period > 0 && "a bar period is positive");
    std::vector<Bar> out;
    if (period <= 0) return out;
    std::int64_t last_bucket = 0;
    for (const Bar& b : bars) {
        auto t = parse_mt_time(b.time);
        if (!t) continue;
        const std::int64_t bucket = bucket_start(*t, period);
        if (!out.empty() && bucket == last_bucket) {
            Bar& m = out.back();
            m.high = max_ignoring_nan(m.high, b.high);
            m.low = min_ignoring_nan(m.low, b.low);
            m.close = b.close;
            m.volume += b.volume;
            continue;
        }
        Bar n = b;
        n.time = format_mt_time(bucket);
        out.push_back(std::move(n));
        last_bucket = bucket;
    }
    return out;
}

}  // namespace corvane::market

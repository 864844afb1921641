#pragma once
// Longer bars built from shorter ones: four H1 bars make an H4 bar, a week of D1 bars a W1 bar.
#include <cstdint>
#include <span>
#include <vector>

#include "agents/market/bars.hpp"

namespace corvane::market {

// The bucket start of a bar at `t` seconds: floor(t / p) * p, and for the week (604800) buckets
// that begin on Monday 00:00; floors go towards minus infinity for times before 1970.
std::int64_t bucket_start(std::int64_t t, std::int64_t period);

// Aggregates bars (ascending time expected) into buckets of `period` seconds. Each bucket bar keeps
// the first open, the highest high and lowest low (a NaN on one side gives way to the other), the
// last close and the summed volume; its time is the bucket start. Only the last output bar takes
// merges, so a bucket that comes back after another starts a new bar. Bars whose time doesn't read
// are skipped. A period of 0 or less gives no bars.
std::vector<Bar> resample_bars(std::span<const Bar> bars, std::int64_t period);

}  // namespace corvane::market

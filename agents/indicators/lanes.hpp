#pragma once
// Several windows of a series computed side by side, one per lane of a vector of two doubles
// (the width every x86-64 processor has). Each lane runs the same operations in the same order as
// a window computed alone, so the values are the same to the bit; the windows share instructions
// and their chains of additions overlap instead of waiting on each other.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace corvane::indicators::lanes {

using D2 = double __attribute__((vector_size(2 * sizeof(double))));
using I2 = std::int64_t __attribute__((vector_size(2 * sizeof(std::int64_t))));

// |v| lane by lane (the sign bit cleared, as std::fabs does).
inline D2 abs2(D2 v) {
    const I2 mask = {0x7fffffffffffffff, 0x7fffffffffffffff};
    return reinterpret_cast<D2>(reinterpret_cast<I2>(v) & mask);
}

inline D2 load2(const double* p) {
    D2 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Whether the window of n values ending at each index is complete and finite.
inline std::vector<unsigned char> full_windows(const std::vector<double>& y, std::size_t n) {
    std::vector<unsigned char> ok(y.size(), 0);
    std::size_t bad = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        if (!std::isfinite(y[i])) ++bad;
        if (i >= n && !std::isfinite(y[i - n])) --bad;
        ok[i] = i + 1 >= n && !bad;
    }
    return ok;
}

// Four consecutive full windows ending at i .. i + 3.
inline bool four_full(const std::vector<unsigned char>& ok, std::size_t i) {
    return i + 4 <= ok.size() && ok[i] && ok[i + 1] && ok[i + 2] && ok[i + 3];
}

}  // namespace corvane::indicators::lanes

#pragma once
// Reading a price file the trader exports from a charting program or a data vendor: the bars of one
// series as comma, semicolon or tab separated lines, with a header row naming the columns or in
// MetaTrader's positional order (date[, time], open, high, low, close[, volume]).
//
// A pure function over the file's text: no copies of lines, one vector of bars.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::app {

struct CsvBar {
    std::int64_t t = 0;  // seconds, the file's clock read as UTC, whole minutes
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    double volume = 0;
};

struct CsvBars {
    std::vector<CsvBar> bars;    // ascending time, one per time (the first line in file order wins)
    std::uint64_t lines = 0;     // data lines (not blank, not the header)
    std::uint64_t skipped = 0;   // data lines that could not be read
    std::uint32_t digits = 0;    // decimals of the closes read, at most 6
};

inline constexpr std::string_view kMonthFirstDates =
    "the dates look month-first (like 01/31/2024); only day-first (31/01/2024) or year-first dates can be read";

// The bars of a price file, or the sentence that says why none could be taken: "the file is empty",
// "no date column in the header", "no Open column" (High, Low, Close), the month-first refusal, or
// "no bars could be read ({} lines skipped). Expected columns: ...".
Result<CsvBars> parse_price_csv(std::string_view content);

}  // namespace corvane::app

#pragma once
// The prices a run was computed on (`PriceSet`) and their one canonical text, the price text: the
// body of every experiment package, and the bytes whose SHA-256 is a run's data fingerprint
// (`data_hash`). The writer must give the same bytes for the same prices in every version, so its
// number forms are fixed here and nowhere else.
//
// Text: "#series {name} {digits}" blocks (the main series first, then the extra series in byte
// order of their names), then "#funds" and "#rates" blocks when they have rows. Bar line
// "t,o,h,l,c,v" with t the bar time in seconds; floats in the shortest form that reads back to the
// same value, never with an exponent ("1", "0.0000001", "-0", "NaN", "inf", "-inf").
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/market/bars.hpp"
#include "core/result/result.hpp"

namespace corvane::backtest {

using market::Bar;

// One positioning row of the fundamental filters (its key as the loader made it).
struct FundsRow {
    std::int64_t t = 0;
    double first = 0;
    double second = 0;
    bool operator==(const FundsRow&) const = default;
};

// One rate row of the fundamental filters.
struct RatesRow {
    std::int64_t t = 0;
    double value = 0;
    bool operator==(const RatesRow&) const = default;
};

struct PriceSet {
    std::vector<Bar> bars;                  // the main series, as loaded (ascending time)
    std::vector<std::string> load_warnings;  // never part of the price text
    std::vector<FundsRow> funds;
    std::vector<RatesRow> rates;
    std::map<std::string, std::vector<Bar>> extra;  // by timeframe text, in byte order of the names
    std::uint32_t digits = 0;
};

// The price text of the prices with the main series under `main_name` (the run's timeframe as its
// configuration writes it). A bar whose time does not read is written with the time 0. Cannot fail.
std::string write_package_prices(const PriceSet& prices, std::string_view main_name);

// The data fingerprint: SHA-256 of the price text as 64 lower-case hexadecimal digits, hashed in
// pieces while the text is written (the text is never held whole).
std::string prices_data_hash(const PriceSet& prices, std::string_view main_name);

// One series of the price text as its owner holds it: the bars and, when already read, each bar's
// time in seconds (`unreadable` there marks a time that did not read, written as 0). Empty
// seconds: the times are read from the bars' texts.
struct SeriesView {
    std::string_view name;
    std::span<const Bar> bars;
    std::span<const std::int64_t> seconds;
    std::int64_t unreadable = 0;
};

// The same fingerprint without copying the prices: the main series first, then the extra series in
// byte order of their names.
std::string prices_data_hash_of(std::span<const SeriesView> series, std::span<const FundsRow> funds,
                                std::span<const RatesRow> rates, std::uint32_t digits);

struct ParsedPrices {
    std::string main_name;
    PriceSet prices;  // load_warnings empty
};

// Reads a price text. Fails "the stored prices can't be read (line {})" (lines counted from 0) or
// "the stored package has no prices"; nothing partial is returned. Rows keep file order (no
// sorting, no removal of repeated times).
Result<ParsedPrices> parse_package_prices(std::string_view text);

// One float of the price text appended to `out` (see the top of this file).
void append_price_number(std::string& out, double value);

}  // namespace corvane::backtest

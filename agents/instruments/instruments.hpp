#pragma once
// Broker symbols as comparable keys, their instrument classes, the plain-English names of
// currencies, metals and coins, and the currencies a symbol moves with.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::instruments {

// The class texts: "Forex", "Metals", "Energies", "Indices", "Stocks", "Bonds", "Commodities",
// "Crypto", "Other".

// Upper-cased, ASCII letters and digits only: "eur/usd.m" -> "EURUSDM".
std::string symbol_key(std::string_view symbol);

// (singular, plural) of a known three-letter upper-case code; absent for anything else.
std::optional<std::pair<std::string_view, std::string_view>> currency_name(std::string_view code);
// "Gold", "Silver", "Platinum", "Palladium" for XAU, XAG, XPT, XPD.
std::optional<std::string_view> metal_name(std::string_view code);
// The coin a name starts with (three-letter codes, or DOGE / LINK).
std::optional<std::string_view> coin_name(std::string_view name);

// `group` is the broker's symbol group or path (may be empty); `base` and `quote` are normally the
// key's characters 1-3 and 4-6.
std::string_view instrument_class(std::string_view name, std::string_view group, std::string_view base,
                                  std::string_view quote);
std::string_view instrument_class_of(std::string_view symbol);

// The major currencies a symbol moves with (0, 1 or 2, base first, no repeats): a fixed table for
// index and commodity names, else the first two three-letter codes; CNH reads as CNY.
std::vector<std::string> symbol_currencies(std::string_view symbol);

}  // namespace corvane::instruments

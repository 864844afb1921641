#include "agents/instruments/instruments.hpp"

#include <algorithm>
#include <array>

#include "core/text/text.hpp"

namespace corvane::instruments {

namespace {

struct CurrencyName {
    std::string_view code, singular, plural;
};

constexpr std::array<CurrencyName, 28> kCurrencies{{
    {"USD", "US dollar", "US dollars"},
    {"EUR", "euro", "euros"},
    {"GBP", "British pound", "British pounds"},
    {"JPY", "Japanese yen", "Japanese yen"},
    {"CHF", "Swiss franc", "Swiss francs"},
    {"CAD", "Canadian dollar", "Canadian dollars"},
    {"AUD", "Australian dollar", "Australian dollars"},
    {"NZD", "New Zealand dollar", "New Zealand dollars"},
    {"SEK", "Swedish krona", "Swedish kronor"},
    {"NOK", "Norwegian krone", "Norwegian kroner"},
    {"DKK", "Danish krone", "Danish kroner"},
    {"PLN", "Polish zloty", "Polish zloty"},
    {"HUF", "Hungarian forint", "Hungarian forint"},
    {"CZK", "Czech koruna", "Czech korunas"},
    {"TRY", "Turkish lira", "Turkish lira"},
    {"ZAR", "South African rand", "South African rand"},
    {"MXN", "Mexican peso", "Mexican pesos"},
    {"SGD", "Singapore dollar", "Singapore dollars"},
    {"HKD", "Hong Kong dollar", "Hong Kong dollars"},
    {"CNH", "Chinese yuan (offshore)", "Chinese yuan (offshore)"},
    {"CNY", "Chinese yuan", "Chinese yuan"},
    {"INR", "Indian rupee", "Indian rupees"},
    {"THB", "Thai baht", "Thai baht"},
    {"ILS", "Israeli shekel", "Israeli shekels"},
    {"RUB", "Russian rouble", "Russian roubles"},
    {"KRW", "South Korean won", "South Korean won"},
    {"BRL", "Brazilian real", "Brazilian reais"},
    {"RON", "Romanian leu", "Romanian lei"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kMetals{{
    {"XAU", "Gold"}, {"XAG", "Silver"}, {"XPT", "Platinum"}, {"XPD", "Palladium"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kCoins{{
    {"BTC", "Bitcoin"}, {"ETH", "Ether"},     {"LTC", "Litecoin"}, {"XRP", "XRP"},
    {"BCH", "Bitcoin Cash"}, {"ADA", "Cardano"}, {"SOL", "Solana"}, {"DOGE", "Dogecoin"},
    {"DOT", "Polkadot"}, {"BNB", "BNB"},     {"XLM", "Stellar"}, {"LINK", "Chainlink"},
}};

constexpr std::array<std::string_view, 22> kIndexPrefixes{
    "US30", "US500", "US100", "USTEC", "NAS100", "SPX",   "DJ30",  "WS30",   "GER30", "GER40", "DE30",
    "DE40", "DAX",   "UK100", "FTSE",  "JP225",  "JPN225", "AUS200", "FRA40", "HK50",  "EU50",  "ESTX50",
};

constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kSymbolCurrency{{
    {"US30", "USD"},  {"US500", "USD"}, {"SPX", "USD"},   {"NAS100", "USD"}, {"USTEC", "USD"},
    {"USOIL", "USD"}, {"WTI", "USD"},   {"GER40", "EUR"}, {"DE40", "EUR"},   {"DAX", "EUR"},
    {"UK100", "GBP"}, {"FTSE", "GBP"},  {"UKOIL", "GBP"}, {"JP225", "JPY"},  {"NIKKEI", "JPY"},
}};

constexpr std::array<std::string_view, 9> kMajors{"USD", "EUR", "GBP", "JPY", "CHF", "CAD", "AUD", "NZD", "CNY"};

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

bool contains_any(std::string_view hay, std::initializer_list<std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(), [&](std::string_view n) { return contains(hay, n); });
}

}  // namespace

std::string symbol_key(std::string_view symbol) {
    std::string out;
    out.reserve(symbol.size());
    for (char c : symbol) {
        if ((c >= 'a' && c <= 'z')) out.push_back(static_cast<char>(c - 'a' + 'A'));
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out.push_back(c);
    }
    return out;
}

std::optional<std::pair<std::string_view, std::string_view>> currency_name(std::string_view code) {
    for (const auto& c : kCurrencies)
        if (c.code == code) return std::pair{c.singular, c.plural};
    return std::nullopt;
}

std::optional<std::string_view> metal_name(std::string_view code) {
    for (const auto& [k, v] : kMetals)
        if (k == code) return v;
    return std::nullopt;
}

std::optional<std::string_view> coin_name(std::string_view name) {
    if (name.size() < 3) return std::nullopt;
    for (const auto& [k, v] : kCoins) {
        if (k.size() == 3 && name.substr(0, 3) == k) return v;
        if (k.size() == 4 && name.size() >= 4 && name.substr(0, 4) == k) return v;
    }
    return std::nullopt;
}

std::string_view instrument_class(std::string_view name, std::string_view group, std::string_view base,
                                  std::string_view quote) {
    const std::string g = text::to_lower_ascii(group);
    const std::string n = text::to_upper_ascii(name);
    if (contains_any(g, {"crypto", "coin"})) return "Crypto";
    if (contains_any(g, {"metal", "gold"})) return "Metals";
    if (contains_any(g, {"silver", "bullion"})) return "Metals";
    if (contains_any(g, {"energ", "oil"})) return "Energies";
    if (contains(g, "gas")) return "Energies";
    if (contains_any(g, {"indic", "index", "indexes"})) return "Indices";
    if (contains(g, "stock")) return "Stocks";
    if (contains_any(g, {"share", "equit"})) return "Stocks";
    if (contains_any(g, {"bond", "treasur"})) return "Bonds";
    if (contains_any(g, {"commod", "agri", "soft"})) return "Commodities";
    if (metal_name(base) || (n.size() >= 3 && metal_name(std::string_view(n).substr(0, 3)))) return "Metals";
    if (coin_name(n)) return "Crypto";
    if (contains_any(n, {"OIL", "WTI", "BRENT"})) return "Energies";
    if (contains_any(n, {"NGAS", "NATGAS"})) return "Energies";
    for (auto p : kIndexPrefixes)
        if (std::string_view(n).starts_with(p)) return "Indices";
    if (contains_any(g, {"forex", "fx", "currenc", "major", "minor", "exotic"})) return "Forex";
    if (base != quote && currency_name(base) && currency_name(quote) && std::string_view(n).starts_with(base))
        return "Forex";
    return "Other";
}

std::string_view instrument_class_of(std::string_view symbol) {
    const std::string key = symbol_key(symbol);
    std::string_view k(key);
    std::string_view base = k.size() >= 3 ? k.substr(0, 3) : std::string_view{};
    std::string_view quote = k.size() >= 6 ? k.substr(3, 3) : std::string_view{};
    return instrument_class(k, "", base, quote);
}

std::vector<std::string> symbol_currencies(std::string_view symbol) {
    const std::string key = symbol_key(symbol);
    std::string_view k(key);
    for (const auto& [prefix, ccy] : kSymbolCurrency)
        if (k.starts_with(prefix)) return {std::string(ccy)};
    std::vector<std::string> out;
    if (k.size() < 3) return out;
    std::vector<std::string_view> candidates{k.substr(0, 3)};
    if (k.size() >= 6) candidates.push_back(k.substr(3, 3));
    for (std::string_view c : candidates) {
        if (c == "CNH") c = "CNY";
        if (std::find(kMajors.begin(), kMajors.end(), c) == kMajors.end()) continue;
        if (std::find(out.begin(), out.end(), c) != out.end()) continue;
        out.emplace_back(c);
    }
    return out;
}

}  // namespace corvane::instruments

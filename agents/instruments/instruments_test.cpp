#include "agents/instruments/instruments.hpp"

#include <gtest/gtest.h>

namespace corvane::instruments {
namespace {

TEST(Instruments, ClassOfSymbol) {
    const std::pair<const char*, const char*> cases[] = {
        {"EURUSD", "Forex"},   {"eurusd.m", "Forex"},  {"XAUUSD", "Metals"},  {"XAGEUR", "Metals"},
        {"GER40.cash", "Indices"}, {"USOIL", "Energies"}, {"UKOIL", "Energies"}, {"XNGUSD", "Other"},
        {"NATGAS", "Energies"}, {"BTCUSD", "Crypto"}, {"DOGEUSD", "Crypto"}, {"AAPL", "Other"},
        {"USDUSD", "Other"},   {"EURXYZ", "Other"},   {"", "Other"},
    };
    for (auto [symbol, cls] : cases) EXPECT_EQ(instrument_class_of(symbol), cls) << symbol;
}

TEST(Instruments, GroupDecidesFirst) {
    EXPECT_EQ(instrument_class("EURUSD", "Forex\\Majors", "EUR", "USD"), "Forex");
    EXPECT_EQ(instrument_class("XAUUSD", "Spot Metals", "XAU", "USD"), "Metals");
    EXPECT_EQ(instrument_class("US30", "Indices", "US3", ""), "Indices");
    EXPECT_EQ(instrument_class("SOYBEAN", "Agriculture", "SOY", "BEA"), "Commodities");
    EXPECT_EQ(instrument_class("TSLA", "Stocks US", "TSL", ""), "Stocks");
    EXPECT_EQ(instrument_class("EURUSD", "Crypto CFDs", "EUR", "USD"), "Crypto");
}

TEST(Instruments, NamesAndKeys) {
    EXPECT_EQ(symbol_key("eur/usd.m"), "EURUSDM");
    EXPECT_FALSE(currency_name("usd"));
    ASSERT_TRUE(currency_name("USD"));
    EXPECT_EQ(currency_name("USD")->second, "US dollars");
    EXPECT_EQ(currency_name("BRL")->second, "Brazilian reais");
    EXPECT_FALSE(coin_name("DOG"));
    EXPECT_EQ(coin_name("DOGE"), "Dogecoin");
    EXPECT_EQ(coin_name("DOTUSD"), "Polkadot");
    EXPECT_EQ(metal_name("XPD"), "Palladium");
    EXPECT_FALSE(metal_name("XAUUSD"));
}

TEST(Instruments, SymbolCurrencies) {
    using V = std::vector<std::string>;
    const std::pair<const char*, V> cases[] = {
        {"EURUSD", {"EUR", "USD"}}, {"eurusd.m", {"EUR", "USD"}}, {"USDCNH", {"USD", "CNY"}},
        {"EURGBP", {"EUR", "GBP"}}, {"XAUUSD", {"USD"}},          {"BTCUSD", {"USD"}},
        {"USDTRY", {"USD"}},        {"US30.cash", {"USD"}},       {"GER40", {"EUR"}},
        {"DE40", {"EUR"}},          {"UKOIL", {"GBP"}},           {"NIKKEI225", {"JPY"}},
        {"SPX500", {"USD"}},        {"EURUS", {"EUR"}},           {"GBP", {"GBP"}},
        {"AAPL", {}},               {"X", {}},                    {"USDUSD", {"USD"}},
    };
    for (const auto& [symbol, want] : cases) EXPECT_EQ(symbol_currencies(symbol), want) << symbol;
}

}  // namespace
}  // namespace corvane::instruments

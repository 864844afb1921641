#include "agents/instruments/exposure.hpp"

#include <fmt/format.h>

#include "agents/instruments/instruments.hpp"
#include "core/text/text.hpp"

namespace corvane::instruments {

std::vector<Leg> symbol_legs(std::string_view symbol, std::string_view side) {
    const int s = text::iequals_ascii(side, "buy") ? 1 : -1;
    const std::string key = symbol_key(symbol);
    const std::string_view k(key);
    const std::string_view cls =
        k.size() >= 3 && (k.starts_with("XTI") || k.starts_with("XBR") || k.starts_with("XNG")) ? "Energies"
                                                                                                : instrument_class_of(k);
    auto quote_or_usd = [&](bool needs_x) -> std::string {
        if ((!needs_x || k.starts_with("X")) && k.size() >= 6 && currency_name(k.substr(3, 3)))
            return std::string(k.substr(3, 3));
        return "USD";
    };
    if (cls == "Metals" && k.size() >= 3) return {{std::string(k.substr(0, 3)), s}, {quote_or_usd(false), -s}};
    if (cls == "Forex") {
        if (k.size() >= 6 && k.substr(0, 3) != k.substr(3, 3))
            return {{std::string(k.substr(0, 3)), s}, {std::string(k.substr(3, 3)), -s}};
        return {};
    }
    if (cls == "Energies") {
        const bool gas = k.find("GAS") != std::string_view::npos || k.starts_with("XNG");
        return {{gas ? "GAS" : "OIL", s}, {quote_or_usd(true), -s}};
    }
    return {};
}

std::string ordinal(std::uint64_t n) {
    const auto last2 = n % 100;
    const char* suffix = "th";
    if (last2 < 11 || last2 > 13) {
        switch (n % 10) {
            case 1: suffix = "st"; break;
            case 2: suffix = "nd"; break;
            case 3: suffix = "rd"; break;
            default: break;
        }
    }
    return fmt::format("{}{}", n, suffix);
}

std::optional<std::string> currency_cap_refusal(std::string_view symbol, std::string_view side,
                                                const std::vector<OpenPosition>& positions, std::uint32_t cap) {
    if (cap == 0) return std::nullopt;
    for (const auto& leg : symbol_legs(symbol, side)) {
        std::vector<std::string> same_way;
        for (const auto& p : positions) {
            for (const auto& other : symbol_legs(p.symbol, p.side)) {
                if (other == leg) {
                    same_way.push_back(
                        fmt::format("{} {}", text::iequals_ascii(p.side, "buy") ? "long" : "short", p.symbol));
                    break;
                }
            }
        }
        if (same_way.size() >= cap)
            return fmt::format(
                "not opened: it would be the {} position {} {}: {} already; the trend desk keeps it to {} leaning the "
                "same way on one currency",
                ordinal(same_way.size() + 1), leg.sign > 0 ? "long" : "short", leg.currency,
                text::strings_join(same_way, ", "), cap);
    }
    return std::nullopt;
}

}  // namespace corvane::instruments

#include "agents/backtest/typical_spread.hpp"

#include <cmath>

#include <fmt/format.h>

#include "agents/exec_quality/spread_samples.hpp"
#include "agents/instruments/instruments.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"

namespace corvane::backtest {

namespace {

constexpr std::string_view kDigits = "SELECT digits FROM bar_series WHERE symbol = ?1 ORDER BY updated_at DESC LIMIT 1";
constexpr std::string_view kMajors[] = {"EURUSD", "GBPUSD", "USDJPY", "USDCHF", "AUDUSD", "USDCAD", "NZDUSD"};

TypicalSpread flat() {
    return {15, "flat", "no typical spread known for this market: set your broker's"};
}

double r1(double v) { return text::round_dp(v, 1); }

}  // namespace

TypicalSpread class_spread(std::string_view key, std::optional<std::uint32_t> digits) {
    const std::string_view cls = instruments::instrument_class_of(key);
    if (cls == "Forex") {
        bool major = false;
        for (auto m : kMajors) major |= key.size() >= 6 && key.starts_with(m);
        const double pips = major ? 1.5 : 3;
        const double per_pip = digits && (*digits == 2 || *digits == 4) ? 1 : 10;
        return {pips * per_pip, "class",
                fmt::format("a typical retail spread for {} ({} pips)", major ? "a major" : "a cross or minor pair",
                            text::number_text(pips))};
    }
    if (!digits) return flat();
    const double scale = std::pow(10.0, static_cast<double>(*digits));
    if (cls == "Metals") {
        const bool gold = key.starts_with("XAU"), silver = key.starts_with("XAG");
        const double price = gold ? 0.3 : silver ? 0.03 : 0.5;
        return {r1(price * scale), "class",
                fmt::format("a typical retail spread for {} ({} in price)", gold ? "gold" : silver ? "silver" : "a metal",
                            text::number_text(price))};
    }
    if (cls == "Indices") return {r1(2 * scale), "class", "a typical retail spread for an index CFD (2 index points)"};
    if (cls == "Energies") return {r1(0.04 * scale), "class", "a typical retail spread for oil (0.04 in price)"};
    return flat();
}

TypicalSpread typical_spread(records::SharedDb& db, std::string_view symbol, std::int64_t now_ms) {
    const std::string sym = text::to_upper_ascii(text::trim(symbol));
    const auto profile = exec_quality::spread_profile_impl(db, sym, now_ms);
    if (profile.samples >= 20 && std::isfinite(profile.typical) && profile.typical > 0)
        return {r1(profile.typical), "broker", fmt::format("typical of {} quotes your broker gave", profile.samples)};
    std::optional<std::uint32_t> digits;
    {
        auto g = db.lock();
        auto d = g->query_int(kDigits, sym);
        if (d && *d && **d >= 0 && **d <= 4294967295LL) digits = static_cast<std::uint32_t>(**d);
    }
    return class_spread(instruments::symbol_key(sym), digits);
}

std::string typical_spread_json(const TypicalSpread& s) {
    JsonWriter w;
    w.begin_object().field("points", s.points).field("source", s.source).field("basis", s.basis).end_object();
    return w.take();
}

}  // namespace corvane::backtest

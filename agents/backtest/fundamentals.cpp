#include "agents/backtest/fundamentals.hpp"

namespace corvane::backtest {

namespace {

constexpr FundamentalFilterInfo kCatalogue[] = {
    {"funds_with", "Funds with the trade",
     "Large speculators (the CFTC's weekly report) are net positioned the trade's way.", true},
    {"not_crowded", "Not a crowded trade", "The funds are not at a three-year extreme on the trade's own side.", true},
    {"rates_with", "Rates with the trade",
     "The yield spread between the two currencies moved the trade's way over the last 20 days.", true},
    {"no_news", "No release due",
     "No high-impact release for the symbol's currencies within N minutes (live only).", false},
    {"outlook_edge", "Measured edge agrees",
     "On this symbol's own history, the current score band went the trade's way more often than the base rate (live "
     "only).",
     false},
    {"brief_bias", "Morning brief agrees", "Today's brief leans the trade's way on this symbol (live only).", false},
    {"news_tilt", "News tilt agrees", "The last 24 hours of analysed news lean the trade's way (live only).", false},
};

}  // namespace

std::span<const FundamentalFilterInfo> fundamental_filter_catalogue() { return kCatalogue; }

std::vector<std::string_view> live_only_fundamental_labels(std::span<const backtest_model::Fundamental> fundamentals) {
    std::vector<std::string_view> out;
    for (const auto& f : fundamentals)
        for (const auto& c : kCatalogue)
            if (!c.backtested && c.id == f.id) out.push_back(c.label);
    return out;
}

}  // namespace corvane::backtest

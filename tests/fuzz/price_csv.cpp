// Price files the trader imports: the reader of comma, semicolon and tab separated bars. Rules: a
// refusal has a sentence; what is read is a list of bars in strictly rising whole-minute times,
// each with finite prices, an open above zero, a high not below the low and a volume of at least
// zero; the counts add up; a second reading of the same text gives the same bars.
#include <cmath>

#include "app/tools/history_csv.hpp"
#include "tests/fuzz/driver.hpp"

void fuzz_one(std::string_view data) {
    using corvane::fuzz::require;
    auto read = corvane::app::parse_price_csv(data);
    if (!read) {
        require(!read.error().message.empty(), "a refusal has a sentence");
        return;
    }
    const auto& bars = read->bars;
    require(!bars.empty(), "a file that reads has bars");
    require(read->skipped < read->lines, "skipped lines are data lines, and one line was read");
    require(bars.size() <= read->lines - read->skipped, "no more bars than accepted lines");
    require(read->digits <= 6, "inferred digits are at most 6");
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const auto& b = bars[i];
        require(i == 0 || bars[i - 1].t < b.t, "times rise strictly");
        require(b.t % 60 == 0, "times are whole minutes");
        require(std::isfinite(b.open) && std::isfinite(b.high) && std::isfinite(b.low) && std::isfinite(b.close),
                "prices are finite");
        require(b.open > 0 && b.high >= b.low, "open above zero, high not below low");
        require(std::isfinite(b.volume) && b.volume >= 0, "volume finite and not negative");
    }
    auto again = corvane::app::parse_price_csv(data);
    require(again && again->bars.size() == bars.size() && again->skipped == read->skipped, "reading is repeatable");
}

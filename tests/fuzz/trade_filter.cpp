// The trade filter: its JSON forms, its normal form, its checks and its period. Rules: a refusal
// has a sentence; the normal form is a fixed point; a filter in normal form writes back (text and
// value form) and reads again to itself (the older single-value keys are read but never written,
// and the normal form folds them into the lists); the checks and the period end in a verdict for
// any filter and any reference time; a date that reads is a calendar date.
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "agents/trade_filter/filter.hpp"
#include "tests/fuzz/driver.hpp"

void fuzz_one(std::string_view data) {
    using namespace corvane::trade_filter;
    using corvane::fuzz::require;

    if (data.size() <= 64) {
        if (auto date = parse_filter_date(std::string(data), "start")) {
            require(date->month >= 1 && date->month <= 12 && date->day >= 1 && date->day <= 31,
                    "a date that reads is a calendar date");
            (void)day_start_ms(*date);
        }
    }

    auto read = read_trade_filter(data);
    if (!read) {
        require(!read.error().message.empty(), "a refusal has a sentence");
        return;
    }
    TradeFilter normal = normalize_trade_filter(*read);
    std::string text = trade_filter_to_json(normal);
    require(normalize_trade_filter(normal) == normal, "the normal form is a fixed point", text);
    auto again = read_trade_filter(text);
    require(again.has_value(), "the written filter reads again", again ? text : again.error().message);
    require(*again == normal, "the written filter reads to the same filter", text);
    auto by_value = read_trade_filter_value(trade_filter_json_value(normal));
    require(by_value && *by_value == normal, "the value form reads to the same filter", text);
    (void)trade_filter_to_json(*read);
    (void)validate_trade_filter(*read);
    (void)validate_trade_filter(normal);
    for (std::int64_t ref : {std::int64_t{1'765'000'000'000}, std::numeric_limits<std::int64_t>::min(),
                             std::numeric_limits<std::int64_t>::max()})
        (void)resolve_filter_period(normal, ref);
}

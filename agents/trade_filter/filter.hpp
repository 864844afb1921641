#pragma once
// The trade filter: the one description of a selection of closed trades that the journal,
// performance, comparison, execution-quality, trading-day and export features pass around.
//
// This module holds the record, its JSON forms (object and array, text and value paths), the
// normal form every consumer applies first, the validation with its sentences and the resolution
// of the period into a time window. Everything here is a pure function of its arguments.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::trade_filter {

enum class ConditionMode { Any, All };
enum class DateField { Close, Open };

// Journal tags of one kind (setups or mistakes). An empty id list sets no condition.
struct TagCondition {
    std::vector<std::int64_t> ids;
    ConditionMode mode = ConditionMode::Any;
    bool exclude = false;
    bool operator==(const TagCondition&) const = default;
};

// Values of one of the trader's journal categories.
struct CategoryCondition {
    std::int64_t category_id = 0;
    std::vector<std::int64_t> values;
    ConditionMode mode = ConditionMode::Any;
    bool exclude = false;
    bool missing = false;
    bool operator==(const CategoryCondition&) const = default;
};

// Members in declared order: the order of keys in the JSON form and of positions in the array
// form. `symbol` and `origin` are older single-value keys, read but never written; the normal form
// folds them into the lists. `closed_since_ms` has no JSON form.
struct TradeFilter {
    std::string period;
    std::optional<std::string> from;
    std::optional<std::string> to;
    DateField date_field = DateField::Close;
    std::vector<std::string> symbols;
    std::optional<std::string> side;
    std::vector<std::string> origins;
    std::vector<std::string> outcomes;
    TagCondition setups;
    TagCondition mistakes;
    bool include_suggested = false;
    std::vector<std::string> moods;
    std::optional<std::uint8_t> plan_min;
    std::optional<std::uint8_t> plan_max;
    bool plan_none = false;
    std::optional<std::string> journal;
    std::vector<std::int64_t> playbooks;
    std::vector<std::int64_t> versions;
    bool no_playbook = false;
    std::vector<std::string> compliance;
    std::vector<std::string> review;
    std::vector<std::string> sessions;
    std::optional<double> net_min;
    std::optional<double> net_max;
    std::optional<double> r_min;
    std::optional<double> r_max;
    bool r_unknown = false;
    bool approach_not_recorded = false;
    std::vector<std::string> strategies;
    std::vector<std::int64_t> strategy_versions;
    std::vector<std::string> strategy_kinds;
    std::vector<std::string> attribution;
    std::vector<CategoryCondition> categories;
    std::optional<std::string> symbol;
    std::optional<std::string> origin;
    std::optional<std::int64_t> closed_since_ms;

    bool operator==(const TradeFilter&) const = default;
};

// The 33 keys of the written form, in declared order.
extern const std::vector<std::string_view> kTradeFilterKeys;

// ---------------------------------------------------------------------------------------------
// JSON forms

// Reads a filter from JSON text: an object (any key order, missing keys take their defaults,
// undeclared keys skipped, a repeated key refused) or an array of the field values by position.
// Text that is not valid UTF-8 is refused. Errors are the JSON reader's sentences with their
// position. A plain function over a string: the fuzzing harness drives it directly.
Result<TradeFilter> read_trade_filter(std::string_view text);
// The same over a value already parsed (the IPC argument, a stored preset): no positions; a key
// given twice has already been settled by the parse.
Result<TradeFilter> read_trade_filter_value(const Json& value);

// The compact written form: the 33 keys `period` ... `categories`, all present, in declared order;
// absent optionals and non-finite numbers as null.
std::string trade_filter_to_json(const TradeFilter& filter);
// The same object as a JSON value (keys in byte order, as every value holds them).
Json trade_filter_json_value(const TradeFilter& filter);

// ---------------------------------------------------------------------------------------------
// Normal form and validation

// The normal form: folds `symbol`/`origin` into the lists, trims (Unicode white space), upper-cases
// symbols and the side, drops empty and repeated entries, collapses neighbouring equal category
// conditions, blank period to "all". Never fails; applying it twice gives the same result.
TradeFilter normalize_trade_filter(TradeFilter filter);

// The first failed check's sentence (lower case, no full stop), or nothing. Reads only the filter.
std::optional<std::string> validate_trade_filter(const TradeFilter& filter);

// ---------------------------------------------------------------------------------------------
// Period

struct PeriodWindow {
    std::int64_t start_ms = 0;          // inclusive
    std::optional<std::int64_t> end_ms;  // exclusive
    bool operator==(const PeriodWindow&) const = default;
};

// None: no window. The reference time is on the broker's clock (UTC now plus the measured offset).
// Arithmetic saturates at the 64-bit limits.
Result<std::optional<PeriodWindow>> resolve_filter_period(const TradeFilter& filter, std::int64_t ref_ms);

struct FilterDate {
    int year = 1970;
    int month = 1;
    int day = 1;
    auto operator<=>(const FilterDate&) const = default;
};

// A trimmed "YYYY-MM-DD" (exactly four, two and two digits, a real calendar date). Blank or none:
// "choose the {label} date"; anything else: "the {label} date should look like 2026-01-31".
Result<FilterDate> parse_filter_date(const std::optional<std::string>& text, std::string_view label);

// 00:00 of the date as epoch milliseconds.
std::int64_t day_start_ms(const FilterDate& date);

// "{kind}:{id}" with kind rule, playbook, plan or system and an id of 1 to 64 characters.
bool is_strategy_ref(std::string_view text);
bool is_known_origin(std::string_view text);
bool is_known_mood(std::string_view text);
bool is_known_attribution(std::string_view text);

// The variant names of the two enumerations, as written.
std::string_view condition_mode_name(ConditionMode mode);
std::string_view date_field_name(DateField field);

}  // namespace corvane::trade_filter

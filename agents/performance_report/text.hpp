#pragma once
// Text helpers of the performance report, shared with the comparison export: HTML escaping, signed
// numbers, amounts in a unit, UTC dates, the "Accounts:" line, the removal of a number in
// parentheses and the replacement of account labels by private labels.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agents/accounts/accounts.hpp"

namespace corvane::performance_report {

// What an amount is expressed in.
struct ResultUnit {
    enum class Kind { Money, Percent, R };
    Kind kind = Kind::R;
    std::string currency;  // money only

    static ResultUnit money(std::string currency) { return {Kind::Money, std::move(currency)}; }
    static ResultUnit percent() { return {Kind::Percent, {}}; }
    static ResultUnit r() { return {Kind::R, {}}; }
};

// "money", "% of balance" or "R".
std::string_view unit_label(const ResultUnit& unit);

// & < > " ' replaced by their entities.
std::string html_escape(std::string_view text);
void append_escaped(std::string& out, std::string_view text);

// x with exactly n decimals (halves away from zero); "+" before a positive value, U+2212 before a
// negative one, never a signed zero; "NaN" when x is not a number.
std::string format_signed(double x, int decimals);
// The amount text in a unit: "+1.50 USD", "-2.00%" (with U+2212), "+0.25R".
std::string format_amount(const ResultUnit& unit, double x);

// "%-d %b %Y" and "%Y-%m-%d %H:%M" in UTC; "" outside the calendar range.
std::string format_date_utc(std::int64_t ms);
std::string format_date_time_utc(std::int64_t ms);

// Writes <p class="sub">Accounts: …</p> with the scope's detail (show_account) or private label.
void write_accounts_line(std::string& out, const accounts::ReportScope& scope, bool show_account);

// Removes the first " (…)" group when it starts with a digit or "-"; otherwise the text unchanged.
std::string strip_number_parenthetical(std::string_view text);
// Removes every " (…)" group that starts with a digit or "-".
std::string strip_number_parentheticals(std::string_view text);

// With show_account off, each non-legacy account's label is replaced by its private label,
// longest labels first.
std::string redact_account_labels(std::string_view text, const std::vector<accounts::ScopeAccount>& accounts,
                                  bool show_account);

// The number in its shortest decimal form ("2.5", "3").
std::string shortest(double x);
// A number with exactly one decimal ("70.0"), for coordinates.
std::string one_decimal(double x);

}  // namespace corvane::performance_report

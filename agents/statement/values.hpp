#pragma once
// Reading the values of statement cells: numbers with grouping, brackets and minus signs,
// MetaTrader times, column keys and maps, the decimal-mark vote, and the cent rounding and check
// record every reader shares.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/statement/statement.hpp"

namespace corvane::statement {

// Unicode white space trimmed at both ends; plain ASCII edges are handled without decoding.
std::string_view trim_cell(std::string_view text);

// A number as a statement writes it, with `mark` ('.' or ',') as the decimal mark; nothing for an
// empty or unreadable text. Allocates nothing for texts of ordinary length.
std::optional<double> parse_statement_number(std::string_view text, char mark);

// A time written "%Y.%m.%d %H:%M:%S" or "%Y.%m.%d %H:%M" ("-" and "/" read as "."): the written
// wall-clock time counted as UTC, in milliseconds, and whether seconds were given.
struct StatementTime {
    std::int64_t ms = 0;
    bool has_seconds = false;
};
std::optional<StatementTime> parse_statement_time(std::string_view text);

// An optional '+' or '-' and ASCII digits only, within the signed 64-bit range.
std::optional<std::int64_t> parse_whole_i64(std::string_view text);

// Unicode lower / upper case of a text (one scalar value for one).
std::string lower_text(std::string_view text);
std::string upper_text(std::string_view text);
// Whether the text holds a letter: an ASCII letter or an alphabetic character above U+00A9.
bool has_letter(std::string_view text);
// The text lower-cased, keeping only alphabetic and numeric characters: "Position ID" -> "positionid",
// "S / L" -> "sl", "In/Out" -> "inout".
std::string column_key(std::string_view title);

// From column key to column (slot) index. The first column with a key keeps it.
class ColumnMap {
public:
    void add(std::string key, std::size_t index);  // ignored when the key is already present
    void set(std::string key, std::size_t index);  // replaces
    std::optional<std::size_t> find(std::string_view key) const;
    bool has(std::string_view key) const { return find(key).has_value(); }
    // The trimmed text of the key's slot; empty when the key or the slot is missing.
    std::string_view text(std::span<const std::string_view> slots, std::string_view key) const;
    const std::vector<std::pair<std::string, std::size_t>>& entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, std::size_t>> entries_;
};

// The column map of a title row's slots; "positionid" is stored as "position" when asked.
ColumnMap build_column_map(std::span<const std::string_view> slots, bool rename_position_id = true);
// All of time, deal, type, direction, volume, price and profit.
bool has_deals_columns(const ColumnMap& map);
// The number columns whose cells vote for the decimal mark, in sample order.
inline constexpr std::string_view kDecimalSampleColumns[] = {"volume", "price", "commission", "fee",
                                                             "swap",   "profit", "balance", "sl"};

// Counts the votes of sample texts for the decimal mark.
class DecimalVote {
public:
    void add(std::string_view sample);
    std::size_t point_votes() const { return point_; }
    std::size_t comma_votes() const { return comma_; }

private:
    std::size_t point_ = 0;
    std::size_t comma_ = 0;
};

struct DecimalMark {
    char mark = '.';
    bool guessed = false;
};

inline constexpr std::string_view kMixedMarksFile =
    "The numbers in this file use both a decimal point and a decimal comma; choose which one in the preview.";

// The trader's choice ("point", "comma") or the vote of the samples; both marks voted fails with
// `unreadable` and `mixed_message`.
StatementResult<DecimalMark> decide_decimal_mark(std::string_view choice, const DecimalVote& vote,
                                                 std::string_view mixed_message = kMixedMarksFile);
StatementResult<DecimalMark> detect_decimal_mark(std::string_view choice, std::span<const std::string_view> samples);

// "a decimal point" for '.', "a decimal comma" otherwise.
std::string_view mark_words(char mark);

// Money to cents: the value times 100, rounded half away from zero, divided by 100.
double round_cents(double v);
inline constexpr double kAgreeTolerance = 0.010000001;

// A check with stated and computed rounded to cents, tolerance 0.01, ok when the unrounded values
// differ by no more than 0.010000001.
ReconciliationCheck make_check(std::string name, std::string level, std::string note, double stated, double computed);

}  // namespace corvane::statement

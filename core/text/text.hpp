#pragma once
// Small text helpers. Character counts and cuts are by Unicode scalar values and never split a
// UTF-8 sequence; invalid bytes count as one character each.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::text {

// Number of characters (Unicode scalar values).
std::size_t char_count(std::string_view s);

// The first n characters as a new text; the whole text when it is shorter. No ellipsis.
std::string truncate_chars(std::string_view s, std::size_t n);
// The same as a view into s.
std::string_view prefix_chars(std::string_view s, std::size_t n);
// The last n characters.
std::string_view suffix_chars(std::string_view s, std::size_t n);
// The longest prefix of at most max_bytes bytes that ends on a character boundary.
std::string_view truncate_bytes(std::string_view s, std::size_t max_bytes);

// Unicode white space (the White_Space property: tab to carriage return, space, U+0085, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_unicode_space(char32_t c);
std::string_view trim(std::string_view s);        // Unicode white space at both ends
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// Only space, tab, line feed, carriage return, form feed and vertical tab.
std::string_view trim_ascii(std::string_view s);

// Decodes the character at s[i] and advances i. Invalid or cut sequences give U+FFFD and advance
// one byte.
char32_t next_char(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t c);

// Length of the valid UTF-8 sequence at s[i] (i inside s), or 0 when the bytes there are not one.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i);
bool is_valid_utf8(std::string_view s);
// Invalid sequences replaced by U+FFFD.
std::string to_valid_utf8(std::string_view s);

// The texts joined with the separator between neighbours; an empty list gives "".
std::string strings_join(const std::vector<std::string>& parts, std::string_view separator);
std::string strings_join(const std::vector<std::string_view>& parts, std::string_view separator);
// Decimal text with a leading "-" for negative values.
std::string i64_to_string(std::int64_t v);

// ASCII case mapping (other bytes unchanged).
std::string to_lower_ascii(std::string_view s);
std::string to_upper_ascii(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);

// Full Unicode case mapping (root locale, the Unicode default mappings): "stra\u00dfe" upper-cases
// to "STRASSE", "\u00c9T\u00c9" lower-cases to "\u00e9t\u00e9". ASCII letters map as the ASCII
// helpers do; bytes that are not valid UTF-8 are kept as they stand.
std::string to_upper_unicode(std::string_view s);
std::string to_lower_unicode(std::string_view s);

// A number for sentences: shortest round-trip digits, never an exponent, whole values without a
// point (1.0 -> "1", 0.00001 -> "0.00001", 1e21 -> "1000000000000000000000", -0.0 -> "-0");
// NaN -> "NaN", infinities -> "inf" / "-inf".
std::string number_text(double v);
// x rounded to n decimals, halves away from zero: round_dp(12.125, 2) -> 12.13 (as far as the
// binary value allows), round_dp(-2.5, 0) -> -3. Non-finite values are returned unchanged.
double round_dp(double x, int decimals);
// Fixed decimals, "C" locale: number_fixed(1.23456, 2) -> "1.23". Non-finite as number_text.
std::string number_fixed(double v, int decimals);

// Standard Base64 (RFC 4648 alphabet "A-Za-z0-9+/") with "=" padding and no line breaks.
std::string base64_encode(std::string_view bytes);
// Appends the encoding to out (one growing buffer for large payloads).
void base64_append(std::string& out, std::string_view bytes);
// The strict reverse: the padded standard alphabet only, a length that is a multiple of 4, padding
// only at the end, and the unused bits of the last group zero (non-canonical padding refused).
// None for anything else.
std::optional<std::string> base64_decode(std::string_view text);

// Standard decimal floating-point text, the whole text: an optional sign, digits with an optional
// fraction, an optional exponent; "inf", "infinity" and "nan" in any letter case. No blanks, no
// hexadecimal, no locale. Overflow reads as infinity and underflow as zero.
std::optional<double> read_decimal(std::string_view s);

}  // namespace corvane::text

#include "agents/statement/values.hpp"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cwctype>
#include <locale.h>

#include "core/text/text.hpp"

namespace corvane::statement {
namespace {

constexpr std::string_view kMinusSign = "\xE2\x88\x92";  // U+2212

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of a grouping character (other than the grouping mark) at s[i], or 0: space, apostrophe,
// U+00A0, U+2009, U+2019, U+202F.
std::size_t grouping_length(std::string_view s, std::size_t i) {
    char c = s[i];
    if (c == ' ' || c == '\'') return 1;
    if (c == '\xC2') return (i + 1 < s.size() && s[i + 1] == '\xA0') ? 2 : 0;
    if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80') {
        char d = s[i + 2];
        if (d == '\x89' || d == '\x99' || d == '\xAF') return 3;
    }
    return 0;
}

// The Unicode character classes and case maps of the C library's UTF-8 locale (a fixed table that
// does not depend on the process locale).
locale_t utf8_ctype() {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

char32_t to_lower_char(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    locale_t loc = utf8_ctype();
    return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)) : c;
}

char32_t to_upper_char(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    locale_t loc = utf8_ctype();
    return loc ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc)) : c;
}

bool is_alnum_char(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c == 0xFFFD) return false;
    locale_t loc = utf8_ctype();
    return loc && iswalnum_l(static_cast<wint_t>(c), loc);
}

template <class Map>
std::string map_chars(std::string_view s, Map map) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(map(b)));
            ++i;
            continue;
        }
        std::size_t start = i;
        char32_t c = text::next_char(s, i);
        if (c == 0xFFFD && text::utf8_sequence_length(s, start) == 0) {
            out.append(s.substr(start, i - start));  // an invalid byte is kept as it stands
        } else {
            text::append_utf8(out, map(c));
        }
    }
    return out;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

unsigned days_in_month(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return (m == 2 && leap) ? 29 : kDays[m - 1];
}

// Reads 1..max_digits ASCII digits at s[i].
bool read_digits(std::string_view s, std::size_t& i, int min_digits, int max_digits, int& value) {
    int n = 0;
    value = 0;
    while (i < s.size() && n < max_digits && is_digit(s[i])) {
        value = value * 10 + (s[i] - '0');
        ++i;
        ++n;
    }
    return n >= min_digits;
}

bool date_separator(char c) { return c == '.' || c == '-' || c == '/'; }

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

namespace {

// Length of the Unicode white-space character (other than ASCII) that text starts / ends with, or 0.
// The non-ASCII ones are U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
std::size_t unicode_space_length(std::string_view s, std::size_t at) {
    auto b = [&](std::size_t k) { return at + k < s.size() ? static_cast<unsigned char>(s[at + k]) : 0u; };
    switch (b(0)) {
        case 0xC2: return (b(1) == 0x85 || b(1) == 0xA0) ? 2 : 0;
        case 0xE1: return (b(1) == 0x9A && b(2) == 0x80) ? 3 : 0;
        case 0xE2:
            if (b(1) == 0x80) {
                unsigned c = b(2);
                return ((c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF) ? 3 : 0;
            }
            return (b(1) == 0x81 && b(2) == 0x9F) ? 3 : 0;
        case 0xE3: return (b(1) == 0x80 && b(2) == 0x80) ? 3 : 0;
        default: return 0;
    }
}

std::size_t trailing_space_length(std::string_view s) {
    if (s.size() >= 2 && unicode_space_length(s, s.size() - 2) == 2) return 2;
    if (s.size() >= 3 && unicode_space_length(s, s.size() - 3) == 3) return 3;
    return 0;
}

}  // namespace

std::string_view trim_cell(std::string_view text) {
    for (;;) {
        if (text.empty()) return text;
        if (ascii_space(text.front())) {
            text.remove_prefix(1);
        } else if (std::size_t n = static_cast<unsigned char>(text.front()) >= 0x80 ? unicode_space_length(text, 0) : 0) {
            text.remove_prefix(n);
        } else {
            break;
        }
    }
    for (;;) {
        if (ascii_space(text.back())) {
            text.remove_suffix(1);
        } else if (std::size_t n = static_cast<unsigned char>(text.back()) >= 0x80 ? trailing_space_length(text) : 0) {
            text.remove_suffix(n);
        } else {
            break;
        }
        if (text.empty()) return text;
    }
    return text;
}

namespace {

std::string_view trim_start_cell(std::string_view text) {
    for (;;) {
        if (text.empty()) return text;
        if (ascii_space(text.front())) {
            text.remove_prefix(1);
        } else if (std::size_t n = static_cast<unsigned char>(text.front()) >= 0x80 ? unicode_space_length(text, 0) : 0) {
            text.remove_prefix(n);
        } else {
            return text;
        }
    }
}

}  // namespace

std::optional<double> parse_statement_number(std::string_view text, char mark) {
    std::string_view t = trim_cell(text);
    if (t.empty()) return std::nullopt;
    bool negative = false;
    std::string_view unsigned_text;
    bool signed_done = false;
    if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
        negative = true;
        t = trim_cell(t.substr(1, t.size() - 2));
        if (t.empty() || t.front() == '-') return std::nullopt;
    } else if (t.front() == '-') {
        negative = true;
        unsigned_text = trim_start_cell(t.substr(1));
        signed_done = true;
    }
    if (!signed_done) {
        if (t.starts_with(kMinusSign)) {
            if (negative) return std::nullopt;
            negative = true;
            unsigned_text = trim_start_cell(t.substr(kMinusSign.size()));
        } else if (t.front() == '+') {
            unsigned_text = trim_start_cell(t.substr(1));
        } else {
            unsigned_text = t;
        }
    }

    std::string_view int_part = unsigned_text;
    std::string_view fraction;
    bool has_fraction = false;
    if (auto at = unsigned_text.find(mark); at != std::string_view::npos) {
        int_part = unsigned_text.substr(0, at);
        fraction = unsigned_text.substr(at + 1);
        if (fraction.empty()) return std::nullopt;
        for (char c : fraction)
            if (!is_digit(c)) return std::nullopt;
        has_fraction = true;
    }

    const char grouping_mark = mark == '.' ? ',' : '.';
    char buf[512];
    std::string big;  // only for texts longer than the buffer
    std::size_t len = 0;
    auto put = [&](char c) __attribute__((always_inline)) {
        if (big.empty() && len < sizeof buf) [[likely]] {
            buf[len++] = c;
            return;
        }
        if (big.empty()) big.assign(buf, len);
        big.push_back(c);
    };
    if (negative) put('-');
    const std::size_t digits_start = negative ? 1 : 0;

    std::size_t pieces = 1, first_piece = 0, piece = 0;
    bool piece_fault = false;
    for (std::size_t i = 0; i < int_part.size();) {
        char c = int_part[i];
        if (is_digit(c)) {
            // Leading zeros carry nothing; keeping them out bounds the digits of "000…1".
            if (!(c == '0' && (big.empty() ? len : big.size()) == digits_start)) put(c);
            ++piece;
            ++i;
            continue;
        }
        std::size_t g = c == grouping_mark ? 1 : grouping_length(int_part, i);
        if (g == 0) return std::nullopt;
        if (pieces == 1) first_piece = piece;
        else if (piece != 3) piece_fault = true;
        ++pieces;
        piece = 0;
        i += g;
    }
    if (pieces == 1) {
        first_piece = piece;
    } else {
        if (piece != 3) piece_fault = true;
        if (first_piece < 1 || first_piece > 3) piece_fault = true;
    }
    if (piece_fault) return std::nullopt;
    if (int_part.empty() && !has_fraction) return std::nullopt;
    bool integer_zero = (big.empty() ? len : big.size()) == digits_start;
    if (integer_zero) put('0');
    put('.');
    if (has_fraction) {
        for (char c : fraction) put(c);
    } else {
        put('0');
    }
    const char* first = big.empty() ? buf : big.data();
    const char* last = first + (big.empty() ? len : big.size());
    // Exact fast path: up to 15 significant digits and 22 fraction digits divide exactly rounded.
    {
        static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        std::uint64_t mantissa = 0;
        int digits = 0, fraction_digits = 0;
        bool after_point = false, fits = true;
        for (const char* c = first + digits_start; c < last && fits; ++c) {
            if (*c == '.') {
                after_point = true;
                continue;
            }
            if (mantissa || *c != '0') ++digits;
            mantissa = mantissa * 10 + static_cast<unsigned>(*c - '0');
            if (after_point) ++fraction_digits;
            fits = digits <= 15 && fraction_digits <= 22;
        }
        if (fits) {
            double v = static_cast<double>(mantissa) / kPow10[fraction_digits];
            return negative ? -v : v;
        }
    }
    double value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range) {
        if (!integer_zero) return std::nullopt;  // too large
        return negative ? -0.0 : 0.0;            // too small to tell from zero
    }
    if (ec != std::errc() || ptr != last || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<StatementTime> parse_statement_time(std::string_view text) {
    std::string_view s = trim_cell(text);
    std::size_t i = 0;
    int y, mo, d, h, mi, se = 0;
    if (!read_digits(s, i, 4, 4, y)) return std::nullopt;
    if (i >= s.size() || !date_separator(s[i])) return std::nullopt;
    ++i;
    if (!read_digits(s, i, 1, 2, mo)) return std::nullopt;
    if (i >= s.size() || !date_separator(s[i])) return std::nullopt;
    ++i;
    if (!read_digits(s, i, 1, 2, d)) return std::nullopt;
    std::size_t gap = i;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i == gap) return std::nullopt;
    if (!read_digits(s, i, 1, 2, h)) return std::nullopt;
    if (i >= s.size() || s[i] != ':') return std::nullopt;
    ++i;
    if (!read_digits(s, i, 1, 2, mi)) return std::nullopt;
    bool has_seconds = false;
    if (i < s.size()) {
        if (s[i] != ':') return std::nullopt;
        ++i;
        if (!read_digits(s, i, 1, 2, se)) return std::nullopt;
        has_seconds = true;
    }
    if (i != s.size()) return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || static_cast<unsigned>(d) > days_in_month(y, static_cast<unsigned>(mo)))
        return std::nullopt;
    if (h > 23 || mi > 59 || se > 59) return std::nullopt;
    std::int64_t days = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    std::int64_t secs = days * 86400 + h * 3600 + mi * 60 + se;
    return StatementTime{secs * 1000, has_seconds};
}

std::optional<std::int64_t> parse_whole_i64(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    std::uint64_t v = 0;
    const std::uint64_t limit = negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
    for (; i < text.size(); ++i) {
        if (!is_digit(text[i])) return std::nullopt;
        std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
        if (v > (limit - digit) / 10) return std::nullopt;
        v = v * 10 + digit;
    }
    if (negative) return v == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(v);
    return static_cast<std::int64_t>(v);
}

std::string lower_text(std::string_view text) { return map_chars(text, to_lower_char); }
std::string upper_text(std::string_view text) { return map_chars(text, to_upper_char); }

bool has_letter(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') return true;
            ++i;
            continue;
        }
        char32_t c = text::next_char(text, i);
        locale_t loc = utf8_ctype();
        if (c > 0xA9 && c != 0xFFFD && loc && iswalpha_l(static_cast<wint_t>(c), loc)) return true;
    }
    return false;
}

std::string column_key(std::string_view title) {
    std::string out;
    for (std::size_t i = 0; i < title.size();) {
        unsigned char b = static_cast<unsigned char>(title[i]);
        if (b < 0x80) {
            char32_t c = to_lower_char(b);
            if (is_alnum_char(c)) out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        char32_t c = text::next_char(title, i);
        if (is_alnum_char(c)) text::append_utf8(out, to_lower_char(c));
    }
    return out;
}

void ColumnMap::add(std::string key, std::size_t index) {
    if (!has(key)) entries_.emplace_back(std::move(key), index);
}

void ColumnMap::set(std::string key, std::size_t index) {
    for (auto& e : entries_) {
        if (e.first == key) {
            e.second = index;
            return;
        }
    }
    entries_.emplace_back(std::move(key), index);
}

std::optional<std::size_t> ColumnMap::find(std::string_view key) const {
    for (const auto& e : entries_)
        if (e.first == key) return e.second;
    return std::nullopt;
}

std::string_view ColumnMap::text(std::span<const std::string_view> slots, std::string_view key) const {
    auto at = find(key);
    if (!at || *at >= slots.size()) return {};
    return trim_cell(slots[*at]);
}

ColumnMap build_column_map(std::span<const std::string_view> slots, bool rename_position_id) {
    ColumnMap map;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        std::string key = column_key(slots[i]);
        if (key.empty()) continue;
        if (rename_position_id && key == "positionid") key = "position";
        map.add(std::move(key), i);
    }
    return map;
}

bool has_deals_columns(const ColumnMap& map) {
    for (std::string_view key : {"time", "deal", "type", "direction", "volume", "price", "profit"})
        if (!map.has(key)) return false;
    return true;
}

void DecimalVote::add(std::string_view sample) {
    std::string_view t = trim_cell(sample);
    // Leading "(", "+", "-", "−" and trailing ")".
    for (;;) {
        if (!t.empty() && (t.front() == '(' || t.front() == '+' || t.front() == '-')) {
            t.remove_prefix(1);
        } else if (t.starts_with(kMinusSign)) {
            t.remove_prefix(kMinusSign.size());
        } else {
            break;
        }
    }
    while (!t.empty() && t.back() == ')') t.remove_suffix(1);
    // What is left, without grouping characters: digits and marks only.
    std::size_t length = 0, points = 0, commas = 0;
    std::size_t last_mark_at = 0;  // position within the kept characters
    char last_mark = 0;
    for (std::size_t i = 0; i < t.size();) {
        char c = t[i];
        if (is_digit(c)) {
            ++length;
            ++i;
        } else if (c == '.' || c == ',') {
            (c == '.' ? points : commas)++;
            last_mark = c;
            last_mark_at = length;
            ++length;
            ++i;
        } else if (std::size_t g = grouping_length(t, i)) {
            i += g;
        } else {
            return;  // not a number sample
        }
    }
    if (length == 0) return;
    if (points && commas) {
        (last_mark == '.' ? point_ : comma_)++;
        return;
    }
    if (points > 1) {
        ++comma_;
        return;
    }
    if (commas > 1) {
        ++point_;
        return;
    }
    if (points + commas == 0) return;
    std::size_t before = last_mark_at, after = length - last_mark_at - 1;
    if (after == 3 && before >= 1 && before <= 3) {
        // "0.123" still votes: a lone zero is never a thousands group.
        bool lone_zero = false;
        if (before == 1) {
            for (char c : t) {
                if (is_digit(c)) {
                    lone_zero = c == '0';
                    break;
                }
            }
        }
        if (!lone_zero) return;  // ambiguous: 1.234 may be a thousand and more
    }
    (last_mark == '.' ? point_ : comma_)++;
}

StatementResult<DecimalMark> decide_decimal_mark(std::string_view choice, const DecimalVote& vote,
                                                 std::string_view mixed_message) {
    if (choice == "point") return DecimalMark{'.', false};
    if (choice == "comma") return DecimalMark{',', false};
    if (vote.point_votes() && vote.comma_votes())
        return read_error(StatementErrorKind::unreadable, std::string(mixed_message));
    return DecimalMark{vote.comma_votes() ? ',' : '.', true};
}

StatementResult<DecimalMark> detect_decimal_mark(std::string_view choice, std::span<const std::string_view> samples) {
    DecimalVote vote;
    if (choice != "point" && choice != "comma")
        for (auto s : samples) vote.add(s);
    return decide_decimal_mark(choice, vote);
}

std::string_view mark_words(char mark) { return mark == '.' ? "a decimal point" : "a decimal comma"; }

double round_cents(double v) { return std::round(v * 100.0) / 100.0; }

ReconciliationCheck make_check(std::string name, std::string level, std::string note, double stated, double computed) {
    ReconciliationCheck c;
    c.name = std::move(name);
    c.level = std::move(level);
    c.note = std::move(note);
    c.stated = round_cents(stated);
    c.computed = round_cents(computed);
    c.tolerance = 0.01;
    c.ok = std::fabs(stated - computed) <= kAgreeTolerance;
    return c;
}

}  // namespace corvane::statement

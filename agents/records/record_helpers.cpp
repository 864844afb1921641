#include "agents/records/record_helpers.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace corvane::records {
namespace {

// Days since 1970-01-01 to a proleptic Gregorian date (the civil-from-days algorithm, 64-bit).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    if (m <= 2) ++y;
}

constexpr std::int64_t kMinYear = -262144;
constexpr std::int64_t kMaxYear = 262143;
// Days from 0001-01-01 to 1970-01-01.
constexpr std::int64_t kDaysCeToEpoch = 719162;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A decimal floating-point number: an optional sign, then digits with an optional decimal point
// and an optional exponent, or one of the words inf, infinity and nan in any letter case.
bool reads_as_number(std::string_view s) {
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
    if (iequals(s, "inf") || iequals(s, "infinity") || iequals(s, "nan")) return true;
    std::size_t i = 0, digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp;
        if (exp == 0) return false;
    }
    return i == s.size();
}

}  // namespace

std::string format_mt_time(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t sod = seconds % 86400;
    if (sod < 0) {
        sod += 86400;
        --days;
    }
    const std::int64_t ce_days = days + kDaysCeToEpoch;
    if (ce_days < std::numeric_limits<std::int32_t>::min() || ce_days > std::numeric_limits<std::int32_t>::max())
        return {};
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civil_from_days(days, y, m, d);
    if (y < kMinYear || y > kMaxYear) return {};
    if (y < 0 || y > 9999) {
        return fmt::format("{}{:04}.{:02}.{:02} {:02}:{:02}", y < 0 ? '-' : '+', y < 0 ? -y : y, m, d, sod / 3600,
                           (sod % 3600) / 60);
    }
    // The common case by hand: price texts and bar lists format one time per bar.
    char buf[16];
    auto two = [&](int at, unsigned v) {
        buf[at] = static_cast<char>('0' + v / 10);
        buf[at + 1] = static_cast<char>('0' + v % 10);
    };
    const auto year = static_cast<unsigned>(y);
    two(0, year / 100);
    two(2, year % 100);
    buf[4] = '.';
    two(5, m);
    buf[7] = '.';
    two(8, d);
    buf[10] = ' ';
    two(11, static_cast<unsigned>(sod / 3600));
    buf[13] = ':';
    two(14, static_cast<unsigned>((sod % 3600) / 60));
    return std::string(buf, 16);
}

std::vector<const CheckItem*> failed_check_items(const std::vector<CheckItem>& items) {
    std::vector<const CheckItem*> out;
    for (const auto& i : items)
        if (i.state == "no" || i.state == "fail") out.push_back(&i);
    return out;
}

std::string csv_field(std::string_view cell) {
    std::string s(cell);
    if (!s.empty()) {
        const char c = s.front();
        if ((c == '+' || c == '-' || c == '=' || c == '@' || c == '\t' || c == '\r') && !reads_as_number(s))
            s.insert(s.begin(), '\'');
    }
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string csv_note_line(std::string_view label, std::string_view value) {
    return fmt::format("{}\n", csv_field(fmt::format("# {}: {}", label, value)));
}

}  // namespace corvane::records

#include "agents/market/bars.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>

#include "agents/records/record_helpers.hpp"
#include "core/text/text.hpp"
#include "core/time/time.hpp"

namespace corvane::market {
namespace {

// Reads 1..max_digits ASCII digits at s[i].
std::optional<int> read_digits(std::string_view s, std::size_t& i, std::size_t max_digits) {
    std::size_t start = i;
    int v = 0;
    while (i < s.size() && i - start < max_digits && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
    if (i == start) return std::nullopt;
    return v;
}

bool expect(std::string_view s, std::size_t& i, char c) {
    if (i < s.size() && s[i] == c) {
        ++i;
        return true;
    }
    return false;
}

// One of the three forms over the whole text.
std::optional<std::int64_t> read_form(std::string_view s, bool with_time, bool with_seconds) {
    std::size_t i = 0;
    auto y = read_digits(s, i, 4);
    if (!y || !expect(s, i, '.')) return std::nullopt;
    auto mo = read_digits(s, i, 2);
    if (!mo || !expect(s, i, '.')) return std::nullopt;
    auto d = read_digits(s, i, 2);
    if (!d) return std::nullopt;
    int h = 0, mi = 0, se = 0;
    if (with_time) {
        if (!expect(s, i, ' ')) return std::nullopt;
        auto hh = read_digits(s, i, 2);
        if (!hh || !expect(s, i, ':')) return std::nullopt;
        auto mm = read_digits(s, i, 2);
        if (!mm) return std::nullopt;
        h = *hh;
        mi = *mm;
        if (with_seconds) {
            if (!expect(s, i, ':')) return std::nullopt;
            auto ss = read_digits(s, i, 2);
            if (!ss) return std::nullopt;
            se = *ss;
        }
    }
    if (i != s.size()) return std::nullopt;
    if (!is_valid_date(*y, *mo, *d) || h > 23 || mi > 59 || se > 59) return std::nullopt;
    return days_from_civil(*y, *mo, *d) * 86400 + h * 3600 + mi * 60 + se;
}

std::optional<double> finite_decimal(const std::string* text) {
    if (!text) return std::nullopt;
    auto v = text::read_decimal(*text);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

}  // namespace

std::optional<std::int64_t> timeframe_seconds(std::string_view label) {
    if (label.size() < 2 || label.size() > 3) return std::nullopt;
    for (const auto& tf : kTimeframes)
        if (text::iequals_ascii(tf.label, label)) return tf.seconds;
    return std::nullopt;
}

std::optional<std::string_view> canonical_timeframe(std::string_view label) {
    for (const auto& tf : kTimeframes)
        if (text::iequals_ascii(tf.label, label)) return tf.label;
    return std::nullopt;
}

std::optional<std::int64_t> parse_mt_time(std::string_view input) {
    // The stored form itself, read without a copy: bar lists and price texts read one per bar.
    if (input.size() == 16 && input[4] == '.' && input[7] == '.' && input[10] == ' ')
        if (auto v = read_form(input, true, false)) return v;
    std::string s(text::trim(input));
    for (char& c : s) {
        if (c == 'T') c = ' ';
        else if (c == '-') c = '.';
    }
    if (auto v = read_form(s, true, true)) return v;
    if (auto v = read_form(s, true, false)) return v;
    return read_form(s, false, false);
}

std::string format_mt_time(std::int64_t seconds) { return records::format_mt_time(seconds); }

std::optional<Bar> read_bar_row(std::span<const BarRecord> records, std::size_t& cursor, std::uint32_t& decimals) {
    while (cursor < records.size()) {
        const BarRecord& r = records[cursor++];
        if (r.empty()) continue;
        // One pass over the fields (names matched exactly).
        const std::string *time = nullptr, *open = nullptr, *high = nullptr, *low = nullptr, *close = nullptr,
                          *volume = nullptr;
        for (const auto& [name, value] : r) {
            if (name == "CLOSE") close = &value;
            else if (name == "HIGH") high = &value;
            else if (name == "LOW") low = &value;
            else if (name == "OPEN") open = &value;
            else if (name == "TIME") time = &value;
            else if (name == "VOLUME") volume = &value;
        }
        if (close) {
            auto dot = close->find('.');
            if (dot != std::string::npos) {
                auto n = static_cast<std::uint32_t>(close->size() - dot - 1);
                if (n > decimals) decimals = n;
            }
        }
        if (!time) continue;
        // Non-finite prices are unreadable: they could not be stored and would lose the batch.
        auto o = finite_decimal(open);
        if (!o) continue;
        auto h = finite_decimal(high);
        if (!h) continue;
        auto l = finite_decimal(low);
        if (!l) continue;
        auto c = finite_decimal(close);
        if (!c) continue;
        return Bar{*time, *o, *h, *l, *c, finite_decimal(volume).value_or(0.0)};
    }
    return std::nullopt;
}

BarRows parse_bar_rows(std::span<const BarRecord> records) {
    BarRows out;
    out.bars.reserve(records.size());
    std::size_t cursor = 0;
    while (auto bar = read_bar_row(records, cursor, out.digits)) out.bars.push_back(std::move(*bar));
    return out;
}

double max_ignoring_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a < b ? b : a;
}

bool total_less(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

std::optional<double> atr_wilder(std::span<const Bar> bars, std::uint32_t period) {
    if (period == 0 || bars.size() <= period) return std::nullopt;
    double atr = 0;
    for (std::size_t i = 1; i < bars.size(); ++i) {
        const double prev = bars[i - 1].close;
        double tr = max_ignoring_nan(bars[i].high - bars[i].low,
                                     max_ignoring_nan(std::fabs(bars[i].high - prev), std::fabs(bars[i].low - prev)));
        if (i <= period) {
            atr += tr;
            if (i == period) atr /= period;
        } else {
            atr = (atr * (period - 1) + tr) / period;
        }
    }
    return atr;
}

}  // namespace corvane::market

#include "app/tools/history_csv.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "agents/market/bars.hpp"
#include "agents/market/price_fields.hpp"
#include "core/text/text.hpp"

namespace corvane::app {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The next kept line at `pos`: split at "\n", one trailing "\r" dropped, trimmed; blank lines passed.
std::optional<std::string_view> next_line(std::string_view content, std::size_t& pos) {
    while (pos <= content.size()) {
        if (pos == content.size()) {
            ++pos;
            return std::nullopt;
        }
        std::size_t end = content.find('\n', pos);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = text::trim(line);
        if (!line.empty()) return line;
    }
    return std::nullopt;
}

char pick_separator(std::string_view line) {
    std::size_t commas = 0, semicolons = 0, tabs = 0;
    for (char c : line) {
        commas += c == ',';
        semicolons += c == ';';
        tabs += c == '\t';
    }
    const char best = commas > semicolons ? ',' : ';';
    const std::size_t count = commas > semicolons ? commas : semicolons;
    return count > tabs ? best : '\t';
}

// A decimal number with "." as the point, optional sign and exponent; spaces inside are ignored.
std::optional<double> read_value(std::string_view cell, std::string& scratch) {
    if (cell.find(' ') != std::string_view::npos) {
        scratch.clear();
        for (char c : cell)
            if (c != ' ') scratch.push_back(c);
        cell = scratch;
    }
    if (!cell.empty() && cell.front() == '+') {
        cell.remove_prefix(1);
        if (!cell.empty() && (cell.front() == '-' || cell.front() == '+')) return std::nullopt;
    }
    if (cell.empty()) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), v, std::chars_format::general);
    if (ec != std::errc() || end != cell.data() + cell.size()) return std::nullopt;
    return v;
}

std::optional<int> small_number(std::string_view s) {
    if (s.empty() || s.size() > 4) return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (!is_digit(c)) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// An eight-digit YYYYMMDD date of the years 1900 to 2100, as seconds at midnight.
std::optional<std::int64_t> compact_date(std::string_view s) {
    if (s.size() != 8 || !std::all_of(s.begin(), s.end(), is_digit)) return std::nullopt;
    const int y = *small_number(s.substr(0, 4)), m = *small_number(s.substr(4, 2)), d = *small_number(s.substr(6, 2));
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1900 || y > 2100 || m < 1 || m > 12 || d < 1) return std::nullopt;
    if (d > kDays[m - 1] + (m == 2 && leap(y) ? 1 : 0)) return std::nullopt;
    return market::parse_mt_time(fmt::format("{:04}.{:02}.{:02}", y, m, d));
}

enum class TimeRead { Ok, Unreadable, MonthFirst };

TimeRead read_time(std::string_view raw, std::int64_t& t, std::string& scratch) {
    const std::string_view s = text::trim(raw);
    // Epoch seconds or milliseconds.
    {
        std::string_view digits = s;
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
        if (!digits.empty() && std::all_of(digits.begin(), digits.end(), is_digit)) {
            if (digits.size() == s.size()) {
                if (auto day = compact_date(s)) {
                    t = *day;
                    return TimeRead::Ok;
                }
            }
            std::int64_t v = 0;
            const char* first = s.data() + (s.front() == '+' ? 1 : 0);
            auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
            if (ec == std::errc() && end == s.data() + s.size()) {
                if (v > 100'000'000'000) v /= 1000;
                const std::string text = market::format_mt_time(v);
                if (text.empty()) return TimeRead::Unreadable;
                auto parsed = market::parse_mt_time(text);
                if (!parsed) return TimeRead::Unreadable;
                t = *parsed;
                return TimeRead::Ok;
            }
        }
    }
    std::string_view date = s, time;
    bool has_time = false;
    if (auto sp = s.find(' '); sp != std::string_view::npos) {
        date = s.substr(0, sp);
        time = s.substr(sp + 1);
        time = time.substr(0, time.find('.'));
        has_time = true;
    }
    std::string_view pieces[3];
    std::size_t n = 0, start = 0;
    for (std::size_t i = 0; i <= date.size(); ++i) {
        if (i == date.size() || date[i] == '-' || date[i] == '.' || date[i] == '/') {
            if (n < 3) pieces[n] = date.substr(start, i - start);
            ++n;
            start = i + 1;
        }
    }
    std::string_view candidate = s;
    if (n == 3 && (pieces[0].size() == 4 || pieces[2].size() == 4)) {
        const bool year_first = pieces[0].size() == 4;
        if (!year_first) {
            auto first = small_number(pieces[0]), middle = small_number(pieces[1]);
            if (first && middle && *middle > 12 && *first <= 12) return TimeRead::MonthFirst;
        }
        const std::string_view y = year_first ? pieces[0] : pieces[2], d = year_first ? pieces[2] : pieces[0];
        scratch.clear();
        scratch.append(y).push_back('.');
        scratch.append(pieces[1]).push_back('.');
        scratch.append(d);
        if (has_time) scratch.append(" ").append(time);
        candidate = scratch;
    }
    auto parsed = market::parse_mt_time(candidate);
    if (!parsed) return TimeRead::Unreadable;
    // Stored bar times are whole minutes: the seconds are dropped here, so two lines within one
    // minute are one bar (the first line in the file wins) rather than two rows for one stored time.
    t = *parsed - ((*parsed % 60) + 60) % 60;
    return TimeRead::Ok;
}

struct Columns {
    std::size_t date = 0;
    std::optional<std::size_t> time;
    std::size_t open = 0, high = 0, low = 0, close = 0;
    std::optional<std::size_t> volume;
};

Result<Columns> header_columns(std::string_view line, char separator) {
    static constexpr std::string_view kDate[] = {"date", "datetime", "time", "timestamp", "gmttime", "localtime"};
    static constexpr std::string_view kTime[] = {"time"};
    static constexpr std::string_view kTimeExcluded[] = {"date", "stamp", "gmt", "local"};
    static constexpr std::string_view kOpen[] = {"open"};
    static constexpr std::string_view kHigh[] = {"high"};
    static constexpr std::string_view kLow[] = {"low"};
    static constexpr std::string_view kClose[] = {"close"};
    static constexpr std::string_view kCloseExcluded[] = {"adj"};
    static constexpr std::string_view kVolume[] = {"tickvol", "volume", "vol"};
    const auto header = market::split_csv_fields(line, separator);
    Columns c;
    auto date = market::find_csv_column(header, kDate, {});
    if (!date) return fail("no date column in the header");
    c.date = *date;
    if (auto time = market::find_csv_column(header, kTime, kTimeExcluded); time && *time != c.date) c.time = time;
    auto open = market::find_csv_column(header, kOpen, {});
    if (!open) return fail("no Open column");
    auto high = market::find_csv_column(header, kHigh, {});
    if (!high) return fail("no High column");
    auto low = market::find_csv_column(header, kLow, {});
    if (!low) return fail("no Low column");
    auto close = market::find_csv_column(header, kClose, kCloseExcluded);
    if (!close) return fail("no Close column");
    c.open = *open;
    c.high = *high;
    c.low = *low;
    c.close = *close;
    c.volume = market::find_csv_column(header, kVolume, {});
    return c;
}

std::uint32_t decimals_of(std::string_view close_cell) {
    const auto dot = close_cell.find('.');
    if (dot == std::string_view::npos) return 0;
    return static_cast<std::uint32_t>(std::min<std::size_t>(close_cell.size() - dot - 1, 6));
}

}  // namespace

Result<CsvBars> parse_price_csv(std::string_view content) {
    if (content.starts_with(kBom)) content.remove_prefix(kBom.size());
    std::size_t pos = 0;
    auto first = next_line(content, pos);
    if (!first) return fail("the file is empty");
    const char separator = pick_separator(*first);
    std::vector<std::string_view> cells;
    market::split_csv_views(*first, separator, cells);
    const bool positional = !cells.empty() && !cells[0].empty() && is_digit(cells[0].front());
    std::optional<Columns> columns;
    if (!positional) {
        CORVANE_TRY(found, header_columns(*first, separator));
        columns = *found;
        pos = static_cast<std::size_t>(first->data() + first->size() - content.data());
    } else {
        pos = static_cast<std::size_t>(first->data() - content.data());
    }

    CsvBars out;
    std::string when, scratch, value_scratch;
    auto cell = [&](std::size_t i) -> std::optional<std::string_view> {
        if (i < cells.size()) return cells[i];
        return std::nullopt;
    };
    auto value = [&](std::optional<std::string_view> c) -> std::optional<double> {
        return c ? read_value(*c, value_scratch) : std::nullopt;
    };
    while (auto line = next_line(content, pos)) {
        ++out.lines;
        market::split_csv_views(*line, separator, cells);
        std::string_view time_text;
        std::size_t o, h, l, c;
        std::optional<std::size_t> v;
        if (columns) {
            time_text = columns->date < cells.size() ? cells[columns->date] : std::string_view();
            if (columns->time && *columns->time < cells.size()) {
                when.assign(time_text).append(" ").append(cells[*columns->time]);
                time_text = when;
            }
            o = columns->open, h = columns->high, l = columns->low, c = columns->close, v = columns->volume;
        } else if (cells.size() > 1 && cells[1].find(':') != std::string_view::npos) {
            when.assign(cells[0]).append(" ").append(cells[1]);
            time_text = when;
            o = 2, h = 3, l = 4, c = 5, v = 6;
        } else {
            time_text = cells[0];
            o = 1, h = 2, l = 3, c = 4, v = 5;
        }
        std::int64_t t = 0;
        const TimeRead read = read_time(time_text, t, scratch);
        if (read == TimeRead::MonthFirst) return fail(std::string(kMonthFirstDates));
        const auto open = value(cell(o)), high = value(cell(h)), low = value(cell(l)), close = value(cell(c));
        const bool finite = open && high && low && close && std::isfinite(*open) && std::isfinite(*high) &&
                            std::isfinite(*low) && std::isfinite(*close);
        if (read != TimeRead::Ok || !finite || *high < *low || !(*open > 0)) {
            ++out.skipped;
            continue;
        }
        double volume = v ? value(cell(*v)).value_or(0.0) : 0.0;
        if (!std::isfinite(volume) || volume < 0) volume = 0;
        out.digits = std::max(out.digits, decimals_of(cells[c]));
        out.bars.push_back({t, *open, *high, *low, *close, volume});
    }
    if (out.bars.empty())
        return fail(fmt::format("no bars could be read ({} lines skipped). Expected columns: date[, time], open, high, "
                                "low, close[, volume].",
                                out.skipped));
    std::stable_sort(out.bars.begin(), out.bars.end(), [](const CsvBar& a, const CsvBar& b) { return a.t < b.t; });
    out.bars.erase(std::unique(out.bars.begin(), out.bars.end(),
                               [](const CsvBar& a, const CsvBar& b) { return a.t == b.t; }),
                   out.bars.end());
    return out;
}

}  // namespace corvane::app

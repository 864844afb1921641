#include "agents/backtest_model/trust.hpp"

#include <algorithm>

#include <date/date.h>

#include "agents/backtest_model/statistics.hpp"
#include "core/text/text.hpp"

namespace corvane::backtest_model {
namespace {

std::int64_t bar_seconds(std::string_view timeframe) {
    struct Tf {
        std::string_view label;
        std::int64_t seconds;
    };
    static constexpr Tf kTimeframes[] = {{"M1", 60},      {"M5", 300},     {"M15", 900},    {"M30", 1800},
                                         {"H1", 3600},    {"H4", 14400},   {"D1", 86400},   {"W1", 604800}};
    for (const auto& t : kTimeframes)
        if (t.label == timeframe) return t.seconds;
    return 3600;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Monday = 0 ... Sunday = 6.
int weekday_of(std::int64_t seconds) {
    std::int64_t w = (floor_div(seconds, 86400) + 3) % 7;
    return static_cast<int>(w < 0 ? w + 7 : w);
}

std::int64_t day_start(int y, unsigned m, unsigned d) {
    return static_cast<std::int64_t>(date::sys_days(date::year(y) / date::month(m) / date::day(d)).time_since_epoch().count()) *
           86400;
}

}  // namespace

std::string grade_for_confidence(std::uint32_t confidence) {
    if (confidence > 74) return "A";
    if (confidence > 59) return "B";
    if (confidence > 44) return "C";
    return "D";
}

std::string_view grade_sentence(std::string_view grade) {
    if (grade == "A")
        return "Worth taking forward: test it on a demo account for a few months before any real money, and keep the "
               "risk per trade where it was tested.";
    if (grade == "B")
        return "Promising but not proven: run it on a demo account and on other symbols; expect the live edge to be "
               "smaller than the test shows.";
    if (grade == "C")
        return "Weak evidence: treat the result as a hypothesis, not a plan. More history, more symbols, or simpler "
               "rules would help.";
    return "Not trustworthy: the result is as likely to be luck as skill. Do not trade it.";
}

bool windows_adequate(const std::vector<Window>& windows) {
    return windows.size() >= 5 && std::all_of(windows.begin(), windows.end(), [](const Window& w) { return w.trades >= 30; });
}

Gaps find_gaps(const std::vector<std::int64_t>& times, const std::vector<std::string>& labels,
               std::string_view timeframe) {
    const std::int64_t bar = bar_seconds(timeframe);
    struct Found {
        std::int64_t step;
        std::size_t at;  // the bar before the gap
    };
    std::vector<Found> found;
    for (std::size_t i = 1; i < times.size(); ++i) {
        std::int64_t step = times[i] - times[i - 1];
        if (step <= 3 * bar) continue;
        int wd = weekday_of(times[i - 1]);
        if ((wd != 4 && wd != 5) || step > bar + 259200) found.push_back({step, i - 1});
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.step > b.step; });
    Gaps g;
    g.count = found.size();
    for (std::size_t k = 0; k < found.size() && k < 5; ++k)
        g.largest.emplace_back(found[k].at < labels.size() ? labels[found[k].at] : std::string(),
                               text::round_dp(static_cast<double>(found[k].step) / 3600.0, 2));
    return g;
}

std::vector<std::string> stress_covered(std::int64_t first_s, std::int64_t last_s) {
    struct Period {
        std::string_view name;
        std::int64_t from, to;
    };
    static const Period kPeriods[] = {
        {"2008 crisis", day_start(2008, 9, 1), day_start(2009, 3, 31)},
        {"January 2015 SNB", day_start(2015, 1, 15), day_start(2015, 1, 16)},
        {"March 2020", day_start(2020, 2, 20), day_start(2020, 4, 30)},
        {"2022 rate cycle", day_start(2022, 1, 1), day_start(2022, 12, 31)},
    };
    std::vector<std::string> out;
    for (const auto& p : kPeriods)
        if (p.to >= first_s && p.from <= last_s) out.emplace_back(p.name);
    return out;
}

std::string spread_model_text(double spread_points) {
    return "constant " + text::number_text(spread_points) + " points (no hour-of-week widening)";
}

std::uint64_t sunday_bar_count(const std::vector<std::int64_t>& times) {
    return static_cast<std::uint64_t>(std::count_if(times.begin(), times.end(), [](std::int64_t t) { return weekday_of(t) == 6; }));
}

}  // namespace corvane::backtest_model

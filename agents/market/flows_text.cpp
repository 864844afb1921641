// The flows read as one paragraph of fixed wording (quoted by prompts and stored memory), and the
// paper book's per-group line.
#include <array>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "agents/market/flows.hpp"
#include "agents/market/positioning.hpp"
#include "core/text/text.hpp"

namespace corvane::market {
namespace {

constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "2024-01-09" is written "9 Jan"; a day that doesn't read stays as it is.
std::string short_day(std::string_view day) {
    if (!is_iso_day(day)) return std::string(day);
    int month = (day[5] - '0') * 10 + (day[6] - '0');
    int dom = (day[8] - '0') * 10 + (day[9] - '0');
    return fmt::format("{} {}", dom, kMonths[static_cast<std::size_t>(month - 1)]);
}

std::string_view direction_word(double v) { return v >= 0 ? "up" : "down"; }

std::string edge_text(const std::optional<FlowEdge>& e) {
    if (!e) return "";
    return fmt::format("; after readings like this it was higher {} later {:.0f}% of {} times (base {:.0f}%){}",
                       e->horizon, e->up_pct, e->samples, e->base_up_pct,
                       e->samples < 20 ? ", too few cases to lean on" : "");
}

}  // namespace

std::string ordinal_text(double value) {
    const long long n = std::llround(value);  // halves away from zero
    const long long last_two = std::llabs(n) % 100, last = std::llabs(n) % 10;
    std::string_view suffix = "th";
    if (last_two < 11 || last_two > 13) {
        if (last == 1) suffix = "st";
        else if (last == 2) suffix = "nd";
        else if (last == 3) suffix = "rd";
    }
    return fmt::format("{}{}", n, suffix);
}

std::string grouped_whole(double value) {
    const long long n = std::llround(value);
    std::string digits = std::to_string(std::llabs(n));
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return n < 0 ? fmt::format("-{}", out) : out;
}

std::string flows_summary(std::string_view symbol, const FlowRead& read) {
    std::vector<std::string> lines;
    if (const auto& p = read.positioning) {
        lines.push_back(fmt::format(
            "Funds (CFTC, {}): {} net {} {} by {:.1f}% of open interest, {} percentile of 3 years{}, 4-week change "
            "{:+.1f}{}.",
            short_day(p->as_of), p->who, p->net_pct >= 0 ? "long" : "short", symbol, std::fabs(p->net_pct),
            ordinal_text(p->percentile), p->crowded.empty() ? "" : fmt::format(" ({})", p->crowded), p->change_4w,
            edge_text(p->edge)));
    }
    if (const auto& o = read.open_interest) {
        std::vector<std::string> legs;
        for (const auto& leg : o->legs)
            legs.push_back(fmt::format("{} {} contracts ({:+.1f}% in 4 weeks)", leg.asset, grouped_whole(leg.contracts),
                                       leg.change_4w_pct));
        std::string week;
        if (o->week_price_pct) {
            const double p = *o->week_price_pct, oi = o->week_oi_pct;
            if (!o->state.empty())
                week = fmt::format("report week {0} {1} {2:.1f}%, open interest {3} {4:.1f}%: {5} in {0}", symbol,
                                   direction_word(p), std::fabs(p), direction_word(oi), std::fabs(oi), o->state);
            else
                week = fmt::format("report week {} {} {:.1f}%, open interest {} {:.1f}%: too small to read", symbol,
                                   direction_word(p), std::fabs(p), direction_word(oi), std::fabs(oi));
        } else {
            week = fmt::format("report week open interest {} {:.1f}%", direction_word(o->week_oi_pct),
                               std::fabs(o->week_oi_pct));
        }
        lines.push_back(fmt::format("Open interest (CFTC futures, {}): {}; {}{}.", short_day(o->as_of),
                                    text::strings_join(legs, ", "), week, edge_text(o->edge)));
    }
    if (const auto& r = read.rates) {
        std::string level = r->tenor.find("real") != std::string::npos
                                ? fmt::format("{} yield {:.2f}%", r->tenor, r->level)
                                : fmt::format("{} yield spread {:+.2f} points", r->tenor, r->level);
        std::string move = std::fabs(r->change_20d_bp) >= 5
                               ? fmt::format("moved {:.0f} bp {} over 20 days", std::fabs(r->change_20d_bp),
                                             r->change_20d_bp > 0 ? "in its favour" : "against it")
                               : std::string("about flat over 20 days");
        lines.push_back(fmt::format("Rates ({}): {}, {}{}.", short_day(r->as_of), level, move, edge_text(r->edge)));
    }
    return text::strings_join(lines, " ");
}

std::string group_summary_line(std::span<const SummaryGroup> groups) {
    std::vector<std::string> parts;
    for (const auto& g : groups)
        if (g.count > 0) parts.push_back(fmt::format("{} {:+.2f}R ({})", g.name, g.average_r.value_or(0.0), g.count));
    return text::strings_join(parts, ", ");
}

}  // namespace corvane::market

#include "agents/performance_report/charts.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/text/text.hpp"

namespace corvane::performance_report {
namespace {

using performance::EquityPoint;

std::string esc(std::string_view s) { return html_escape(s); }
std::string d1(double x) { return one_decimal(x); }

}  // namespace

std::string equity_chart_svg(const std::vector<EquityPoint>& points, const ResultUnit& unit) {
    const std::size_t n = points.size();
    std::vector<double> value(n), dd(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& p = points[i];
        switch (unit.kind) {
            case ResultUnit::Kind::Money:
                value[i] = p.cum;
                dd[i] = -p.dd;
                break;
            case ResultUnit::Kind::Percent:
                value[i] = p.cum_pct.value_or(0);
                dd[i] = -p.dd_pct.value_or(0);
                break;
            case ResultUnit::Kind::R:
                value[i] = p.cum_r;
                dd[i] = 0;
                break;
        }
    }
    double lo = 0, hi = 0;
    for (double v : value) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const double span = std::max(hi - lo, 1e-9);
    const double pad = span * 0.06;
    const double bottom = lo - pad;
    const double range = (hi + pad) - bottom;
    const double steps = static_cast<double>(n > 1 ? n - 1 : 1);
    auto x_of = [&](std::size_t i) { return 70.0 + static_cast<double>(i) / steps * 718.0; };
    auto y_of = [&](double v) { return 10.0 + (1.0 - (v - bottom) / range) * 186.0; };

    std::string out;
    out.reserve(256 + n * 200);
    out += fmt::format(
        "<svg viewBox=\"0 0 800 300\" role=\"img\" aria-label=\"Cumulative result in {} after each trade, with the "
        "drawdown underneath\">",
        esc(unit_label(unit)));
    for (double f : {0.125, 0.375, 0.625, 0.875}) {
        const double v = bottom + range * f;
        const double y = y_of(v);
        out += fmt::format(
            "<line class=\"grid\" x1=\"70\" x2=\"788\" y1=\"{0}\" y2=\"{0}\"/><text x=\"64\" y=\"{1}\" "
            "text-anchor=\"end\">{2}</text>",
            d1(y), d1(y + 4), esc(format_amount(unit, v)));
    }
    out += fmt::format("<line class=\"base\" x1=\"70\" x2=\"788\" y1=\"{0}\" y2=\"{0}\"/>", d1(y_of(0)));
    out += "<path class=\"line\" d=\"";
    for (std::size_t i = 0; i < n; ++i) {
        out += i == 0 ? "M" : "L";
        out += d1(x_of(i));
        out += ',';
        out += d1(y_of(value[i]));
    }
    out += "\"/>";
    out += fmt::format("<text x=\"70\" y=\"214\">{}</text><text x=\"788\" y=\"214\" text-anchor=\"end\">{}</text>",
                       esc(format_date_utc(points.front().t)), esc(format_date_utc(points.back().t)));
    const bool band = unit.kind != ResultUnit::Kind::R;
    if (band) {
        double deepest = 0;
        for (double d : dd) deepest = std::min(deepest, d);
        deepest = std::min(deepest, -1e-9);
        std::string outline = "M70.0,6.0";
        for (std::size_t i = 0; i < n; ++i) {
            outline += 'L';
            outline += d1(x_of(i));
            outline += ',';
            outline += d1(6.0 + dd[i] / deepest * 64.0);
        }
        outline += "L788.0,6.0Z";
        out += fmt::format(
            "<g transform=\"translate(0,220)\"><line class=\"base\" x1=\"70\" x2=\"788\" y1=\"6.0\" y2=\"6.0\"/>"
            "<path class=\"dd\" d=\"{}\"/><text x=\"64\" y=\"74.0\" text-anchor=\"end\">{}</text>"
            "<text x=\"70\" y=\"79\">Drawdown</text></g>",
            outline, esc(format_amount(unit, deepest)));
    }
    const double step = 718.0 / std::max(static_cast<double>(n) - 1.0, 1.0);
    for (std::size_t i = 1; i < n; ++i) {
        out += fmt::format("<rect class=\"hit\" x=\"{}\" y=\"10\" width=\"{}\" height=\"290\"><title>{}: {}", d1(x_of(i) - step / 2),
                           d1(step), esc(format_date_time_utc(points[i].t)), esc(format_amount(unit, value[i])));
        if (band) out += fmt::format(", drawdown {}", esc(format_amount(unit, dd[i])));
        out += "</title></rect>";
    }
    out += "</svg>";
    return out;
}

std::string bar_chart_svg(const std::vector<ChartItem>& items, const ResultUnit& unit, std::string_view description) {
    const std::size_t n = items.size();
    const double height = static_cast<double>(n) * 24.0 + 4.0;
    double largest = 1e-9;
    bool neg = false, pos = false;
    for (const auto& it : items) {
        largest = std::max(largest, std::abs(it.value));
        if (it.value < 0) neg = true;
        if (it.value > 0) pos = true;
    }
    double x0 = 150, span = 540;
    if (neg && pos) {
        x0 = 420;
        span = 270;
    } else if (neg) {
        x0 = 690;
    }
    const double scale = span / largest;
    std::string out;
    out.reserve(256 + n * 300);
    out += fmt::format("<svg viewBox=\"0 0 800 {}\" role=\"img\" aria-label=\"{}\">", shortest(height), esc(description));
    out += fmt::format("<line class=\"base\" x1=\"{0}\" x2=\"{0}\" y1=\"0\" y2=\"{1}\"/>", d1(x0), shortest(height));
    for (std::size_t k = 0; k < n; ++k) {
        const auto& it = items[k];
        const double y = static_cast<double>(k) * 24.0 + 3.0;
        const double length = std::max(std::abs(it.value) * scale, 1.0);
        const bool down = it.value < 0;
        const double start = down ? x0 - length : x0;
        out += fmt::format(
            "<g><title>{}</title><rect class=\"hit\" x=\"0\" y=\"{}\" width=\"800\" height=\"24\"/><text x=\"142\" "
            "y=\"{}\" text-anchor=\"end\">{}</text><rect class=\"{}\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"16\" "
            "rx=\"3\"/><text x=\"696\" y=\"{}\">{}</text></g>",
            esc(it.title), d1(y), d1(y + 14), esc(it.label), down ? "down" : "up", d1(start), d1(y + 3), d1(length),
            d1(y + 14), esc(format_amount(unit, it.value)));
    }
    out += "</svg>";
    return out;
}

std::string column_chart_svg(const std::vector<ChartItem>& items, std::string_view description, bool is_signed) {
    const std::size_t n = items.size();
    const double slot = 800.0 / static_cast<double>(std::max<std::size_t>(n, 1));
    double largest = 1e-9;
    bool neg = false;
    for (const auto& it : items) {
        largest = std::max(largest, std::abs(it.value));
        if (it.value < 0) neg = true;
    }
    const bool split = is_signed && neg;
    const double zero = split ? 78.0 : 148.0;
    const double tallest = split ? 70.0 : 140.0;
    const double scale = tallest / largest;
    std::string out;
    out.reserve(256 + n * 250);
    out += fmt::format(
        "<svg viewBox=\"0 0 800 170\" role=\"img\" aria-label=\"{}\"><line class=\"base\" x1=\"0\" x2=\"800\" "
        "y1=\"{}\" y2=\"{}\"/>",
        esc(description), d1(zero), d1(zero));
    for (std::size_t k = 0; k < n; ++k) {
        const auto& it = items[k];
        const double x = slot * static_cast<double>(k);
        const double h = std::abs(it.value) * scale;
        const double top = it.value < 0 ? zero : zero - h;
        const char* cls = is_signed ? (it.value < 0 ? "down" : "up") : "bar";
        out += fmt::format("<g><title>{}</title><rect class=\"hit\" x=\"{}\" y=\"0\" width=\"{}\" height=\"170\"/>",
                           esc(it.title), d1(x), d1(slot));
        if (h > 0)
            out += fmt::format("<rect class=\"{}\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" rx=\"2\"/>", cls,
                               d1(x + slot * 0.15), d1(top), d1(slot * 0.7), d1(h));
        if (k % 2 == 0)
            out += fmt::format("<text x=\"{}\" y=\"164\" text-anchor=\"middle\">{}</text>", d1(x + slot / 2),
                               esc(it.label));
        out += "</g>";
    }
    out += "</svg>";
    return out;
}

std::string holding_scatter_svg(const std::vector<std::pair<const performance::TradePoint*, double>>& points,
                                const ResultUnit& unit) {
    double a = 1e-9;
    double shortest_h = points.front().first->hours, longest_h = shortest_h;
    for (const auto& [p, v] : points) {
        a = std::max(a, std::abs(v));
        shortest_h = std::min(shortest_h, p->hours);
        longest_h = std::max(longest_h, p->hours);
    }
    const double m = a * 1.08;
    auto y_of = [&](double v) { return 10.0 + (1.0 - (v + m) / (2.0 * m)) * 206.0; };
    const int low = static_cast<int>(std::floor(std::log10(std::max(shortest_h, 0.01))));
    int high = std::max(0, static_cast<int>(std::ceil(std::log10(std::max(longest_h, 0.01)))));
    if (high <= low) high = low + 1;
    auto x_of = [&](double h) {
        return 70.0 + (std::log10(std::max(h, 0.01)) - low) / static_cast<double>(high - low) * 718.0;
    };
    std::string out;
    out.reserve(512 + points.size() * 200);
    out += fmt::format(
        "<svg viewBox=\"0 0 800 240\" role=\"img\" aria-label=\"Holding time against the result in {} of each "
        "trade\">",
        esc(unit_label(unit)));
    out += fmt::format("<line class=\"base\" x1=\"70\" x2=\"788\" y1=\"{0}\" y2=\"{0}\"/>", d1(y_of(0)));
    for (double v : {a, -a})
        out += fmt::format("<text x=\"64\" y=\"{}\" text-anchor=\"end\">{}</text>", d1(y_of(v) + 4),
                           esc(format_amount(unit, v)));
    for (int k = low; k <= high; ++k) {
        const double t = std::pow(10.0, k);
        std::string label;
        if (t < 1)
            label = fmt::format("{} min", shortest(text::round_dp(t * 60, 0)));
        else if (t < 48)
            label = fmt::format("{} h", shortest(text::round_dp(t, 0)));
        else
            label = fmt::format("{} d", shortest(text::round_dp(t / 24, 0)));
        const auto x = d1(x_of(t));
        out += fmt::format(
            "<line class=\"grid\" x1=\"{0}\" x2=\"{0}\" y1=\"10\" y2=\"216\"/><text x=\"{0}\" y=\"234\" "
            "text-anchor=\"middle\">{1}</text>",
            x, label);
    }
    for (const auto& [p, v] : points) {
        out += fmt::format(
            "<circle class=\"{}\" cx=\"{}\" cy=\"{}\" r=\"4.5\"><title>{} {} {}: held {} h, {}</title></circle>",
            v < 0 ? "dot-down" : "dot-up", d1(x_of(p->hours)), d1(y_of(v)), esc(p->side), esc(p->symbol),
            esc(format_date_time_utc(p->close_ms)), d1(p->hours), esc(format_amount(unit, v)));
    }
    out += "</svg>";
    return out;
}

}  // namespace corvane::performance_report

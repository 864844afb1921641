#include "agents/compare/export.hpp"

#include <fmt/format.h>

#include "agents/performance_report/text.hpp"
#include "agents/records/record_helpers.hpp"
#include "core/text/text.hpp"

namespace corvane::compare {
namespace {

namespace pr = performance_report;

std::string group_label(const std::vector<DimGroup>& groups, const std::optional<std::string>& key) {
    if (!key) return "All";
    for (const auto& g : groups)
        if (g.key == *key) return g.archived ? fmt::format("{} (archived)", g.label) : g.label;
    return "All";
}

std::string shortest(const std::optional<double>& v) { return v ? text::number_text(*v) : std::string(); }

}  // namespace

std::string compare_csv_header(bool money) {
    std::string out =
        "row,column,kind,trades,wins,losses,breakeven,win_rate_pct,avg_r,trades_with_r,r_coverage_pct,profit_factor,"
        "small_sample";
    if (money) out += ",net";
    return out + "\n";
}

std::string period_label(std::optional<std::int64_t> from_ms, std::optional<std::int64_t> to_ms) {
    // The last included millisecond; an end at the smallest time has none before it.
    auto last = [](std::int64_t to) { return to == INT64_MIN ? to : to - 1; };
    if (from_ms && to_ms)
        return fmt::format("{} \u2013 {}", pr::format_date_utc(*from_ms), pr::format_date_utc(last(*to_ms)));
    if (from_ms) return fmt::format("From {}", pr::format_date_utc(*from_ms));
    if (to_ms) return fmt::format("Until {}", pr::format_date_utc(last(*to_ms)));
    return "All time";
}

void compare_csv_row(std::string& out, const CompareResult& result, bool money, const CompareCell& cell,
                     std::string_view kind) {
    const auto& o = cell.outcome;
    std::vector<std::string> fields{
        group_label(result.rows, cell.row),
        result.def.col ? group_label(result.cols, cell.col) : std::string(),
        std::string(kind),
        std::to_string(cell.trades),
        std::to_string(o.wins),
        std::to_string(o.losses),
        std::to_string(o.breakeven),
        shortest(o.win_rate_pct),
        shortest(o.avg_r),
        std::to_string(o.trades_with_r),
        shortest(cell.r_coverage_pct),
        shortest(o.profit_factor),
        cell.small ? "yes" : "no",
    };
    if (money) fields.push_back(cell.trades > 0 ? text::number_fixed(text::round_dp(o.net, 2), 2) : std::string());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ',';
        out += records::csv_field(fields[i]);
    }
    out += '\n';
}

std::string compare_cell_html(const CompareCell& cell, CompareMetric metric, std::string_view currency) {
    const auto& o = cell.outcome;
    const bool has_trades = cell.trades > 0;
    std::string value;
    std::string_view cls;
    switch (metric) {
        case CompareMetric::Net:
            if (has_trades) {
                value = std::string(text::trim_end(fmt::format("{} {}", pr::format_signed(o.net, 2), currency)));
                cls = o.net > 0 ? "pos" : o.net < 0 ? "neg" : "";
            } else {
                value = "no trades";
            }
            break;
        case CompareMetric::Trades:
            value = std::to_string(cell.trades);
            break;
        case CompareMetric::WinRate:
            value = o.win_rate_pct ? text::number_fixed(text::round_dp(*o.win_rate_pct, 1), 1) + "%"
                    : has_trades   ? "no wins or losses"
                                   : "no trades";
            break;
        case CompareMetric::AvgR:
            if (o.avg_r) {
                value = pr::format_signed(*o.avg_r, 2) + "R";
                cls = *o.avg_r > 0 ? "pos" : *o.avg_r < 0 ? "neg" : "";
            } else {
                value = has_trades ? "no R" : "no trades";
            }
            break;
        case CompareMetric::ProfitFactor:
            if (o.profit_factor) value = text::number_fixed(text::round_dp(*o.profit_factor, 2), 2);
            else if (!has_trades) value = "no trades";
            else if (cell.value_note && *cell.value_note == "mixed currencies") value = "mixed currencies";
            else value = o.wins > 0 ? "no losses" : "no wins or losses";
            break;
    }
    if (cell.empty) return fmt::format("<td class=\"muted\">{}</td>", pr::html_escape(value));
    std::string sub = fmt::format("n = {}", cell.trades);
    if (metric == CompareMetric::AvgR && cell.r_coverage_pct)
        sub += fmt::format(" \u00b7 R on {}%", text::number_text(*cell.r_coverage_pct));
    if (cell.small) sub += " \u00b7 \u26a0 small sample";
    return fmt::format("<td class=\"{}\">{}<div class=\"muted\" style=\"font-size:11px\">{}</div></td>", cls,
                       pr::html_escape(value), pr::html_escape(sub));
}

std::string export_file_name(std::string_view title, std::string_view kind, std::string_view stamp) {
    std::string mapped;
    mapped.reserve(title.size());
    for (std::size_t i = 0; i < title.size();) {
        const char32_t c = text::next_char(title, i);
        if (c >= 'A' && c <= 'Z') mapped.push_back(static_cast<char>(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) mapped.push_back(static_cast<char>(c));
        else mapped.push_back('-');
    }
    std::string slug;
    for (std::size_t start = 0; start <= mapped.size();) {
        const auto dash = std::min(mapped.find('-', start), mapped.size());
        if (dash > start) {
            if (!slug.empty()) slug.push_back('-');
            slug.append(mapped, start, dash - start);
        }
        start = dash + 1;
    }
    if (slug.size() > 40) slug.resize(40);
    if (slug.empty()) slug = "trading";
    return fmt::format("{}-{}-{}", slug, kind, stamp);
}

}  // namespace corvane::compare

#include "app/commands/settings_checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "app/terms/terms.hpp"
#include "core/settings/checks.hpp"
#include "core/text/text.hpp"

namespace corvane::commands {
namespace {

bool in(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// Decodes one UTF-8 scalar at text[i]; returns its length (1 for a stray byte).
std::size_t scalar_at(std::string_view text, std::size_t i, char32_t& cp) {
    auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 1;
    if (i + n > text.size()) n = 1;
    if (n == 1) {
        cp = b;
        return 1;
    }
    cp = b & (0x7f >> n);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    return n;
}

bool is_white(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
           c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}


}  // namespace

std::string_view trim_white(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        char32_t c;
        std::size_t n = scalar_at(text, start, c);
        if (!is_white(c)) break;
        start += n;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t b = end - 1;
        while (b > start && (static_cast<unsigned char>(text[b]) & 0xc0) == 0x80) --b;
        char32_t c;
        scalar_at(text, b, c);
        if (!is_white(c)) break;
        end = b;
    }
    return text.substr(start, end - start);
}


Status clean_and_check_brief(settings::BriefSettings& brief) {
    std::vector<std::string> cleaned;
    for (const auto& s : brief.symbols) {
        std::string u = text::to_upper_ascii(trim_white(s));
        if (u.empty() || std::find(cleaned.begin(), cleaned.end(), u) != cleaned.end()) continue;
        cleaned.push_back(std::move(u));
    }
    brief.symbols = std::move(cleaned);
    if (!settings::parse_hh_mm(trim_white(brief.time))) return fail("time must be HH:MM");
    for (auto d : brief.days) {
        if (d < 1 || d > 7) return fail("days must be 1 (Mon) to 7 (Sun)");
    }
    if (brief.symbols.empty() || brief.symbols.size() > 20) return fail("choose 1 to 20 symbols");
    return {};
}

Status check_news(const settings::NewsSettings& news) {
    if (news.poll_minutes < 2 || news.poll_minutes > 240) return fail("poll interval must be 2-240 minutes");
    if (news.max_age_hours < 1 || news.max_age_hours > 168) return fail("max age must be 1-168 hours");
    return {};
}

Status check_desk_measured_filter(const settings::DeskSettings& d) {
    if (d.auto_measured_min_sample < 1 || d.auto_measured_min_sample > 1000)
        return fail("the measured filter needs a minimum sample of 1-1000 ideas");
    if (!std::isfinite(d.auto_measured_min_avg_r) || std::fabs(d.auto_measured_min_avg_r) > 5)
        return fail("the measured filter's floor must be -5 to +5 R");
    if (d.auto_measured_days < 7 || d.auto_measured_days > 3650) return fail("the measured filter looks back 7-3650 days");
    const auto& b = d.auto_confidence_basis;
    if (b != "ev" && b != "label" && b != "quality" && b != "measured")
        return fail("the confidence step is based on the expected value, the label, the quality grade or the measured record");
    return {};
}

Status check_desk_stop_target_ev(const settings::DeskSettings& d) {
    if (!in(d.auto_min_stop_atr, 0, 10)) return fail("the stop minimum must be 0-10 hourly ATRs");
    if (!in(d.auto_target_reach_atr, 0, 20)) return fail("the target reach must be 0-20 daily ATRs");
    if (!in(d.auto_min_ev_r, 0, 2)) return fail("the expected value floor must be 0 to +2 R");
    return {};
}

std::vector<std::string> normalize_symbols(const std::vector<std::string>& symbols) {
    std::vector<std::string> out;
    for (const auto& s : symbols) {
        std::string u = text::to_upper_ascii(trim_white(s));
        if (!u.empty()) out.push_back(std::move(u));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

Status check_desk(settings::DeskSettings& d, std::string_view terms_accepted_version) {
    if (d.auto_execute) {
        if (auto t = terms::require_terms_accepted(terms_accepted_version); !t) return t;
    }
    if (d.scan_minutes < 15 || d.scan_minutes > 1440) return fail("scan interval must be 15-1440 minutes");
    if (d.trader != "lead" && d.trader != "rules" && d.trader != "both") return fail("who trades is lead, rules or both");
    if (d.max_quiet_hours > 48) return fail("the quiet limit must be 0-48 hours");
    if (!std::isfinite(d.auto_max_risk_pct) || !(d.auto_max_risk_pct > 0) || d.auto_max_risk_pct > 5)
        return fail("auto risk cap must be between 0 and 5%");
    if (!in(d.auto_max_spread_pct, 0, 100)) return fail("the spread limit must be 0-100% of the stop");
    if (!in(d.auto_min_reward_risk, 0, 10)) return fail("the reward-to-risk minimum must be 0-10");
    if (!in(d.manage_breakeven_r, 0, 10) || !in(d.manage_trail_start_r, 0, 20) || !in(d.manage_trail_atr, 0, 20))
        return fail("trade manager levels must be 0-10 R (breakeven), 0-20 R (trailing start) and 0-20 ATRs");
    if (d.auto_event_buffer_minutes > 240) return fail("the release buffer must be 0-240 minutes");
    if (d.auto_calendar_max_age_hours > 72) return fail("the calendar age limit must be 0-72 hours");
    if (!in(d.auto_max_drift_pct, 0, 200) || !in(d.auto_max_slippage_pct, 0, 200))
        return fail("the price-move and slippage limits must be 0-200% of the stop");
    if (!in(d.auto_max_portfolio_risk_pct, 0, 50)) return fail("the open-risk cap must be 0-50% of equity");
    if (d.auto_min_quality > 100) return fail("the minimum signal quality must be 0-100");
    if (d.auto_max_currency_positions > 20 || d.auto_cooloff_losses > 20 || d.auto_cooloff_minutes > 1440)
        return fail("the per-currency cap and the cool-off must be 0-20 positions, 0-20 losses and 0-1440 minutes");
    const auto& c = d.auto_min_confidence;
    if (c != "low" && c != "medium" && c != "high") return fail("confidence must be low, medium or high");
    if (!in(d.auto_max_currency_risk_pct, 0, 50)) return fail("the per-currency risk cap must be 0-50% of equity");
    if (d.repeat_window_hours > 72) return fail("the repeat window must be 0-72 hours");
    if (d.max_ideas_per_day > 50) return fail("the daily idea cap must be 0-50");
    if (!in(d.max_cost_pct_r, 0, 100)) return fail("the cost cap must be 0-100% of the stop");
    if (auto m = check_desk_measured_filter(d); !m) return m;
    if (auto s = check_desk_stop_target_ev(d); !s) return s;
    d.auto_skip_symbols = normalize_symbols(d.auto_skip_symbols);
    if (d.auto_skip_symbols.size() > 100 ||
        std::any_of(d.auto_skip_symbols.begin(), d.auto_skip_symbols.end(), [](const auto& s) { return s.size() > 40; }))
        return fail("the skip list holds at most 100 symbols");
    return {};
}

}  // namespace corvane::commands

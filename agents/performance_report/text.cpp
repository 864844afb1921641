#include "agents/performance_report/text.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "core/text/text.hpp"
#include "core/time/time.hpp"

namespace corvane::performance_report {

std::string_view unit_label(const ResultUnit& unit) {
    switch (unit.kind) {
        case ResultUnit::Kind::Money: return "money";
        case ResultUnit::Kind::Percent: return "% of balance";
        case ResultUnit::Kind::R: return "R";
    }
    return "R";
}

void append_escaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c);
        }
    }
}

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    append_escaped(out, text);
    return out;
}

std::string format_signed(double x, int decimals) {
    if (std::isnan(x)) return "NaN";
    std::string t = text::number_fixed(text::round_dp(x, decimals), decimals);
    std::string_view digits(t);
    while (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    if (digits.find_first_not_of("0.") == std::string_view::npos) return text::number_fixed(0.0, decimals);
    if (x > 0) return "+" + t;
    if (x < 0 && !t.empty() && t.front() == '-') return "\u2212" + t.substr(1);
    return t;
}

std::string format_amount(const ResultUnit& unit, double x) {
    switch (unit.kind) {
        case ResultUnit::Kind::Money: {
            std::string s = format_signed(x, 2) + " " + unit.currency;
            return std::string(text::trim_end(s));
        }
        case ResultUnit::Kind::Percent: return format_signed(x, 2) + "%";
        case ResultUnit::Kind::R: return format_signed(x, 2) + "R";
    }
    return {};
}

std::string format_date_utc(std::int64_t ms) {
    if (!utc_in_calendar_range(ms)) return {};
    return format_utc(ms, "%-d %b %Y");
}

std::string format_date_time_utc(std::int64_t ms) {
    if (!utc_in_calendar_range(ms)) return {};
    return format_utc(ms, "%Y-%m-%d %H:%M");
}

void write_accounts_line(std::string& out, const accounts::ReportScope& scope, bool show_account) {
    std::string_view t = show_account ? scope.detail : scope.private_label;
    if (t.empty()) return;
    while (t.starts_with("Account: ")) t.remove_prefix(9);
    out += "<p class=\"sub\">Accounts: ";
    append_escaped(out, t);
    out += "</p>";
}

namespace {

// The group " (…)" starting at open (the position of " ("), if it qualifies for removal: the ")"
// after it exists, the parentheses are not empty and their text starts with a digit or "-".
bool numeric_group(std::string_view text, std::size_t open, std::size_t close) {
    if (close == std::string_view::npos || close < open + 2) return false;
    if (close == open + 2) return false;  // " ()"
    const char c = text[open + 2];
    return std::isdigit(static_cast<unsigned char>(c)) || c == '-';
}

}  // namespace

std::string strip_number_parenthetical(std::string_view text) {
    const auto open = text.find(" (");
    const auto close = text.find(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::string(text);
    if (!numeric_group(text, open, close)) return std::string(text);
    return std::string(text.substr(0, open)) + std::string(text.substr(close + 1));
}

std::string strip_number_parentheticals(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto open = text.find(" (", at);
        if (open == std::string_view::npos) break;
        const auto close = text.find(')', open + 2);
        if (numeric_group(text, open, close)) {
            out.append(text.substr(at, open - at));
            at = close + 1;
        } else {
            out.append(text.substr(at, open + 2 - at));
            at = open + 2;
        }
    }
    out.append(text.substr(std::min(at, text.size())));
    return out;
}

std::string redact_account_labels(std::string_view text, const std::vector<accounts::ScopeAccount>& accounts,
                                  bool show_account) {
    std::string out(text);
    if (show_account) return out;
    std::vector<const accounts::ScopeAccount*> order;
    for (const auto& a : accounts)
        if (!a.legacy && !a.label.empty()) order.push_back(&a);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto* a, const auto* b) { return a->label.size() > b->label.size(); });
    for (const auto* a : order) {
        std::string next;
        std::size_t at = 0;
        for (;;) {
            const auto hit = out.find(a->label, at);
            if (hit == std::string::npos) break;
            next.append(out, at, hit - at);
            next += a->private_label;
            at = hit + a->label.size();
        }
        next.append(out, at, std::string::npos);
        out = std::move(next);
    }
    return out;
}

std::string shortest(double x) { return text::number_text(x); }

std::string one_decimal(double x) { return text::number_fixed(x, 1); }

}  // namespace corvane::performance_report

#include "core/settings/checks.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "core/text/text.hpp"

namespace corvane::settings {
namespace {

bool in_range(double v, double lo, double hi) { return v >= lo && v <= hi; }  // NaN fails

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

Status check_speeds(const std::vector<Speed>& speeds, std::string_view tail) {
    for (const auto& sp : speeds) {
        if (!(sp[0] >= 8 && sp[1] > sp[0] && sp[1] <= 512))
            return fail(fmt::format("EWMAC speed {}/{}: the fast span must be 8 or more{}", sp[0], sp[1], tail));
    }
    return {};
}

}  // namespace

std::optional<int> parse_hh_mm(std::string_view t) {
    auto colon = t.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || t.size() != colon + 3) return std::nullopt;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (i != colon && !is_digit(t[i])) return std::nullopt;
    int h = 0;
    for (std::size_t i = 0; i < colon; ++i) h = h * 10 + (t[i] - '0');
    int m = (t[colon + 1] - '0') * 10 + (t[colon + 2] - '0');
    if (h > 23 || m > 59) return std::nullopt;
    return h * 60 + m;
}

// ---- trend ----

Status check_portfolio_rule(const PortfolioRule& r) {
    if (r.speeds.empty() && !r.use_12m) return fail("enable at least one trend measure (an EWMAC speed or the 12-month sign)");
    if (auto s = check_speeds(r.speeds, " and the slow span larger, up to 512"); !s) return s;
    if (!(r.vol_span >= 5 && r.vol_span <= 200)) return fail("the volatility lookback must be 5-200 bars");
    if (!in_range(r.vol_target_pct, 1, 40)) return fail("the volatility target must be 1-40% a year");
    if (!in_range(r.max_vol_pct, r.vol_target_pct, 60))
        return fail("the risk budget must be at least the volatility target and at most 60% a year");
    if (!in_range(r.max_currency_x, 0.1, 10) || !in_range(r.max_class_x, 0.1, 10))
        return fail("the concentration limits must be 0.1-10 × equity");
    if (!in_range(r.buffer, 0, 0.5)) return fail("the turnover buffer must be 0-50% of a typical position");
    if (!in_range(r.max_financing_pct, 0, 50)) return fail("the financing limit must be 0-50% a year (0 = off)");
    if (!(r.corr_lookback >= 20 && r.corr_lookback <= 500)) return fail("the correlation lookback must be 20-500 bars");
    if (!in_range(r.stop_atr, 1, 10)) return fail("the protective stop must be 1-10 ATR");
    return {};
}

Status check_trend_settings(const TrendSettings& t) {
    const TrendRule& r = t.rule;
    if (r.speeds.empty() && !r.use_12m) return fail("enable at least one trend rule (an EWMAC speed or the 12-month sign)");
    if (auto s = check_speeds(r.speeds, " (faster speeds decayed and cost most) and the slow span larger, up to 512"); !s)
        return s;
    if (!in_range(r.min_forecast, 1, 20) || !in_range(r.exit_forecast, 0, 20) || !(r.exit_forecast < r.min_forecast))
        return fail("the entry forecast must be 1-20 and the exit forecast smaller than it");
    if (!in_range(r.stop_atr, 0.5, 10)) return fail("the stop must be 0.5-10 ATR");
    if (!(r.vol_span >= 5 && r.vol_span <= 200)) return fail("the volatility lookback must be 5-200 bars");
    std::string tf = text::to_upper_ascii(t.timeframe);
    if (tf != "H4" && tf != "D1") return fail("the trend rule reads H4 or D1 bars");
    if (!(t.check_minutes >= 15 && t.check_minutes <= 1440)) return fail("the check interval must be 15-1440 minutes");
    if (auto s = check_portfolio_rule(t.portfolio.rule); !s) return s;
    if (!(t.max_same_way >= 1 && t.max_same_way <= 5))
        return fail(fmt::format("the positions leaning the same way on one currency must be {}-{}", 1, 5));
    return {};
}

// ---- web addresses ----

namespace {

void percent_encode_into(std::string& out, std::string_view s, std::string_view also) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (unsigned char c : s) {
        if (c < 0x21 || c > 0x7E || also.find(static_cast<char>(c)) != std::string_view::npos) {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
}

std::string percent_decode(std::string_view s) {
    std::string out;
    auto hexval = [](char c) -> int {
        if (is_digit(c)) return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexval(s[i + 1]) >= 0 && hexval(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexval(s[i + 1]) * 16 + hexval(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Resolves "." and ".." segments of an absolute path.
std::string normalise_path(std::string_view path) {
    std::vector<std::string> segs;
    std::size_t i = 1;  // path starts with '/'
    while (true) {
        auto next = path.find('/', i);
        std::string seg(path.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i));
        bool last = next == std::string_view::npos;
        std::string low = text::to_lower_ascii(seg);
        if (low == ".." || low == ".%2e" || low == "%2e." || low == "%2e%2e") {
            if (!segs.empty()) segs.pop_back();
            if (last) segs.emplace_back();
        } else if (low == "." || low == "%2e") {
            if (last) segs.emplace_back();
        } else {
            segs.push_back(std::move(seg));
        }
        if (last) break;
        i = next + 1;
    }
    std::string out;
    for (const auto& s : segs) out += "/" + s;
    return out.empty() ? "/" : out;
}

}  // namespace

Result<std::string> check_web_address(std::string_view input) {
    std::string_view trimmed = text::trim(input);
    auto not_address = [&] { return fail(fmt::format("'{}' is not a web address", trimmed)); };
    std::string t;
    for (char c : trimmed)
        if (c != '\t' && c != '\n' && c != '\r') t.push_back(c);

    // Scheme.
    std::size_t colon = t.find(':');
    if (colon == std::string::npos || colon == 0 || !is_alpha(t[0])) return not_address();
    for (std::size_t i = 0; i < colon; ++i) {
        char c = t[i];
        if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) return not_address();
    }
    std::string scheme = text::to_lower_ascii(std::string_view(t).substr(0, colon));
    if (scheme != "http" && scheme != "https") return fail("only http and https addresses");

    std::string_view rest = std::string_view(t).substr(colon + 1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    std::size_t auth_end = rest.find_first_of("/\\?#");
    std::string_view authority = rest.substr(0, auth_end);
    std::string_view tail = auth_end == std::string_view::npos ? std::string_view() : rest.substr(auth_end);

    std::string userinfo;
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        percent_encode_into(userinfo, authority.substr(0, at), "\"#<>?`{}/:;=@[\\]^|");
        authority.remove_prefix(at + 1);
    }
    std::string_view host_part = authority;
    std::string_view port_part;
    if (!host_part.empty() && host_part.front() == '[') {
        auto close = host_part.find(']');
        if (close == std::string_view::npos) return not_address();
        std::string_view after = host_part.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return not_address();
            port_part = after.substr(1);
        }
        host_part = host_part.substr(0, close + 1);
    } else if (auto pc = host_part.rfind(':'); pc != std::string_view::npos) {
        port_part = host_part.substr(pc + 1);
        host_part = host_part.substr(0, pc);
    }
    if (host_part.empty()) return fail("the address needs a site");

    std::string host = text::to_lower_ascii(percent_decode(host_part));
    if (host.front() != '[') {
        for (unsigned char c : host) {
            if (c <= 0x20 || c == 0x7F || std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos)
                return not_address();
        }
    }

    std::string port;
    if (!port_part.empty()) {
        if (port_part.size() > 5 || !std::all_of(port_part.begin(), port_part.end(), is_digit)) return not_address();
        unsigned long p = std::stoul(std::string(port_part));
        if (p > 65535) return not_address();
        if (!((scheme == "http" && p == 80) || (scheme == "https" && p == 443))) port = std::to_string(p);
    }

    std::string_view path_part = tail, query_part, fragment_part;
    if (auto h = path_part.find('#'); h != std::string_view::npos) {
        fragment_part = path_part.substr(h);
        path_part = path_part.substr(0, h);
    }
    if (auto q = path_part.find('?'); q != std::string_view::npos) {
        query_part = path_part.substr(q);
        path_part = path_part.substr(0, q);
    }
    std::string path;
    for (char c : path_part) path.push_back(c == '\\' ? '/' : c);
    if (path.empty()) path = "/";
    std::string enc_path;
    percent_encode_into(enc_path, normalise_path(path), "\"#<>?`{}");

    std::string out = scheme + "://";
    if (!userinfo.empty()) out += userinfo + "@";
    out += host;
    if (!port.empty()) out += ":" + port;
    out += enc_path;
    if (!query_part.empty()) {
        out.push_back('?');
        percent_encode_into(out, query_part.substr(1), "\"#<>'");
    }
    if (!fragment_part.empty()) {
        out.push_back('#');
        percent_encode_into(out, fragment_part.substr(1), "\"<>`");
    }
    return out;
}

std::string url_site_host(std::string_view url) {
    auto checked = check_web_address(url);
    if (!checked) return {};
    std::string_view s = *checked;
    s.remove_prefix(s.find("://") + 3);
    s = s.substr(0, s.find('/'));
    if (auto at = s.rfind('@'); at != std::string_view::npos) s.remove_prefix(at + 1);
    if (!s.empty() && s.front() != '[') {
        if (auto pc = s.rfind(':'); pc != std::string_view::npos) s = s.substr(0, pc);
    } else if (auto close = s.find(']'); close != std::string_view::npos) {
        s = s.substr(0, close + 1);
    }
    if (s.starts_with("www.")) s.remove_prefix(4);
    return std::string(s);
}

// ---- companion skills ----

Status validate_skill_settings(const SkillSettings& s) {
    if (s.keep_awake != "on" && s.keep_awake != "off" && s.keep_awake != "auto") return fail("keep awake is auto, on or off");
    const Checklist& c = s.checklist;
    if (c.questions.size() > 12) return fail("up to 12 checklist questions");
    for (const auto& q : c.questions)
        if (text::trim(q).empty() || text::char_count(q) > 200)
            return fail("each checklist question needs words (up to 200 characters)");
    if (!in_range(c.max_risk_pct, 0, 100) || c.news_minutes > 1440 || c.max_same_currency < 0)
        return fail("a checklist number is out of range");
    const Goals& g = s.goals;
    if (!(g.monthly_profit >= 0 && g.monthly_profit < 1e9) || !(g.monthly_r >= 0 && g.monthly_r < 1000) ||
        g.max_trades_week > 1000)
        return fail("a goal is out of range");
    for (const auto& f : s.focus.sessions)
        if (f != "sydney" && f != "tokyo" && f != "london" && f != "newyork")
            return fail("focus sessions are sydney, tokyo, london or newyork");
    if (s.focus.minimize.size() > 20) return fail("up to 20 program file names to minimise (like discord.exe)");
    for (const auto& m : s.focus.minimize)
        if (text::trim(m).empty() || m.size() > 80 || m.find('/') != std::string::npos || m.find('\\') != std::string::npos)
            return fail("up to 20 program file names to minimise (like discord.exe)");
    if (s.routines.size() > 20) return fail("up to 20 routines");
    std::vector<std::string> seen;
    for (const auto& r : s.routines) {
        std::string name(text::trim(r.name));
        if (name.empty() || text::char_count(r.name) > 40) return fail("every routine needs a name (up to 40 characters)");
        bool steps_ok = !r.steps.empty() && r.steps.size() <= 10 &&
                        std::all_of(r.steps.begin(), r.steps.end(), [](const std::string& st) {
                            return !text::trim(st).empty() && text::char_count(st) <= 300;
                        });
        if (!steps_ok) return fail(fmt::format("routine \"{}\": 1 to 10 steps, each with words", name));
        if (!r.time.empty() && !parse_hh_mm(r.time)) return fail(fmt::format("routine \"{}\": the time is HH:MM", name));
        for (auto d : r.days)
            if (d > 6) return fail("routine days are 0 (Monday) to 6 (Sunday)");
        std::string low = text::to_lower_ascii(name);
        if (std::find(seen.begin(), seen.end(), low) != seen.end())
            return fail(fmt::format("two routines are called \"{}\"", name));
        seen.push_back(std::move(low));
    }
    if (s.links.size() > 30) return fail("up to 30 links");
    for (const auto& l : s.links) {
        if (text::trim(l.name).empty()) return fail("every link needs a name");
        if (auto a = check_web_address(l.url); !a) return std::unexpected(a.error());
    }
    return {};
}

namespace {

struct SkillEntry {
    std::string_view id;
    SkillClass cls;
};

constexpr SkillEntry kSkillTable[] = {
    {"sizing", SkillClass::ReadsInside},          {"sessions", SkillClass::ReadsInside},
    {"trading_day", SkillClass::ReadsInside},     {"research", SkillClass::ReadsInside},
    {"review", SkillClass::ReadsInside},          {"briefing", SkillClass::ReadsInside},
    {"calendar", SkillClass::ReadsInside},        {"health", SkillClass::ReadsInside},
    {"challenge", SkillClass::ReadsInside},       {"exposure", SkillClass::ReadsInside},
    {"spread", SkillClass::ReadsInside},          {"rules", SkillClass::ReadsInside},
    {"autopsy", SkillClass::ReadsInside},         {"mood", SkillClass::ReadsInside},
    {"goals", SkillClass::ReadsInside},           {"routine", SkillClass::ReadsInside},
    {"pc_status", SkillClass::ReadsInside},       {"links", SkillClass::ReadsInside},
    {"reminders", SkillClass::ChangesInside},     {"price_alert", SkillClass::ChangesInside},
    {"journal_note", SkillClass::ChangesInside},  {"report", SkillClass::ChangesInside},
    {"keep_awake", SkillClass::ChangesInside},    {"goal_set", SkillClass::ChangesInside},
    {"backtest", SkillClass::ChangesInside},      {"focus", SkillClass::ChangesInside},
    {"pause", SkillClass::ChangesInside},         {"signal", SkillClass::ChangesInside},
    {"link_save", SkillClass::ChangesInside},     {"screenshot", SkillClass::ReachesOutside},
    {"find_files", SkillClass::ReachesOutside},   {"statement", SkillClass::ReachesOutside},
    {"browser_login", SkillClass::ReachesOutside}, {"browser_read", SkillClass::ReachesOutside},
    {"browser_task", SkillClass::ReachesOutside}, {"desktop_task", SkillClass::ReachesOutside},
    {"browser", SkillClass::ReachesOutside},      {"volume", SkillClass::ReachesOutside},
    {"arrange", SkillClass::ReachesOutside},      {"lock_screen", SkillClass::ReachesOutside},
    {"close_app", SkillClass::ReachesOutside},    {"web_search", SkillClass::ReachesOutside},
    {"page_summary", SkillClass::ReachesOutside}, {"links_open", SkillClass::ReachesOutside},
    {"apps", SkillClass::ReachesOutside},
};
static_assert(std::size(kSkillTable) == 45);

}  // namespace

std::optional<SkillClass> skill_class(std::string_view id) {
    for (const auto& e : kSkillTable)
        if (e.id == id) return e.cls;
    return std::nullopt;
}

bool skill_may_be_always_allowed(std::string_view id) {
    return id != "browser_login" && id != "browser_task" && id != "desktop_task" && id != "close_app";
}

SkillPermission skill_permission(const SkillSettings& s, std::string_view id) {
    auto it = s.modes.find(std::string(id));
    if (it == s.modes.end()) return skill_class(id) == SkillClass::ReadsInside ? SkillPermission::Allow : SkillPermission::Ask;
    if (it->second == "off") return SkillPermission::Off;
    if (it->second == "allow") return skill_may_be_always_allowed(id) ? SkillPermission::Allow : SkillPermission::Ask;
    return SkillPermission::Ask;
}

// ---- quiet hours ----

namespace {
bool in_window(int minute, int from, int to) {
    if (from == to) return false;
    if (from < to) return minute >= from && minute < to;
    return minute >= from || minute < to;
}
}  // namespace

bool companion_quiet_at(const CompanionSettings& c, int minute_of_day) {
    auto start = parse_hh_mm(c.quiet_start);
    auto end = parse_hh_mm(c.quiet_end);
    if (!start || !end) return false;
    return in_window(minute_of_day, *start, *end);
}

bool phone_push_allowed(const PhonePrefs& p, std::string_view kind, std::int64_t now_ms) {
    if (kind == "critical") return true;
    if (kind == "proposal" && !p.proposals) return false;
    if (kind == "alert" && !p.alerts) return false;
    if (kind == "brief" && !p.brief) return false;
    if (kind == "report" && !p.report) return false;
    if (kind == "trade" && !p.trades) return false;
    if (!p.quiet || p.quiet_from == p.quiet_to) return true;
    std::int64_t minutes = now_ms >= 0 ? now_ms / 60000 : -((-now_ms + 59999) / 60000);
    std::int64_t local = ((minutes + p.utc_offset_min) % 1440 + 1440) % 1440;
    std::int64_t from = p.quiet_from, to = p.quiet_to;
    bool quiet = from < to ? (local >= from && local < to) : (local >= from || local < to);
    return !quiet;
}

// ---- notify ----

Result<std::string> check_telegram_chat_id(std::string_view input) {
    std::string_view t = text::trim(input);
    if (!t.empty() && t.front() == '@') {
        std::string_view name = t.substr(1);
        bool ok = name.size() >= 5 && name.size() <= 32 &&
                  std::all_of(name.begin(), name.end(), [](char c) { return is_alpha(c) || is_digit(c) || c == '_'; });
        if (ok) return std::string(t);
        return fail(std::string(kChatIdMessage));
    }
    std::string_view digits = t;
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 20 || !std::all_of(digits.begin(), digits.end(), is_digit))
        return fail(std::string(kChatIdMessage));
    return std::string(t);
}

std::uint32_t clamp_disconnect_minutes(std::uint32_t minutes) { return std::clamp<std::uint32_t>(minutes, 1, 240); }

Result<ChannelPrefs*> notify_channel(NotifySettings& n, std::string_view channel) {
    if (channel == "telegram") return &n.telegram;
    if (channel == "discord") return &n.discord;
    return fail(fmt::format("unknown channel {}", channel));
}

}  // namespace corvane::settings

#include "agents/trading_day/positions.hpp"

#include <charconv>
#include <cmath>

#include "agents/trading_day/plan_check.hpp"
#include "core/text/text.hpp"
#include "core/time/time.hpp"

namespace corvane::trading_day {
namespace {

const std::string* find(const PositionFields& p, std::string_view key) {
    auto it = p.find(std::string(key));
    return it == p.end() ? nullptr : &it->second;
}

std::optional<std::int64_t> read_ticket(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

bool fixed_digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

// "%Y.%m.%d %H:%M:%S", the wall time read as UTC.
std::optional<std::int64_t> read_time(std::string_view s) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    if (s.size() != 19 || s[4] != '.' || s[7] != '.' || s[10] != ' ' || s[13] != ':' || s[16] != ':') return std::nullopt;
    if (!fixed_digits(s, 0, 4, y) || !fixed_digits(s, 5, 2, mo) || !fixed_digits(s, 8, 2, d) ||
        !fixed_digits(s, 11, 2, h) || !fixed_digits(s, 14, 2, mi) || !fixed_digits(s, 17, 2, se))
        return std::nullopt;
    if (!is_valid_date(y, mo, d) || h > 23 || mi > 59 || se > 59) return std::nullopt;
    return (days_from_civil(y, mo, d) * 86'400 + h * 3600 + mi * 60 + se) * 1000;
}

// Full Unicode upper case; ASCII text, the usual case, without the case-mapping library.
std::string upper(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return text::to_upper_unicode(s);
    return text::to_upper_ascii(s);
}

}  // namespace

double position_number(const PositionFields& position, std::string_view key) {
    const std::string* text = find(position, key);
    if (!text || text->empty()) return 0;
    std::string_view s = *text;
    // from_chars takes no leading "+"; a second sign after it is refused below.
    if (s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return 0;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return 0;
    return v;
}

std::vector<PositionRow> parse_position_rows(const std::vector<PositionFields>& positions, const DayContext& ctx) {
    std::vector<PositionRow> out;
    for (const auto& p : positions) {
        const std::string* type = find(p, "TYPE");
        std::string side = upper(type ? *type : "");
        if (side != "BUY" && side != "SELL") continue;
        const std::string* ticket_text = find(p, "TICKET");
        auto ticket = ticket_text ? read_ticket(*ticket_text) : std::nullopt;
        if (!ticket) continue;
        PositionRow r;
        r.side = std::move(side);
        r.ticket = *ticket;
        if (const std::string* t = find(p, "TIME")) r.time_ms = read_time(*t);
        const std::string* symbol = find(p, "SYMBOL");
        r.symbol = upper(symbol ? *symbol : "");
        r.lots = position_number(p, "LOTS");
        r.net = round_cents(position_number(p, "PROFIT") + position_number(p, "SWAP"));
        if (r.time_ms) {
            r.in_day = ctx.start_ms <= *r.time_ms && *r.time_ms < ctx.end_ms;
            r.before_day = *r.time_ms < ctx.start_ms;
        }
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace corvane::trading_day

#include "engine/risk/risk_text.hpp"

#include "core/text/text.hpp"
#include "core/time/time.hpp"

#include <charconv>
#include <cmath>

#include <date/tz.h>
#include <fmt/format.h>

namespace corvane::risk {

std::string plain_number(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (r.ec != std::errc{}) return fmt::format("{}", v);
    return std::string(buf, r.ptr);
}

std::string fixed_number(double v, int decimals) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return fmt::format("{:.{}f}", v, decimals);
}

std::string share_text(double pct) {
    if (pct > 0.0 && pct < 0.005) return "under 0.01%";
    return fixed_number(pct, 2) + "%";
}

const date::time_zone* local_zone() { return system_zone(); }

std::string local_time_text(std::int64_t ms, const date::time_zone* zone, std::string_view format) {
    try {
        if (!zone) zone = local_zone();
        if (!zone) return {};
        // Whole minutes are shown; seconds are dropped rather than rounded.
        date::sys_time<std::chrono::seconds> t{
            std::chrono::seconds{ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000)}};
        auto zt = date::make_zoned(zone, t);
        return date::format(std::string(format), zt.get_local_time());
    } catch (...) {
        return {};
    }
}


std::string trim_ws(std::string_view s) { return std::string(text::trim(s)); }

}  // namespace corvane::risk

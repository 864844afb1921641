#include "agents/scorecard/texts.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/text/text.hpp"

namespace corvane::scorecard {

namespace {
double rounded(double v, int decimals) {
    const double r = text::round_dp(v, decimals);
    return r == 0 ? 0.0 : r;  // -0.0 reads as zero
}
}  // namespace

std::string fixed(double v, int decimals) {
    if (!std::isfinite(v)) return text::number_text(v);
    return text::number_fixed(rounded(v, decimals), decimals);
}

std::string signed_fixed(double v, int decimals) {
    if (!std::isfinite(v)) return std::isnan(v) || v < 0 ? text::number_text(v) : "+" + text::number_text(v);
    return fmt::format("{:+.{}f}", rounded(v, decimals), decimals < 0 ? 0 : decimals);
}

std::string signed_int(std::int64_t v) { return fmt::format("{:+}", v); }

std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t c = text::next_char(text, i);
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029)
            out += ' ';
        else
            text::append_utf8(out, c);
    }
    return text::truncate_chars(out, 200);
}

}  // namespace corvane::scorecard

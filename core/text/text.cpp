#include "core/text/text.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include "core/json/json.hpp"

namespace corvane::text {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
std::size_t sequence_length(std::string_view s, std::size_t i, char32_t* out = nullptr) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    unsigned char c = b(0);
    if (c < 0x80) {
        if (out) *out = c;
        return 1;
    }
    std::size_t n;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    if (out) *out = cp;
    return n;
}

std::size_t step(std::string_view s, std::size_t i) {
    std::size_t n = sequence_length(s, i);
    return n == 0 ? 1 : n;
}

// Start of the character that ends right before byte `end` (end > 0).
std::size_t previous_start(std::string_view s, std::size_t end) {
    // A valid sequence is at most 4 bytes; try the longest that ends exactly at `end`.
    for (std::size_t len = std::min<std::size_t>(4, end); len >= 2; --len) {
        if (sequence_length(s, end - len) == len) return end - len;
    }
    return end - 1;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view s, std::size_t i) { return sequence_length(s, i); }

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += step(s, i)) ++n;
    return n;
}

std::string_view prefix_chars(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < s.size(); ++k) i += step(s, i);
    return s.substr(0, i);
}

std::string truncate_chars(std::string_view s, std::size_t n) { return std::string(prefix_chars(s, n)); }

std::string_view suffix_chars(std::string_view s, std::size_t n) {
    std::size_t i = s.size();
    for (std::size_t k = 0; k < n && i > 0; ++k) i = previous_start(s, i);
    return s.substr(i);
}

std::string_view truncate_bytes(std::string_view s, std::size_t max_bytes) {
    if (s.size() <= max_bytes) return s;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t n = step(s, i);
        if (i + n > max_bytes) break;
        i += n;
    }
    return s.substr(0, i);
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t c;
        std::size_t n = sequence_length(s, i, &c);
        if (n == 0 || !is_unicode_space(c)) break;
        i += n;
    }
    return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        std::size_t start = previous_start(s, end);
        char32_t c;
        std::size_t n = sequence_length(s, start, &c);
        if (n != end - start || !is_unicode_space(c)) break;
        end = start;
    }
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string_view trim_ascii(std::string_view s) {
    constexpr std::string_view ws = " \t\n\r\f\v";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return s.substr(s.size());
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

char32_t next_char(std::string_view s, std::size_t& i) {
    char32_t c;
    std::size_t n = sequence_length(s, i, &c);
    if (n == 0) {
        ++i;
        return 0xFFFD;
    }
    i += n;
    return c;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = sequence_length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string to_valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = sequence_length(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

namespace {
template <class V>
std::string join_impl(const std::vector<V>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out.append(sep);
        out.append(parts[k]);
    }
    return out;
}
}  // namespace

std::string strings_join(const std::vector<std::string>& parts, std::string_view separator) {
    return join_impl(parts, separator);
}
std::string strings_join(const std::vector<std::string_view>& parts, std::string_view separator) {
    return join_impl(parts, separator);
}

std::string i64_to_string(std::int64_t v) { return fmt::format_int(v).str(); }

std::string to_lower_ascii(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string to_upper_ascii(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

namespace {

using CaseFn = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

const UCaseMap* root_case_map() {
    static UCaseMap* map = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCaseMap* m = ucasemap_open("", 0, &status);
        return U_SUCCESS(status) ? m : nullptr;
    }();
    return map;
}

// Maps one run of valid UTF-8 with ICU, appending to out.
void map_run(std::string& out, std::string_view run, CaseFn fn) {
    const UCaseMap* map = root_case_map();
    std::size_t at = out.size();
    // Case mapping grows a text by at most three times (one character to three).
    out.resize(at + run.size() * 3 + 4);
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = map ? fn(map, out.data() + at, static_cast<int32_t>(out.size() - at), run.data(),
                         static_cast<int32_t>(run.size()), &status)
                    : -1;
    if (map && status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(at + static_cast<std::size_t>(n));
        status = U_ZERO_ERROR;
        n = fn(map, out.data() + at, n, run.data(), static_cast<int32_t>(run.size()), &status);
    }
    if (!map || U_FAILURE(status) || n < 0) {
        out.resize(at);
        out.append(run);
        return;
    }
    out.resize(at + static_cast<std::size_t>(n));
}

std::string map_case(std::string_view s, CaseFn fn, bool upper) {
    bool ascii = true;
    for (unsigned char c : s)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return upper ? to_upper_ascii(s) : to_lower_ascii(s);
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t i = 0, run = 0;
    while (i < s.size()) {
        std::size_t n = utf8_sequence_length(s, i);
        if (n == 0) {
            if (i > run) map_run(out, s.substr(run, i - run), fn);
            out.push_back(s[i]);
            run = ++i;
            continue;
        }
        i += n;
    }
    if (i > run) map_run(out, s.substr(run, i - run), fn);
    return out;
}

}  // namespace

std::string to_upper_unicode(std::string_view s) { return map_case(s, &ucasemap_utf8ToUpper, true); }
std::string to_lower_unicode(std::string_view s) { return map_case(s, &ucasemap_utf8ToLower, false); }

std::string number_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    return json_float_text(v, kPlainFloat);
}

double round_dp(double x, int decimals) {
    if (!std::isfinite(x)) return x;
    const double scale = std::pow(10.0, decimals);
    const double scaled = x * scale;
    if (!std::isfinite(scaled)) return x;
    return std::round(scaled) / scale;
}

std::string number_fixed(double v, int decimals) {
    if (!std::isfinite(v)) return number_text(v);
    return fmt::format("{:.{}f}", v, decimals < 0 ? 0 : decimals);
}

namespace {
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

void base64_append(std::string& out, std::string_view bytes) {
    const std::size_t start = out.size();
    out.resize(start + (bytes.size() + 2) / 3 * 4);
    char* o = out.data() + start;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        *o++ = kBase64[(v >> 18) & 63];
        *o++ = kBase64[(v >> 12) & 63];
        *o++ = kBase64[(v >> 6) & 63];
        *o++ = kBase64[v & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t v = std::uint32_t{in[i]} << 16;
        if (rest == 2) v |= std::uint32_t{in[i + 1]} << 8;
        *o++ = kBase64[(v >> 18) & 63];
        *o++ = kBase64[(v >> 12) & 63];
        *o++ = rest == 2 ? kBase64[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    base64_append(out, bytes);
    return out;
}

namespace {
// 0-63 for the alphabet, 64 for anything else (the padding included).
struct Base64Table {
    std::uint8_t v[256];
    constexpr Base64Table() : v() {
        for (auto& x : v) x = 64;
        for (int k = 0; k < 64; ++k) v[static_cast<unsigned char>(kBase64[k])] = static_cast<std::uint8_t>(k);
    }
};
constexpr Base64Table kBase64Values;
}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    if (text.empty()) return out;
    out.resize(text.size() / 4 * 3);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    char* o = out.data();
    const std::size_t full = text.size() - 4;  // every group but the last has no padding
    for (std::size_t i = 0; i < full; i += 4) {
        const std::uint32_t a = kBase64Values.v[in[i]], b = kBase64Values.v[in[i + 1]], c = kBase64Values.v[in[i + 2]],
                            d = kBase64Values.v[in[i + 3]];
        if ((a | b | c | d) & 64) return std::nullopt;
        const std::uint32_t n = (a << 18) | (b << 12) | (c << 6) | d;
        *o++ = static_cast<char>(n >> 16);
        *o++ = static_cast<char>((n >> 8) & 0xFF);
        *o++ = static_cast<char>(n & 0xFF);
    }
    // The last group: padding only in its last two places, and no letter after it.
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
        const unsigned char ch = in[full + k];
        if (ch == '=' && k >= 2) {
            ++pad;
            v[k] = 0;
            continue;
        }
        if (pad > 0) return std::nullopt;
        v[k] = kBase64Values.v[ch];
        if (v[k] == 64) return std::nullopt;
    }
    const std::uint32_t n = (std::uint32_t(v[0]) << 18) | (std::uint32_t(v[1]) << 12) | (std::uint32_t(v[2]) << 6) | std::uint32_t(v[3]);
    // The bits the padding leaves unused must be zero.
    if (pad == 1 && (n & 0xFF) != 0) return std::nullopt;
    if (pad == 2 && (n & 0xFFFF) != 0) return std::nullopt;
    *o++ = static_cast<char>((n >> 16) & 0xFF);
    if (pad < 2) *o++ = static_cast<char>((n >> 8) & 0xFF);
    if (pad < 1) *o++ = static_cast<char>(n & 0xFF);
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

std::optional<double> read_decimal(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::string_view body = s;
    bool neg = false;
    if (body.front() == '+' || body.front() == '-') {
        neg = body.front() == '-';
        body.remove_prefix(1);
        if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
    }
    // from_chars takes no leading "+" and no hexadecimal prefix; infinity and NaN spellings are
    // accepted as the standard float text has them.
    if (body.size() > 1 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) return std::nullopt;
    double v = 0;
    auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    if (p != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity and underflow as zero, as standard float parsing does.
        bool big = false;
        auto e = body.find_first_of("eE");
        if (e != std::string_view::npos && e + 1 < body.size() && body[e + 1] != '-') big = true;
        if (e == std::string_view::npos) big = true;
        v = big ? HUGE_VAL : 0.0;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return neg ? -v : v;
}

}  // namespace corvane::text

#include "agents/statement/decode.hpp"

#include <cstdint>
#include <cstring>

#include "core/text/text.hpp"

namespace corvane::statement {
namespace {

constexpr std::size_t kSampleBytes = 1'024;

// Windows-1252 0x80..0x9F; the unassigned bytes map to themselves.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D,
    0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A,
    0x0153, 0x009D, 0x017E, 0x0178};

void put(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Length of the run of ASCII bytes at the start of s.
std::size_t ascii_run(const unsigned char* s, std::size_t n) {
    std::size_t i = 0;
    while (i + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);
        if (w & 0x8080808080808080ull) break;
        i += 8;
    }
    while (i < n && s[i] < 0x80) ++i;
    return i;
}

bool valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0;
    while (i < s.size()) {
        i += ascii_run(p + i, s.size() - i);
        if (i >= s.size()) break;
        std::size_t n = text::utf8_sequence_length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace

void utf8_replacing(std::string_view bytes, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    out.reserve(out.size() + bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t run = ascii_run(p + i, bytes.size() - i);
        out.append(bytes.substr(i, run));
        i += run;
        if (i >= bytes.size()) break;
        std::size_t n = text::utf8_sequence_length(bytes, i);
        if (n == 0) {
            out.append("\xEF\xBF\xBD");
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
}

void utf16_to_utf8(std::string_view bytes, bool little_endian, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t units = bytes.size() / 2;
    out.reserve(out.size() + units + units / 2);
    auto unit = [&](std::size_t k) -> char16_t {
        return little_endian ? static_cast<char16_t>(p[2 * k] | (p[2 * k + 1] << 8))
                             : static_cast<char16_t>((p[2 * k] << 8) | p[2 * k + 1]);
    };
    for (std::size_t k = 0; k < units; ++k) {
        char16_t u = unit(k);
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            if (k + 1 < units) {
                char16_t low = unit(k + 1);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    put(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
                    ++k;
                    continue;
                }
            }
            put(out, 0xFFFD);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            put(out, 0xFFFD);
        } else {
            put(out, u);
        }
    }
}

void windows1252_to_utf8(std::string_view bytes, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    out.reserve(out.size() + bytes.size() + bytes.size() / 8);
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t run = ascii_run(p + i, bytes.size() - i);
        out.append(bytes.substr(i, run));
        i += run;
        if (i >= bytes.size()) break;
        unsigned char b = p[i++];
        put(out, b < 0xA0 ? kCp1252High[b - 0x80] : b);
    }
}

DecodedText decode_statement_bytes(std::string_view bytes) {
    DecodedText d;
    auto starts = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
    if (starts("\xEF\xBB\xBF")) {
        utf8_replacing(bytes.substr(3), d.text);
        d.encoding = "UTF-8 (with BOM)";
        return d;
    }
    if (starts("\xFF\xFE")) {
        utf16_to_utf8(bytes.substr(2), true, d.text);
        d.encoding = "UTF-16 LE";
        return d;
    }
    if (starts("\xFE\xFF")) {
        utf16_to_utf8(bytes.substr(2), false, d.text);
        d.encoding = "UTF-16 BE";
        return d;
    }
    if (bytes.size() >= 4) {
        std::string_view sample = bytes.substr(0, kSampleBytes);
        std::size_t odd = 0, even = 0;
        for (std::size_t i = 0; i < sample.size(); ++i)
            if (sample[i] == '\0') (i % 2 ? odd : even)++;
        const std::size_t pairs = sample.size() / 2;
        if (10 * odd >= 6 * pairs && 10 * even < pairs) {
            utf16_to_utf8(bytes, true, d.text);
            d.encoding = "UTF-16 LE";
            return d;
        }
        if (10 * odd < pairs && 10 * even >= 6 * pairs) {
            utf16_to_utf8(bytes, false, d.text);
            d.encoding = "UTF-16 BE";
            return d;
        }
    }
    if (valid_utf8(bytes)) {
        d.text.assign(bytes);
        d.encoding = "UTF-8";
        return d;
    }
    windows1252_to_utf8(bytes, d.text);
    d.encoding = "Windows-1252";
    return d;
}

}  // namespace corvane::statement

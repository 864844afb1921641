#include "platform/net/url.hpp"

#include <arpa/inet.h>
#include <unicode/uidna.h>

#include <vector>

#include "core/text/text.hpp"

namespace corvane::net {
namespace {

using Bytes = std::string;

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
    return default_port(scheme).has_value() || scheme == "file";
}

bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-encode sets of the standard.
bool c0_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
bool fragment_set(unsigned char c) { return c0_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`'; }
bool query_set(unsigned char c) { return c0_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>'; }
bool special_query_set(unsigned char c) { return query_set(c) || c == '\''; }
bool path_set(unsigned char c) { return query_set(c) || c == '?' || c == '`' || c == '{' || c == '}'; }
bool userinfo_set(unsigned char c) {
    return path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
           c == '|';
}

void encode_into(std::string& out, unsigned char c, bool (*set)(unsigned char)) {
    static constexpr char digits[] = "0123456789ABCDEF";
    if (set(c)) {
        out.push_back('%');
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    } else {
        out.push_back(static_cast<char>(c));
    }
}

std::string encode(std::string_view s, bool (*set)(unsigned char)) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) encode_into(out, c, set);
    return out;
}

Bytes percent_decode(std::string_view s) {
    Bytes out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_value(static_cast<unsigned char>(s[i + 1])) >= 0 &&
            hex_value(static_cast<unsigned char>(s[i + 2])) >= 0) {
            out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(s[i + 1])) * 16 +
                                            hex_value(static_cast<unsigned char>(s[i + 2]))));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// IPv4 number: decimal, 0x hexadecimal or 0-led octal. Values above 2^32 are capped there (they
// fail the range checks anyway).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    std::uint64_t v = 0;
    for (unsigned char c : s) {
        int d = hex_value(c);
        if (d < 0 || d >= radix) return std::nullopt;
        v = v * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
        if (v > (1ull << 32)) v = (1ull << 33);
    }
    return v;
}

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            break;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
    return parts;
}

bool ends_in_number(std::string_view s) {
    auto parts = split_dots(s);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), [](unsigned char c) { return is_digit(c); }))
        return true;
    return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view s) {
    auto parts = split_dots(s);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto p : parts) {
        auto n = parse_ipv4_number(p);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    std::uint64_t limit = 1;
    for (std::size_t i = 0; i < 5 - numbers.size(); ++i) limit *= 256;
    if (numbers.back() >= limit) return std::nullopt;
    std::uint64_t v = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) v += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(v);
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view s) {
    std::array<std::uint16_t, 8> a{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> int { return i < s.size() ? static_cast<unsigned char>(s[i]) : -1; };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (at(p) != -1) {
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            if (compress != -1) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && at(p) != -1 && hex_value(static_cast<unsigned char>(at(p))) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(at(p))));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return std::nullopt;
            p -= static_cast<std::size_t>(length);
            if (piece > 6) return std::nullopt;
            int seen = 0;
            while (at(p) != -1) {
                int v4 = -1;
                if (seen > 0) {
                    if (at(p) == '.' && seen < 4) ++p;
                    else return std::nullopt;
                }
                if (at(p) == -1 || !is_digit(static_cast<unsigned char>(at(p)))) return std::nullopt;
                while (at(p) != -1 && is_digit(static_cast<unsigned char>(at(p)))) {
                    int d = at(p) - '0';
                    if (v4 == -1) v4 = d;
                    else if (v4 == 0) return std::nullopt;
                    else v4 = v4 * 10 + d;
                    if (v4 > 255) return std::nullopt;
                    ++p;
                }
                a[piece] = static_cast<std::uint16_t>(a[piece] * 0x100 + v4);
                ++seen;
                if (seen == 2 || seen == 4) ++piece;
            }
            if (seen != 4) return std::nullopt;
            break;
        } else if (at(p) == ':') {
            ++p;
            if (at(p) == -1) return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        a[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress != -1) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(a[piece], a[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return a;
}

std::string ipv6_text(const std::array<std::uint16_t, 8>& a) {
    int best = -1, best_len = 1;
    for (int i = 0; i < 8;) {
        if (a[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && a[j] == 0) ++j;
        if (j - i > best_len) {
            best = i;
            best_len = j - i;
        }
        i = j;
    }
    std::string out;
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && a[i] == 0) continue;
        ignore0 = false;
        if (best == i) {
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        out += fmt::format("{:x}", a[i]);
        if (i != 7) out += ':';
    }
    return out;
}

std::string ipv4_text(std::uint32_t v) {
    return fmt::format("{}.{}.{}.{}", v >> 24, (v >> 16) & 255, (v >> 8) & 255, v & 255);
}

bool forbidden_host_char(unsigned char c) {
    switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
        return true;
    default:
        return false;
    }
}
bool forbidden_domain_char(unsigned char c) {
    return forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// UTS #46 to ASCII with the standard's options (no hyphen checks, no DNS length checks, bidi and
// joiner checks on, nontransitional).
std::optional<std::string> domain_to_ascii(const std::string& domain) {
    UErrorCode status = U_ZERO_ERROR;
    static UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                             UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                         &status);
    if (!idna) return std::nullopt;
    status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    std::string out(domain.size() * 4 + 64, '\0');
    int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.assign(static_cast<std::size_t>(n) + 1, '\0');
        info = UIDNA_INFO_INITIALIZER;
        n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                   static_cast<int32_t>(out.size()), &info, &status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    const std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                  UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                  UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if (info.errors & ~ignored) return std::nullopt;
    out.resize(static_cast<std::size_t>(n));
    return out;
}

Status parse_host(std::string_view input, Url& url) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']') return fail("invalid IPv6 address");
        auto a = parse_ipv6(input.substr(1, input.size() - 2));
        if (!a) return fail("invalid IPv6 address");
        url.host_kind = HostKind::Ipv6;
        url.host = "[" + ipv6_text(*a) + "]";
        return {};
    }
    std::string domain = text::to_valid_utf8(percent_decode(input));
    bool plain = std::all_of(domain.begin(), domain.end(), [](unsigned char c) { return c < 0x80; });
    std::string ascii;
    if (plain && text::to_lower_ascii(domain).find("xn--") == std::string::npos) {
        ascii = text::to_lower_ascii(domain);
    } else {
        auto mapped = domain_to_ascii(domain);
        if (!mapped) return fail("invalid host");
        ascii = std::move(*mapped);
    }
    if (ascii.empty()) return fail("invalid host");
    for (unsigned char c : ascii)
        if (forbidden_domain_char(c)) return fail("invalid host");
    if (ends_in_number(ascii)) {
        auto v4 = parse_ipv4(ascii);
        if (!v4) return fail("invalid IPv4 address");
        url.host_kind = HostKind::Ipv4;
        url.host = ipv4_text(*v4);
        return {};
    }
    url.host_kind = HostKind::Domain;
    url.host = std::move(ascii);
    return {};
}

bool single_dot(std::string_view s) { return s == "." || text::iequals_ascii(s, "%2e"); }
bool double_dot(std::string_view s) {
    return s == ".." || text::iequals_ascii(s, ".%2e") || text::iequals_ascii(s, "%2e.") ||
           text::iequals_ascii(s, "%2e%2e");
}

struct Parser {
    std::string_view s;
    std::size_t p = 0;
    Url url;
    std::vector<std::string> path;

    int at(std::size_t i) const { return i < s.size() ? static_cast<unsigned char>(s[i]) : -1; }
    bool slash(int c) const { return c == '/' || c == '\\'; }

    // From p: path, query and fragment (path state).
    void parse_path() {
        std::string buffer;
        for (;; ++p) {
            int c = at(p);
            if (c == -1 || slash(c) || c == '?' || c == '#') {
                if (double_dot(buffer)) {
                    if (!path.empty()) path.pop_back();
                    if (!slash(c)) path.emplace_back();
                } else if (single_dot(buffer) && !slash(c)) {
                    path.emplace_back();
                } else if (!single_dot(buffer)) {
                    path.push_back(buffer);
                }
                buffer.clear();
                if (c == '?' || c == '#') break;
                if (c == -1) return;
            } else {
                encode_into(buffer, static_cast<unsigned char>(c), path_set);
            }
        }
        parse_query_fragment();
    }

    // From p at '?' or '#' (or the end).
    void parse_query_fragment() {
        if (at(p) == '?') {
            ++p;
            std::size_t end = s.find('#', p);
            if (end == std::string_view::npos) end = s.size();
            url.query = encode(s.substr(p, end - p), special_query_set);
            p = end;
        }
        if (at(p) == '#') {
            url.fragment = encode(s.substr(p + 1), fragment_set);
            p = s.size();
        }
    }

    // From p after the slashes: userinfo, host, port, then the path.
    Status parse_authority() {
        std::size_t end = p;
        while (end < s.size() && s[end] != '/' && s[end] != '\\' && s[end] != '?' && s[end] != '#') ++end;
        std::string_view auth = s.substr(p, end - p);
        std::size_t at_sign = auth.rfind('@');
        if (at_sign != std::string_view::npos) {
            std::string_view userinfo = auth.substr(0, at_sign);
            std::size_t colon = userinfo.find(':');
            url.username = encode(userinfo.substr(0, colon), userinfo_set);
            if (colon != std::string_view::npos) url.password = encode(userinfo.substr(colon + 1), userinfo_set);
            auth.remove_prefix(at_sign + 1);
            if (auth.empty()) return fail("invalid host");
        }
        // Host and port: a ':' outside brackets starts the port.
        bool in_brackets = false;
        std::size_t colon = std::string_view::npos;
        for (std::size_t i = 0; i < auth.size(); ++i) {
            if (auth[i] == '[') in_brackets = true;
            else if (auth[i] == ']') in_brackets = false;
            else if (auth[i] == ':' && !in_brackets) {
                colon = i;
                break;
            }
        }
        std::string_view host = auth.substr(0, colon);
        if (host.empty()) return fail("invalid host");
        auto h = parse_host(host, url);
        if (!h) return h;
        if (colon != std::string_view::npos) {
            std::string_view port = auth.substr(colon + 1);
            if (!port.empty()) {
                std::uint32_t v = 0;
                for (char c : port) {
                    if (!is_digit(static_cast<unsigned char>(c))) return fail("invalid port");
                    v = v * 10 + static_cast<std::uint32_t>(c - '0');
                    if (v > 65535) return fail("invalid port");
                }
                if (default_port(url.scheme) != v) url.port = static_cast<std::uint16_t>(v);
            }
        }
        p = end;
        // Path start: one slash is consumed.
        if (slash(at(p))) ++p;
        parse_path();
        return {};
    }
};

}  // namespace

bool Url::special() const { return is_special_scheme(scheme); }

std::uint16_t Url::effective_port() const {
    if (port) return *port;
    return default_port(scheme).value_or(0);
}

std::string Url::host_address() const {
    if (host_kind == HostKind::Ipv6) return host.substr(1, host.size() - 2);
    return host;
}

std::string Url::origin() const {
    std::string out = scheme + "://" + host;
    if (port) out += ":" + std::to_string(*port);
    return out;
}

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host_kind != HostKind::None) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += host;
        if (port) out += ":" + std::to_string(*port);
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

Result<Url> parse_url(std::string_view input, const Url* base) {
    // Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
    std::string cleaned;
    cleaned.reserve(input.size());
    for (char c : input)
        if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);

    Parser ps;
    ps.s = cleaned;
    std::string scheme;
    if (!cleaned.empty() && is_alpha(static_cast<unsigned char>(cleaned[0]))) {
        std::size_t i = 1;
        while (i < cleaned.size() && (is_alpha(static_cast<unsigned char>(cleaned[i])) ||
                                      is_digit(static_cast<unsigned char>(cleaned[i])) || cleaned[i] == '+' ||
                                      cleaned[i] == '-' || cleaned[i] == '.'))
            ++i;
        if (i < cleaned.size() && cleaned[i] == ':') {
            scheme = text::to_lower_ascii(std::string_view(cleaned).substr(0, i));
            ps.p = i + 1;
        }
    }

    auto finish = [&]() -> Result<Url> {
        if (ps.url.special()) {
            ps.url.path.clear();
            for (const auto& seg : ps.path) ps.url.path += "/" + seg;
        }
        return std::move(ps.url);
    };

    bool relative = false;
    if (!scheme.empty()) {
        ps.url.scheme = scheme;
        if (!is_special_scheme(scheme) || scheme == "file") {
            ps.url.path = cleaned.substr(ps.p);
            return std::move(ps.url);
        }
        bool two_slashes = ps.at(ps.p) == '/' && ps.at(ps.p + 1) == '/';
        if (base && base->scheme == scheme && !two_slashes) {
            relative = true;
        } else {
            while (ps.slash(ps.at(ps.p))) ++ps.p;
            auto a = ps.parse_authority();
            if (!a) return std::unexpected(a.error());
            return finish();
        }
    } else {
        if (!base) return fail("relative address without a base");
        if (!base->special()) return fail("relative address without a base");
        ps.url.scheme = base->scheme;
        relative = true;
    }

    if (relative) {
        ps.url.scheme = base->scheme;
        int c = ps.at(ps.p);
        if (ps.slash(c)) {
            if (ps.slash(ps.at(ps.p + 1))) {
                while (ps.slash(ps.at(ps.p))) ++ps.p;
                auto a = ps.parse_authority();
                if (!a) return std::unexpected(a.error());
                return finish();
            }
            ps.url.username = base->username;
            ps.url.password = base->password;
            ps.url.host_kind = base->host_kind;
            ps.url.host = base->host;
            ps.url.port = base->port;
            ++ps.p;
            ps.parse_path();
            return finish();
        }
        ps.url.username = base->username;
        ps.url.password = base->password;
        ps.url.host_kind = base->host_kind;
        ps.url.host = base->host;
        ps.url.port = base->port;
        // The base's path as segments.
        std::string_view bp = base->path;
        if (!bp.empty() && bp.front() == '/') bp.remove_prefix(1);
        std::size_t start = 0;
        while (true) {
            std::size_t slash = bp.find('/', start);
            ps.path.emplace_back(bp.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }
        if (c == '?' || c == '#' || c == -1) {
            if (c != '?') ps.url.query = base->query;
            ps.parse_query_fragment();
            return finish();
        }
        if (!ps.path.empty()) ps.path.pop_back();
        ps.parse_path();
        return finish();
    }
    return finish();
}

std::string IpAddress::text() const {
    char buf[INET6_ADDRSTRLEN] = {};
    inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buf, sizeof buf);
    return buf;
}

std::optional<IpAddress> parse_ip_text(std::string_view text) {
    std::string t(text);
    IpAddress a;
    if (inet_pton(AF_INET, t.c_str(), a.bytes.data()) == 1) return a;
    a.v6 = true;
    if (inet_pton(AF_INET6, t.c_str(), a.bytes.data()) == 1) return a;
    return std::nullopt;
}

}  // namespace corvane::net

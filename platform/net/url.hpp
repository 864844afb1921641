#pragma once
// Reading of web addresses by the WHATWG URL Standard, as browsers read them, for the schemes this
// program fetches (http and https, and the other special schemes so that their addresses are
// recognised as such). Host names are mapped by UTS #46 (ICU); IPv4 numbers in every form a browser
// accepts (0x7f.1, 127.1, 2130706433) become dotted addresses, bracketed IPv6 is compressed.
// Other schemes are recognised but their rest is kept opaque.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result/result.hpp"

namespace corvane::net {

enum class HostKind { None, Domain, Ipv4, Ipv6, Opaque };

struct Url {
    std::string scheme;    // lower case, without ':'
    std::string username;  // percent-encoded as serialised
    std::string password;
    HostKind host_kind = HostKind::None;
    std::string host;      // serialised: name, dotted IPv4, or [IPv6]
    std::optional<std::uint16_t> port;  // none when absent or the scheme's default
    std::string path;      // serialised path ("/a/b"), or the opaque rest of a non-special URL
    std::optional<std::string> query;     // without '?'
    std::optional<std::string> fragment;  // without '#'

    bool special() const;
    // The port to connect to: the explicit one or the scheme's default (0 when there is none).
    std::uint16_t effective_port() const;
    // The host without brackets (an IPv6 literal as plain text).
    std::string host_address() const;
    // The whole address as text.
    std::string href() const;
    // Scheme, host and port as "https://example.com:8443".
    std::string origin() const;
};

// Parses an absolute address, or a relative one against base. The error text is the parser's
// description of the problem (for example "invalid host" or "relative address without a base").
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// IPv4 and IPv6 address values.
struct IpAddress {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first 4 bytes
    std::string text() const;              // dotted IPv4 or compressed IPv6 (no brackets)
};

// A plain address text as the system writes it ("10.0.0.5", "::1", "::ffff:10.0.0.1").
std::optional<IpAddress> parse_ip_text(std::string_view text);

}  // namespace corvane::net

#include "platform/net/address.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

#include "core/text/text.hpp"

namespace corvane::net {
namespace {

bool private_v4(const std::uint8_t* b) {
    const std::uint8_t a0 = b[0], a1 = b[1];
    return a0 == 0 || a0 == 10 || (a0 == 100 && (a1 & 0xC0) == 64) || a0 == 127 || (a0 == 169 && a1 == 254) ||
           (a0 == 172 && (a1 & 0xF0) == 16) || (a0 == 192 && a1 == 168) || a0 >= 224;
}

bool all_zero(const std::uint8_t* b, int n) {
    for (int i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

}  // namespace

bool is_private_address(const IpAddress& a) {
    const std::uint8_t* b = a.bytes.data();
    if (!a.v6) return private_v4(b);
    if (all_zero(b, 15) && (b[15] == 0 || b[15] == 1)) return true;  // :: and ::1
    if (b[0] == 0xfe && (b[1] & 0xC0) == 0x80) return true;          // fe80::/10
    if ((b[0] & 0xFE) == 0xfc) return true;                           // fc00::/7
    if (b[0] == 0xff) return true;                                    // ff00::/8
    const bool mapped = all_zero(b, 10) && b[10] == 0xff && b[11] == 0xff;
    const bool compatible = all_zero(b, 12);
    static constexpr std::uint8_t nat64[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
    const bool translated = std::memcmp(b, nat64, 12) == 0;
    if (mapped || compatible || translated) return private_v4(b + 12);
    return false;
}

bool is_loopback_address(const IpAddress& a) {
    const std::uint8_t* b = a.bytes.data();
    if (!a.v6) return b[0] == 127;
    if (all_zero(b, 15) && b[15] == 1) return true;
    return all_zero(b, 10) && b[10] == 0xff && b[11] == 0xff && b[12] == 127;
}

bool offline_mode() {
    const char* v = std::getenv("CORVANE_OFFLINE");
    return v && std::string_view(v) == "1";
}

Result<std::optional<std::string>> validate_user_url(std::string_view address) {
    std::string_view t = text::trim(address);
    for (std::size_t i = 0; i < t.size();) {
        if (text::is_unicode_space(text::next_char(t, i))) return fail("the address contains spaces");
    }
    auto url = parse_url(t);
    if (!url) return fail(fmt::format("not a valid address ({})", url.error().message));
    if (url->scheme != "http" && url->scheme != "https") return fail("the address must start with http:// or https://");
    if (!url->username.empty() || !url->password.empty()) return fail("the address carries a user name or password");
    if (url->host_kind == HostKind::None || url->host.empty()) return fail("the address has no host name");
    if (url->host_kind == HostKind::Domain || url->host_kind == HostKind::Opaque) {
        std::string host = url->host;
        while (!host.empty() && host.back() == '.') host.pop_back();
        host = text::to_lower_ascii(host);
        const bool local = host.empty() ||
                           std::any_of(host.begin(), host.end(), [](unsigned char c) { return c >= 0x80; }) ||
                           host.find('%') != std::string::npos || host == "localhost" ||
                           host.ends_with(".localhost") || host.ends_with(".local") || host.ends_with(".internal") ||
                           host.ends_with(".home.arpa") || host.find('.') == std::string::npos;
        if (local) return fail("the address points at this computer or a local network name");
        return std::optional<std::string>(std::move(host));
    }
    auto ip = parse_ip_text(url->host_address());
    if (!ip || is_private_address(*ip)) return fail("the address points at this computer or a private network");
    return std::optional<std::string>();
}

Resolver system_resolver() {
    return [](const std::string& host) -> Result<std::vector<IpAddress>> {
        if (offline_mode()) return fail("names are not looked up while offline");
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
        if (rc != 0) return fail(gai_strerror(rc));
        std::vector<IpAddress> out;
        for (addrinfo* ai = list; ai; ai = ai->ai_next) {
            IpAddress a;
            if (ai->ai_family == AF_INET) {
                auto* sa = reinterpret_cast<sockaddr_in*>(ai->ai_addr);
                std::memcpy(a.bytes.data(), &sa->sin_addr, 4);
            } else if (ai->ai_family == AF_INET6) {
                auto* sa = reinterpret_cast<sockaddr_in6*>(ai->ai_addr);
                a.v6 = true;
                std::memcpy(a.bytes.data(), &sa->sin6_addr, 16);
            } else {
                continue;
            }
            out.push_back(a);
        }
        ::freeaddrinfo(list);
        return out;
    };
}

Status check_public_host(std::string_view address, const Resolver& resolver) {
    CORVANE_TRY(name, validate_user_url(address));
    if (!*name) return {};
    auto addresses = resolver(**name);
    if (!addresses) return {};
    for (const auto& a : *addresses)
        if (is_private_address(a)) return fail("the address resolves to this computer or a private network");
    return {};
}

}  // namespace corvane::net

#pragma once
// The outside address check: which addresses the application may fetch from. An address must be an
// http or https address of a public host with no user name or password, and must neither name nor
// resolve to this computer or a private network.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"
#include "platform/net/url.hpp"

namespace corvane::net {

// True for this computer, private networks, link-local, shared (CGNAT), multicast and reserved
// addresses, and for IPv6 addresses that carry such an IPv4 address (mapped, compatible, NAT64).
// Documentation ranges, 198.18.0.0/15 and fec0::/10 count as public.
bool is_private_address(const IpAddress& a);
inline bool is_private_ip(const IpAddress& a) { return is_private_address(a); }
bool is_loopback_address(const IpAddress& a);

// The host name still to be resolved (lower case, trailing dots removed), or none when the host
// is an address literal (already judged), or the refusal sentence. No network access.
Result<std::optional<std::string>> validate_user_url(std::string_view address);

// A name lookup: the addresses of a host name (no port), or the lookup's error.
using Resolver = std::function<Result<std::vector<IpAddress>>(const std::string& host)>;
// The system resolver. With CORVANE_OFFLINE=1 it asks nothing and fails at once.
Resolver system_resolver();

// validate_user_url and then a name lookup: refused when any address of the name is private. A
// lookup that fails or finds nothing passes (the fetch that follows fails on its own).
Status check_public_host(std::string_view address, const Resolver& resolver = system_resolver());

// Whether CORVANE_OFFLINE=1 is set: no request to any host but loopback, no name lookups.
bool offline_mode();

}  // namespace corvane::net

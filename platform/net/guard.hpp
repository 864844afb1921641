#pragma once
// The network guard: an HTTP client for outside data that can't be steered at this computer or a
// private network, neither by the address, nor by name resolution, nor by a redirect.
//
// Host names are resolved by our resolver once per request chain, only public addresses are kept
// and pinned, so curl never looks the name up again; every connection, to a name or a literal, is
// checked again on the address actually connected to; redirects are followed by our own loop,
// each target passing the outside address check; no proxy is used.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/result/result.hpp"
#include "platform/net/address.hpp"
#include "platform/net/transfer.hpp"

namespace corvane::net {

// Private addresses a fetch may reach anyway: exact address and port pairs. The program's own
// policy allows none; tests allow their loopback fakes.
struct AddressPolicy {
    std::vector<std::pair<std::string, std::uint16_t>> allowed;  // plain address text, port
    bool allows(const IpAddress& address, std::uint16_t port) const;
};

// The guarded resolution of a host name: the outside address check on "https://<name>/" (before
// any lookup), then the lookup, then only the public addresses (or those the policy allows for
// the port) in the order received. Refusals: the check's sentence, "{} has no address",
// "{} resolves to this computer or a private network", or the resolver's own error.
Result<std::vector<IpAddress>> guard_resolve(const std::string& host, std::uint16_t port, const Resolver& resolver,
                                             const AddressPolicy& policy = {});

enum class RedirectStep { Follow, Stop };
// For a redirect target and the addresses requested so far in this chain (the first included):
// stop at five, refuse a target the outside address check refuses ("redirect refused: {}").
Result<RedirectStep> redirect_guard(const std::string& target, const std::vector<std::string>& requested);

struct GuardOptions {
    Resolver resolver = system_resolver();
    AddressPolicy policy;
};

class GuardedClient {
public:
    explicit GuardedClient(GuardOptions options = {});
    // The request and the redirects it leads to; the last answer whatever its status (a redirect
    // answer when the chain is too long or names no target).
    Fetched<HttpAnswer> fetch(HttpRequest request) const;

private:
    GuardOptions options_;
};

}  // namespace corvane::net

#include "app/state/net_policy.hpp"

#include <memory>

namespace corvane::app {

net::GuardOptions NetPolicy::guard_options() const {
    std::lock_guard lock(m_);
    net::GuardOptions o;
    o.policy = policy_;
    if (names_) {
        auto names = std::make_shared<const std::map<std::string, std::vector<net::IpAddress>>>(*names_);
        o.resolver = [names](const std::string& host) -> Result<std::vector<net::IpAddress>> {
            auto it = names->find(host);
            if (it == names->end()) return fail(host + " has no address");
            return it->second;
        };
    }
    return o;
}

Status NetPolicy::install(const Json& body) {
    if (!body.is_object()) return fail("the address policy is an object");
    net::AddressPolicy policy;
    if (auto it = body.find("allow"); it != body.end()) {
        if (!it->is_array()) return fail("allow is a list of [address, port] pairs");
        for (const auto& pair : *it) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_number_unsigned() ||
                pair[1].get<std::uint64_t>() > 65535)
                return fail("allow is a list of [address, port] pairs");
            auto ip = net::parse_ip_text(pair[0].get<std::string>());
            if (!ip) return fail("not an address: " + pair[0].get<std::string>());
            policy.allowed.emplace_back(ip->text(), static_cast<std::uint16_t>(pair[1].get<std::uint64_t>()));
        }
    }
    std::optional<std::map<std::string, std::vector<net::IpAddress>>> names;
    if (auto it = body.find("names"); it != body.end()) {
        if (!it->is_object()) return fail("names maps a host name to its addresses");
        names.emplace();
        for (auto n = it->begin(); n != it->end(); ++n) {
            if (!n.value().is_array()) return fail("names maps a host name to its addresses");
            auto& list = (*names)[n.key()];
            for (const auto& a : n.value()) {
                auto ip = a.is_string() ? net::parse_ip_text(a.get<std::string>()) : std::nullopt;
                if (!ip) return fail("not an address for " + n.key());
                list.push_back(*ip);
            }
        }
    }
    std::lock_guard lock(m_);
    policy_ = std::move(policy);
    names_ = std::move(names);
    return {};
}

}  // namespace corvane::app

#pragma once
// Where the application's outside fetches may go. The program's own policy allows no private
// address and asks the system resolver; the test control replaces both for a test: the exact
// (127.0.0.1, port) pairs of its loopback fakes, and a name map that answers every look-up (a name
// not in it has no address, so no test asks the system's resolver).
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "platform/net/guard.hpp"

namespace corvane::app {

class NetPolicy {
public:
    // The resolver and allowed pairs in force now.
    net::GuardOptions guard_options() const;
    // The test control's body: {"allow": [["127.0.0.1", port], ...], "names": {"name": ["addr", ...]}}.
    Status install(const Json& body);

private:
    mutable std::mutex m_;
    net::AddressPolicy policy_;
    std::optional<std::map<std::string, std::vector<net::IpAddress>>> names_;
};

}  // namespace corvane::app

#include "platform/net/address.hpp"

#include <gtest/gtest.h>

namespace corvane::net {
namespace {

IpAddress ip(const char* text) {
    auto a = parse_ip_text(text);
    EXPECT_TRUE(a) << text;
    return a.value_or(IpAddress{});
}

TEST(Address, PrivateClasses) {
    struct Case {
        const char* address;
        bool is_private;
    };
    const Case cases[] = {
        {"0.1.2.3", true},        {"10.1.2.3", true},         {"100.64.0.1", true},     {"100.127.255.255", true},
        {"100.128.0.1", false},   {"127.0.0.1", true},        {"169.254.1.1", true},    {"172.16.0.1", true},
        {"172.31.255.255", true}, {"172.32.0.1", false},      {"192.168.1.1", true},    {"224.0.0.1", true},
        {"240.0.0.1", true},      {"255.255.255.255", true},  {"8.8.8.8", false},       {"192.0.2.1", false},
        {"198.18.0.1", false},    {"198.51.100.7", false},    {"::", true},             {"::1", true},
        {"fe80::1", true},        {"febf::1", true},          {"fec0::1", false},       {"fc00::1", true},
        {"fdff::1", true},        {"ff02::1", true},          {"::ffff:10.0.0.1", true}, {"::ffff:8.8.8.8", false},
        {"::10.0.0.1", true},     {"::8.8.8.8", false},       {"64:ff9b::a00:1", true}, {"64:ff9b::808:808", false},
        {"2001:db8::1", false},   {"2606:4700::1111", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_private_address(ip(c.address)), c.is_private) << c.address;
}

TEST(Address, OutsideAddressCheck) {
    struct Case {
        const char* address;
        const char* outcome;  // the host to resolve, "literal", or the refusal
    };
    const Case cases[] = {
        {"  https://Example.COM./feed  ", "example.com"},
        {"https://exa mple.com/", "the address contains spaces"},
        {"https://example.com/a\u00a0b", "the address contains spaces"},
        {"https://[::1/", "not a valid address (invalid IPv6 address)"},
        {"ftp://example.com/", "the address must start with http:// or https://"},
        {"mailto:someone@example.com", "the address must start with http:// or https://"},
        {"https://user:pw@example.com/", "the address carries a user name or password"},
        {"https://:pw@example.com/", "the address carries a user name or password"},
        {"https://localhost./", "the address points at this computer or a local network name"},
        {"https://LOCALHOST/", "the address points at this computer or a local network name"},
        {"https://printer.local/", "the address points at this computer or a local network name"},
        {"https://router.home.arpa/", "the address points at this computer or a local network name"},
        {"https://db.internal/", "the address points at this computer or a local network name"},
        {"https://app.localhost/", "the address points at this computer or a local network name"},
        {"https://intranet/", "the address points at this computer or a local network name"},
        {"https://10.1.2.3/", "the address points at this computer or a private network"},
        {"https://[::1]/", "the address points at this computer or a private network"},
        {"https://[::ffff:192.168.1.1]/", "the address points at this computer or a private network"},
        {"https://100.64.0.1/", "the address points at this computer or a private network"},
        {"http://0x7f.1/", "the address points at this computer or a private network"},
        {"http://2130706433/", "the address points at this computer or a private network"},
        {"https://8.8.8.8/", "literal"},
        {"https://[::ffff:8.8.8.8]/", "literal"},
        {"https://münchen.de/", "xn--mnchen-3ya.de"},
    };
    for (const auto& c : cases) {
        auto r = validate_user_url(c.address);
        if (!r) {
            EXPECT_EQ(r.error().message, c.outcome) << c.address;
        } else if (!*r) {
            EXPECT_STREQ("literal", c.outcome) << c.address;
        } else {
            EXPECT_EQ(**r, c.outcome) << c.address;
        }
    }
}

TEST(Address, HostCheckLooksTheNameUp) {
    int lookups = 0;
    auto resolver = [&](const std::string& host) -> Result<std::vector<IpAddress>> {
        ++lookups;
        if (host == "inside.example.com") return std::vector<IpAddress>{ip("198.51.100.7"), ip("127.0.0.1")};
        if (host == "outside.example.com") return std::vector<IpAddress>{ip("198.51.100.7")};
        return fail("Name or service not known");
    };
    EXPECT_EQ(check_public_host("https://inside.example.com/", resolver).error().message,
              "the address resolves to this computer or a private network");
    EXPECT_TRUE(check_public_host("https://outside.example.com/", resolver));
    EXPECT_TRUE(check_public_host("https://missing.example.com/", resolver));  // the fetch fails on its own
    EXPECT_EQ(lookups, 3);
    EXPECT_EQ(check_public_host("https://printer.local/", resolver).error().message,
              "the address points at this computer or a local network name");
    EXPECT_TRUE(check_public_host("https://8.8.8.8/", resolver));
    EXPECT_EQ(lookups, 3);
}

TEST(Address, OfflineSystemResolverAsksNothing) {
    ::setenv("CORVANE_OFFLINE", "1", 1);  // as the test command sets it
    auto r = system_resolver()("example.com");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "names are not looked up while offline");
    // A failed lookup passes the host check.
    EXPECT_TRUE(check_public_host("https://example.com/"));
}

}  // namespace
}  // namespace corvane::net

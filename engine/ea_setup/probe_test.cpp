#include "engine/ea_setup/probe.hpp"

#include <gtest/gtest.h>

#include "engine/test_support/ea_setup_fixture.hpp"
#include "engine/test_support/one_shot_server.hpp"

namespace corvane::ea_setup {
namespace {

using engine::testing::CannedServer;

TEST(ProbeBridgeHealth, JudgesTheAnswer) {
    struct Case {
        const char* answer;
        bool healthy;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nok\n", true},
        {"HTTP/1.0 200 OK\r\n\r\nok", true},
        {"HTTP/1.1 200 OK\r\n\r\nOK", false},
        {"HTTP/1.1 404 Not Found\r\n\r\nok", false},
        {"SSH-2.0 200 ok", false},
        {"", false},
    };
    for (const auto& c : cases) {
        CannedServer server(c.answer);
        EXPECT_EQ(probe_bridge_health(server.port()), c.healthy) << c.answer;
        EXPECT_EQ(server.last_request(), "GET /health HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    }
    engine::testing::ReservedPort closed;
    EXPECT_FALSE(probe_bridge_health(closed.port()));
}

TEST(HostsHasEntry, MatchesLoopbackLinesOnly) {
    testing::SetupFixture fx;
    const auto hosts = fx.root / "h";
    struct Case {
        const char* text;
        bool found;
    } cases[] = {
        {"127.0.0.1 localhost\n127.0.0.1\tother Corvane.LocalHost # app\n", true},
        {"127.0.0.1 localhost # corvane.localhost\n", false},
        {"::1 corvane.localhost\n127.0.0.2 corvane.localhost\n", false},
        {"127.0.0.1 corvane.localhost\r\n", true},
        {"127.0.0.1 corvane.localhostx\n", false},
        {"#127.0.0.1 corvane.localhost\n", false},
        {"127.0.0.1 corvane.localhost\n\xFF\n", false},  // not UTF-8: unreadable
    };
    for (const auto& c : cases) {
        testing::put(hosts, c.text);
        EXPECT_EQ(hosts_has_entry("corvane.localhost", hosts), c.found) << c.text;
    }
    EXPECT_FALSE(hosts_has_entry("corvane.localhost", fx.root / "missing"));
    EXPECT_FALSE(hosts_has_entry("", hosts));
}

}  // namespace
}  // namespace corvane::ea_setup

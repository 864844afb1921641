// The real program's gateway under half-sent requests, a low descriptor limit and unauthorised
// large bodies: the trader's calls still answer and the process stays bounded.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/test_support/process.hpp"
#include "platform/net/loopback_http.hpp"
#include "platform/net/testing/raw_connection.hpp"

namespace corvane::app {
namespace {

using namespace std::chrono_literals;
using namespace corvane::test_support;
using net::testing::RawConnection;
namespace fs = std::filesystem;

std::size_t count_of(const std::string& text, std::string_view needle) {
    std::size_t n = 0;
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
    return n;
}

class GatewayFlood : public ::testing::Test {
protected:
    void SetUp() override {
        root = make_process_root("corvane-flood");
        data = root / "data";
        pid = spawn_process(corvane_args(data), process_env(root), {root / "stdout.txt"}, {root / "stderr.txt"});
        ASSERT_GT(pid, 0);
        ASSERT_NO_FATAL_FAILURE(wait_gateway(data, pid, root / "stderr.txt", gw));
        ASSERT_TRUE(eventually([&] { return status_answers(); })) << read_file(root / "stderr.txt");
    }

    void TearDown() override {
        kill_and_reap(pid);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    bool status_answers() {
        auto r = net::http_request(gw.port, "POST", "/ipc/get_status", gw.bearer("main"));
        return r && r->status == 200;
    }

    // The request of a stalled client: a start line and part of a header, never finished.
    std::string half_sent() const {
        return "POST /ipc/get_status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(gw.port) +
               "\r\nAuthorization: Bearer x\r\nContent-Len";
    }

    fs::path root, data;
    pid_t pid = -1;
    Gateway gw;
};

TEST_F(GatewayFlood, HalfSentRequestsHoldAtMostTheCapOfDescriptorsAndStatusStillAnswers) {
    const std::size_t before = open_descriptors(pid);
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int i = 0; i < 600; ++i) stalled.push_back(std::make_unique<RawConnection>(gw.port, half_sent()));
    // All 600 were accepted; the gateway keeps at most 64 without a token and closes the older ones.
    EXPECT_TRUE(eventually([&] {
        std::size_t closed = 0;
        for (auto& c : stalled) closed += c->closed_within(0ms).has_value() ? 1 : 0;
        return closed >= 600 - 64;
    }));
    EXPECT_LE(open_descriptors(pid), before + 64 + 4);
    EXPECT_TRUE(status_answers());
    // The newest were kept, and still answer nothing until their header time-out.
    EXPECT_FALSE(stalled.back()->closed_within(0ms).has_value());
}

TEST_F(GatewayFlood, OutOfDescriptorsPausesLogsOnceAndStillServesTheWindow) {
    // A descriptor limit just above what the program holds now: the flood runs it out.
    const auto limit = static_cast<rlim_t>(open_descriptors(pid) + 16);
    rlimit lim{limit, limit};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &lim, nullptr), 0);
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int i = 0; i < 300; ++i) stalled.push_back(std::make_unique<RawConnection>(gw.port, half_sent()));
    std::this_thread::sleep_for(1s);  // the flood meets the limit again and again
    EXPECT_TRUE(eventually([&] { return status_answers(); }, 30s));
    std::this_thread::sleep_for(500ms);
    const std::string out = read_file(root / "stdout.txt");
    const std::size_t lines = count_of(out, "gateway accept failed");
    EXPECT_GE(lines, 1u) << "the flood did not reach the descriptor limit";
    EXPECT_LE(lines, 3u);  // one line per 10 s, with a count, instead of one per failure
    EXPECT_NE(out.find("Too many open files"), std::string::npos);
}

TEST_F(GatewayFlood, UnauthorisedLargeBodiesAreRefusedUnreadAndNeverBuffered) {
    const std::int64_t peak_before = proc_status_kb(pid, "VmHWM");
    const std::string ours = "Host: 127.0.0.1:" + std::to_string(gw.port) + "\r\n";
    const std::string heads[] = {
        "POST /ipc/x HTTP/1.1\r\nHost: evil.example\r\n",
        "POST /ipc/get_status HTTP/1.1\r\n" + ours,
    };
    std::atomic<std::size_t> refused{0};
    std::atomic<std::size_t> body_sent{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i) {
        clients.emplace_back([&, i] {
            const std::string& head = heads[i % 2];
            RawConnection c(gw.port, head + "Content-Type: text/plain\r\nContent-Length: 200000000\r\n\r\n");
            // The answer comes before any of the body is sent.
            std::string answer = c.read_until("\r\n\r\n", 10s);
            if (answer.starts_with(i % 2 == 0 ? "HTTP/1.1 403" : "HTTP/1.1 401")) ++refused;
            const std::string chunk(1 << 20, 'a');
            std::size_t sent = 0;
            for (int k = 0; k < 200; ++k) {
                std::size_t n = c.send(chunk);
                sent += n;
                if (n < chunk.size()) break;
            }
            body_sent += sent;
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(refused.load(), 8u);
    EXPECT_LT(body_sent.load(), 8u * 200'000'000u / 4);  // the gateway stopped taking the bodies
    EXPECT_LT(proc_status_kb(pid, "VmHWM") - peak_before, 64 * 1024);
    EXPECT_TRUE(status_answers());
}

}  // namespace
}  // namespace corvane::app

// Bridge hot paths: one poll round trip over loopback (quiet and under a wrong-key flood), the
// proof and frame constructions, session open, and the wire line encode/parse.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/time/clock.hpp"
#include "engine/bridge/bridge_router.hpp"
#include "engine/bridge/http_server.hpp"
#include "engine/bridge/key_check.hpp"
#include "engine/bridge/link_proofs.hpp"
#include "engine/bridge/testing/raw_http.hpp"
#include "engine/wire/command.hpp"
#include "engine/wire/reply.hpp"

namespace br = corvane::bridge;

namespace {

const std::string kKey = "bench-key-0123456789";

struct LiveBridge {
    std::shared_ptr<br::LinkKeyPair> link = br::LinkKeyPair::generate();
    std::unique_ptr<br::HttpServer> server;
    std::thread thread;
    std::uint16_t port = 0;
    br::SessionKeys keys;
    std::uint64_t seq = 0;

    LiveBridge() {
        br::EngineLink engine;
        engine.dispatch_next_command = [](const br::PollFacts&) -> std::optional<std::string> { return std::nullopt; };
        engine.process_ack = [](const std::string&) {};
        engine.record_ea_refused = [](const br::EaRefused&) {};
        auto router = br::bridge_router(engine, kKey, link, std::make_shared<br::Lockout>(), nullptr);
        auto sock = br::system_binder()->bind_loopback(0);
        port = sock->port();
        server = std::make_unique<br::HttpServer>(std::move(*sock), br::router_handler(router));
        thread = std::thread([this] { server->serve(); });
        auto ea = br::LinkKeyPair::generate();
        keys = br::derive_session_keys(*ea->agree(link->public_xy()), ea->public_xy());
        std::string body(ea->public_xy().begin(), ea->public_xy().end());
        std::string payload = kKey + "\n10001\nMT5\n3.05\nEURUSD";
        auto frame = br::seal_frame_dir(keys, br::kDirEa, 0, br::as_bytes(payload));
        body.append(frame.begin(), frame.end());
        br::testing::http(port, "POST", "/open", body);
    }
    ~LiveBridge() {
        server->stop();
        thread.join();
    }
    int poll() {
        auto frame = br::seal_frame_dir(keys, br::kDirEa, ++seq, br::as_bytes("N"));
        return br::testing::http(port, "POST", "/x", std::string(frame.begin(), frame.end())).status;
    }
    std::string wrong_open() const {
        auto ea = br::LinkKeyPair::generate();
        auto k = br::derive_session_keys(*ea->agree(link->public_xy()), ea->public_xy());
        std::string body(ea->public_xy().begin(), ea->public_xy().end());
        auto frame = br::seal_frame_dir(k, br::kDirEa, 0, br::as_bytes("wrong\n1\nMT5\n3.05\nX"));
        body.append(frame.begin(), frame.end());
        return body;
    }
};

void report_percentiles(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void run_polls(benchmark::State& state, LiveBridge& bridge) {
    std::vector<double> us;
    int bad = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        bad += bridge.poll() != 200;
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["refused"] = bad;
    report_percentiles(state, us);
}

void BM_PollRoundTrip(benchmark::State& state) {
    LiveBridge bridge;
    run_polls(state, bridge);
}
BENCHMARK(BM_PollRoundTrip)->Iterations(2000)->UseRealTime();

void BM_PollRoundTripUnderWrongKeyFlood(benchmark::State& state) {
    LiveBridge bridge;
    std::atomic<bool> on{true};
    std::atomic<long> sent{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < 2; ++t)
        flood.emplace_back([&] {
            auto body = bridge.wrong_open();
            for (int i = 0; i < 20000 && on; ++i) {
                br::testing::http(bridge.port, "POST", "/open", body);
                ++sent;
            }
        });
    run_polls(state, bridge);
    on = false;
    for (auto& t : flood) t.join();
    state.counters["flood_requests"] = static_cast<double>(sent.load());
}
BENCHMARK(BM_PollRoundTripUnderWrongKeyFlood)->Iterations(2000)->UseRealTime();

// The poll round trip while 0 or 250 connections without the key hold half-sent requests (a start
// line and part of a header, one more byte now and then; the closed ones opened again at once).
void BM_PollRoundTripWithKeylessConnections(benchmark::State& state) {
    LiveBridge bridge;
    const int held = static_cast<int>(state.range(0));
    const std::string start = "GET /hello?login=1 HTTP/1.1\r\nHost: x\r\n";
    auto open = [&] {
        int fd = br::testing::connect_loopback(bridge.port);
        if (fd >= 0) br::testing::send_all(fd, start);
        return fd;
    };
    std::vector<int> fds;
    for (int i = 0; i < held; ++i) fds.push_back(open());
    std::atomic<bool> on{true};
    std::atomic<long> reopened{0};
    std::thread trickle([&] {
        while (on) {
            for (auto& fd : fds) {
                char c;
                bool closed = fd < 0 || ::recv(fd, &c, 1, MSG_DONTWAIT) == 0 || !br::testing::send_all(fd, "a");
                if (closed) {
                    if (fd >= 0) ::close(fd);
                    fd = open();
                    ++reopened;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    run_polls(state, bridge);
    on = false;
    trickle.join();
    for (int fd : fds)
        if (fd >= 0) ::close(fd);
    state.counters["reopened"] = static_cast<double>(reopened.load());
}
BENCHMARK(BM_PollRoundTripWithKeylessConnections)->Arg(0)->Arg(250)->Iterations(2000)->UseRealTime();

void BM_HelloProofCheck(benchmark::State& state) {
    br::Lockout lockout;
    auto clock = corvane::system_clock();
    std::string given = br::hello_proof(kKey, "12345678", "Broker-Demo", "MT5");
    for (auto _ : state) {
        int v = br::check_ea_key(given, br::hello_proof(kKey, "12345678", "Broker-Demo", "MT5"), lockout, *clock);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_HelloProofCheck);

void BM_SessionOpenServerSide(benchmark::State& state) {
    auto link = br::LinkKeyPair::generate();
    auto ea = br::LinkKeyPair::generate();
    for (auto _ : state) {
        auto secret = link->agree(ea->public_xy());
        auto keys = br::derive_session_keys(*secret, ea->public_xy());
        benchmark::DoNotOptimize(keys);
    }
}
BENCHMARK(BM_SessionOpenServerSide);

void BM_SealOpenFrame(benchmark::State& state) {
    br::SessionKeys keys;
    keys.cipher_key.fill(1);
    keys.mac_key.fill(2);
    br::Bytes payload(static_cast<std::size_t>(state.range(0)), 0x41);
    for (auto _ : state) {
        auto frame = br::seal_frame_dir(keys, br::kDirEa, 7, payload);
        auto opened = br::open_frame(keys, frame);
        benchmark::DoNotOptimize(opened);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SealOpenFrame)->Arg(100)->Arg(256 * 1024);

void BM_EncodeOrderLine(benchmark::State& state) {
    corvane::engine::cmd::Order o;
    o.symbol = "EURUSD";
    o.lots = 0.1;
    o.sl_points = 200;
    o.tp_points = 400;
    o.magic = 7;
    corvane::engine::EngineCommand c = o;
    for (auto _ : state) benchmark::DoNotOptimize(corvane::engine::encode_command(c, "19b2c3d4e5f001"));
}
BENCHMARK(BM_EncodeOrderLine);

void BM_ParseReplyLine(benchmark::State& state) {
    std::string line = "OK|TICKET|5000|DEAL|90000|FILL_STATE|PARTIAL|LOTS|0.4|FILLED_LOTS|0.2|REMAINING_LOTS|0.2|"
                       "PRICE|1.1|ACCOUNT|10001|REQ_ID|19b2c3d4e5f001";
    for (auto _ : state) benchmark::DoNotOptimize(corvane::engine::parse_reply(line));
}
BENCHMARK(BM_ParseReplyLine);

}  // namespace

BENCHMARK_MAIN();

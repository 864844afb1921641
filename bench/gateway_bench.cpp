// IPC round trip over the gateway on loopback: POST /ipc/<command> with a token, JSON arguments in,
// the JSON answer out, on a kept-alive connection. Reports the median and 99th percentile.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/json/json.hpp"
#include "platform/net/loopback_http.hpp"
#include "platform/shell/shell.hpp"

namespace {

using namespace corvane;

struct Fixture {
    shell::Shell shell{shell::ShellOptions{}};
    net::Headers headers;

    Fixture() {
        shell.set_command_handler([](shell::Invocation inv, shell::Reply reply) { reply(inv.args); });
        (void)shell.start_gateway();
        std::string url = shell.window_url("main");
        headers = {{"Authorization", "Bearer " + url.substr(url.find("token=") + 6)},
                   {"Content-Type", "application/json"}};
    }
};

void percentiles(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_IpcRoundTrip(benchmark::State& state) {
    static Fixture fx;
    net::HttpConnection conn(fx.shell.port());
    const std::string body = R"({"symbol":"EURUSD","lots":0.1})";
    std::vector<double> us;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        auto r = conn.request("POST", "/ipc/echo", fx.headers, body);
        auto t1 = std::chrono::steady_clock::now();
        if (!r || r->status != 200) {
            state.SkipWithError("the round trip failed");
            break;
        }
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    percentiles(state, us);
}
BENCHMARK(BM_IpcRoundTrip)->UseRealTime();

void BM_EmitEventToConnectedPage(benchmark::State& state) {
    static Fixture fx;
    auto stream = net::HttpStream::open(fx.shell.port(), "/events", {fx.headers[0]});
    while (fx.shell.window_state("main")->connections == 0) std::this_thread::yield();
    Json payload = Json::object({{"type", "tick"}, {"symbol", "EURUSD"}, {"bid", 1.08412}, {"ask", 1.08418}});
    for (auto _ : state) {
        benchmark::DoNotOptimize(fx.shell.emit_event("engine-event", payload));
    }
}
BENCHMARK(BM_EmitEventToConnectedPage);

}  // namespace

BENCHMARK_MAIN();

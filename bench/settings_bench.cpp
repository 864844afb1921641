// Settings file: strict read of the default file, the worst-case salvage (every member bad), and
// the save with and without the flush to disk.
#include <unistd.h>

#include <filesystem>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/settings/settings_file.hpp"
#include "core/settings/agent_roles.hpp"
#include "core/settings/settings.hpp"

namespace {

using namespace corvane::settings;
namespace fs = std::filesystem;

Settings full_settings() {
    Settings s = default_settings();
    s.api_key = new_bridge_key();
    return s;
}

void BM_ReadDefaultFile(benchmark::State& state) {
    std::string text = settings_file_text(full_settings());
    for (auto _ : state) {
        auto r = read_settings_map(text);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadDefaultFile)->Unit(benchmark::kMicrosecond);

// Every one of the 21 members is bad, each as late as possible: a section keeps its content but
// its last member (in byte order, the order the salvage reads) has a value of the wrong type. The
// strict read fails and the salvage re-reads the whole base object once per member.
void BM_SalvageWorstCase(benchmark::State& state) {
    corvane::Json doc = settings_to_value(full_settings());
    for (auto& [name, value] : doc.items()) {
        (void)name;
        if (value.is_object() && !value.empty()) {
            std::string last;
            for (auto& [k, v] : value.items()) {
                (void)v;
                last = k;
            }
            value[last] = corvane::Json::parse("[[[null]]]");
        } else {
            value = corvane::Json::parse("[[[null]]]");
        }
    }
    std::string text = corvane::to_json_pretty(doc);
    for (auto _ : state) {
        auto r = read_settings_map(text);
        benchmark::DoNotOptimize(r);
        auto sv = salvage_settings(text);
        benchmark::DoNotOptimize(sv);
        if (sv.recovered != 0) state.SkipWithError("a bad member was taken over");
    }
}
BENCHMARK(BM_SalvageWorstCase)->Unit(benchmark::kMillisecond);

class SaveFixture {
public:
    SaveFixture() {
        char tmpl[] = "/tmp/corvane-settings-bench-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    ~SaveFixture() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
};

void BM_SaveWithoutFsync(benchmark::State& state) {
    SaveFixture f;
    Settings s = full_settings();
    for (auto _ : state) {
        auto r = save_settings(s, f.dir(), SaveOptions{false});
        if (!r) state.SkipWithError(r.error().message.c_str());
    }
}
BENCHMARK(BM_SaveWithoutFsync)->Unit(benchmark::kMicrosecond);

void BM_SaveWithFsync(benchmark::State& state) {
    SaveFixture f;
    Settings s = full_settings();
    for (auto _ : state) {
        auto r = save_settings(s, f.dir());
        if (!r) state.SkipWithError(r.error().message.c_str());
    }
}
BENCHMARK(BM_SaveWithFsync)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

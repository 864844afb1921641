// Backtest and history tools: reading price files of three layouts (positional comma, tab with a
// header, semicolon with epoch times) at 1M lines, and the import of 1M lines into an empty and into
// a stored series of a real history.db, with the peak memory of the process reported. Each checks
// its output (bar count, first and last time) before it is timed.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "agents/market/bars.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "app/tools/history_csv.hpp"
#include "app/tools/history_import.hpp"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

constexpr std::int64_t kStart = 1704067200;  // 2024.01.01 00:00
constexpr std::size_t kLines = 1'000'000;

enum class Layout { PositionalComma, TabHeader, SemicolonEpoch };

std::string price_file(Layout layout, std::size_t lines) {
    std::string out;
    out.reserve(lines * 64);
    if (layout == Layout::TabHeader) out += "<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\n";
    if (layout == Layout::SemicolonEpoch) out += "Timestamp;Open;High;Low;Close;Volume\n";
    for (std::size_t i = 0; i < lines; ++i) {
        const std::int64_t t = kStart + static_cast<std::int64_t>(i) * 60;
        const double open = 1.1 + static_cast<double>(i % 1000) * 1e-5;
        const std::string when = market::format_mt_time(t);
        switch (layout) {
        case Layout::PositionalComma:
            fmt::format_to(std::back_inserter(out), "{},{},{:.5f},{:.5f},{:.5f},{:.5f},{}\n", when.substr(0, 10),
                           when.substr(11), open, open + 0.001, open - 0.001, open + 0.0005, i % 300);
            break;
        case Layout::TabHeader:
            fmt::format_to(std::back_inserter(out), "{}\t{}:00\t{:.5f}\t{:.5f}\t{:.5f}\t{:.5f}\t{}\n", when.substr(0, 10),
                           when.substr(11), open, open + 0.001, open - 0.001, open + 0.0005, i % 300);
            break;
        case Layout::SemicolonEpoch:
            fmt::format_to(std::back_inserter(out), "{};{:.5f};{:.5f};{:.5f};{:.5f};{}\n", t * 1000, open,
                           open + 0.001, open - 0.001, open + 0.0005, i % 300);
            break;
        }
    }
    return out;
}

void check_bars(const app::CsvBars& r, std::size_t lines) {
    if (r.bars.size() != lines || r.bars.front().t != kStart ||
        r.bars.back().t != kStart + static_cast<std::int64_t>(lines - 1) * 60)
        throw std::runtime_error("the price file did not read back");
}

void BM_PriceCsv(benchmark::State& state) {
    const auto layout = static_cast<Layout>(state.range(0));
    const std::string file = price_file(layout, kLines);
    auto first = app::parse_price_csv(file);
    if (!first) throw std::runtime_error(first.error().message);
    check_bars(*first, kLines);
    for (auto _ : state) {
        auto r = app::parse_price_csv(file);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLines));
    state.SetLabel(layout == Layout::PositionalComma ? "positional comma"
                   : layout == Layout::TabHeader     ? "tab with header"
                                                     : "semicolon epoch");
}
BENCHMARK(BM_PriceCsv)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

std::unique_ptr<records::SharedDb> open_db(const std::string& name) {
    auto dir = fs::temp_directory_path() / fmt::format("tools_bench_{}_{}", name, ::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    records::OpenOptions o;
    o.log_info = [](const std::string&) {};
    o.log_warn = [](const std::string&) {};
    auto db = records::open_history_db(dir / "history.db", o);
    if (!db) throw std::runtime_error(db.error().message);
    return std::make_unique<records::SharedDb>(std::move(*db));
}

// range(0): 0 into an empty series each time, 1 over the same series already stored.
void BM_HistoryImport(benchmark::State& state) {
    const bool stored = state.range(0) == 1;
    const std::string file = price_file(Layout::PositionalComma, kLines);
    auto db = open_db(stored ? "stored" : "empty");
    std::int64_t run = 0;
    const std::string expect_last = market::format_mt_time(kStart + static_cast<std::int64_t>(kLines - 1) * 60);
    if (stored) {
        auto r = app::history_import(*db, "EURUSD", "M1", file, std::nullopt, 1);
        if (!r || r->imported != kLines) throw std::runtime_error("the import did not store every line");
    }
    for (auto _ : state) {
        // A new series each time when importing into an empty one.
        const std::string symbol = stored ? "EURUSD" : fmt::format("S{}", run++);
        auto r = app::history_import(*db, symbol, "M1", file, std::nullopt, 2);
        if (!r || r->imported != kLines || r->first != "2024.01.01 00:00" || r->last != expect_last)
            throw std::runtime_error("the import did not answer its bars");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLines));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_HistoryImport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();

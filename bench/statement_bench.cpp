// Statement reading at the file-size cap: decoding, the HTML reader on a generated report and on a
// hostile page of tiny cells, the file entry end to end, and the number reader.
#include <benchmark/benchmark.h>

#include "agents/statement/decode.hpp"
#include "agents/statement/html/html_reader.hpp"
#include "agents/statement/sniff.hpp"
#include "agents/statement/values.hpp"
#include "tools/statement_fixtures/statement_fixtures.hpp"

namespace {

namespace st = corvane::statement;
namespace fx = corvane::statement_fixtures;

// Inputs are kept small enough for CI's smoke run; throughput (bytes per second) carries over to
// the 50 MiB cap.
constexpr std::size_t kFifty = 8u << 20;

// A rendered text repeated up to the size: the head keeps its layout, the rows run on.
const std::string& mt5_report() {
    static const std::string text = [] {
        std::string s = fx::render_mt5_html(fx::random_mt5_model(42, 3'000));
        if (s.size() > st::kStatementFileLimit) s.resize(st::kStatementFileLimit);
        return s;
    }();
    return text;
}

const std::string& hostile_page() {
    static const std::string text = [] {
        std::string s;
        s.reserve(kFifty);
        for (int r = 0; r < 200'000 && s.size() + 300 < kFifty; ++r) {
            s += "<tr>";
            for (int c = 0; c < 64; ++c) s += "<td>";
        }
        return s;
    }();
    return text;
}

const std::string& deals_csv() {
    static const std::string text = [] {
        fx::RenderOptions o;
        o.separator = ';';
        o.decimal = ',';
        std::string s = fx::render_mt5_csv(fx::random_mt5_model(43, 3'000), o);
        return s;
    }();
    return text;
}

const std::string& mt4_statement() {
    static const std::string text = fx::render_mt4_html(fx::random_mt4_model(44, 5'000));
    return text;
}

void BM_DecodeUtf8Check(benchmark::State& state) {
    std::string text;
    while (text.size() < kFifty) text += "Deal 12345 EURUSD buy in 1.00 1.08523 caf\xC3\xA9 \xE2\x82\xAC\n";
    for (auto _ : state) benchmark::DoNotOptimize(st::decode_statement_bytes(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_DecodeUtf16(benchmark::State& state) {
    std::string text = fx::encode(std::string(kFifty / 2, 'a'), fx::Encoding::utf16le_bom);
    for (auto _ : state) benchmark::DoNotOptimize(st::decode_statement_bytes(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_DecodeWindows1252(benchmark::State& state) {
    std::string text;
    while (text.size() < kFifty) text += "Deal 12345 EURUSD buy in 1.00 caf\xE9 \x80 M\xFCller\n";
    for (auto _ : state) benchmark::DoNotOptimize(st::decode_statement_bytes(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReadHtmlReport(benchmark::State& state) {
    const std::string& text = mt5_report();
    for (auto _ : state) benchmark::DoNotOptimize(st::read_html_document(text, nullptr));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReadHtmlHostile(benchmark::State& state) {
    const std::string& text = hostile_page();
    for (auto _ : state) benchmark::DoNotOptimize(st::read_html_document(text, nullptr));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_SniffMt5Report(benchmark::State& state) {
    const std::string& text = mt5_report();
    for (auto _ : state) benchmark::DoNotOptimize(st::sniff_statement_file(text, {}, nullptr));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_SniffDealsCsv(benchmark::State& state) {
    const std::string& text = deals_csv();
    for (auto _ : state) benchmark::DoNotOptimize(st::sniff_statement_file(text, {}, nullptr));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_SniffMt4Statement(benchmark::State& state) {
    const std::string& text = mt4_statement();
    for (auto _ : state) benchmark::DoNotOptimize(st::sniff_statement_file(text, {}, nullptr));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseStatementNumber(benchmark::State& state) {
    const std::string_view samples[] = {"1 234.56", "(12.50)", "-0.75", "1.08523", "10 000.00", "\xE2\x88\x92" "3.25"};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(st::parse_statement_number(samples[i], '.'));
        i = i == 5 ? 0 : i + 1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(BM_DecodeUtf8Check)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeWindows1252)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadHtmlReport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadHtmlHostile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SniffMt5Report)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SniffDealsCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SniffMt4Statement)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseStatementNumber);

}  // namespace

BENCHMARK_MAIN();

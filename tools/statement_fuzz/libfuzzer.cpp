// libFuzzer entry (built with -DCORVANE_FUZZ=ON): run by hand, e.g.
//   source scripts/env.sh && corvane_configure build-fuzz -DCORVANE_FUZZ=ON -DCORVANE_BENCH=OFF
//   cmake --build build-fuzz --target fuzz_statement_libfuzzer
//   build-fuzz/fuzz_statement_libfuzzer -use_value_profile=1 -max_len=65536 -max_total_time=60 CORPUS_COPY agents/statement/testdata/fuzz
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/statement_fuzz/fuzz_one.hpp"

// g++ traces floating-point comparisons too; libFuzzer's runtime has no hooks for them.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvane::statement_fuzz::fuzz_statement_one(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}

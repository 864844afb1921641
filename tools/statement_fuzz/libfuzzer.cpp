// libFuzzer entry (built with -DCORVANE_FUZZ=ON and clang): run by hand, e.g.
//   build-fuzz/fuzz_statement agents/statement/testdata/fuzz -max_len=65536
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/statement_fuzz/fuzz_one.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvane::statement_fuzz::fuzz_statement_one(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}

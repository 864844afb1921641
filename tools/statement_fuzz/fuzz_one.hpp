#pragma once
// One hostile input through every entry of statement reading: the decoder, the number reader, the
// HTML reader, the CSV reader and the file entry. A broken cap aborts, so a fuzzer or a corpus run
// stops on it.
#include <string_view>

namespace corvane::statement_fuzz {

void fuzz_statement_one(std::string_view data);

}  // namespace corvane::statement_fuzz

#pragma once
// The frame of every fuzz target: one small program around one reader of outside input.
//
// A target defines `fuzz_one`, which hands the bytes to its reader and checks the reader's own
// rules (a refusal is an error with a sentence, never a crash; what was read writes back and reads
// again to the same value). A broken rule aborts, so the fuzzer counts it as a crash.
//
// The program reads one input from standard input when started without arguments (that is how
// afl-fuzz runs it); with arguments, each is a file or a folder of files, and every file is run
// in turn (that is how the test suite replays the saved corpora and the inputs that once crashed).
#include <string_view>

namespace corvane::fuzz {

// Stops the program with the rule that broke and, when given, what broke it.
[[noreturn]] void broken(std::string_view rule, std::string_view detail = {});

inline void require(bool ok, std::string_view rule, std::string_view detail = {}) {
    if (!ok) broken(rule, detail);
}

}  // namespace corvane::fuzz

// Defined by each target.
void fuzz_one(std::string_view data);

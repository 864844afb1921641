#pragma once
// The small hand-made statements committed under agents/statement/testdata/golden, each from a model
// written out below in goldens.cpp, and the program that writes them:
//   statement-fixtures goldens DIR
#include <string>
#include <vector>

namespace corvane::statement_fixtures {

struct GoldenFile {
    std::string name;   // file name, e.g. "mt5_hedging_basic.html"
    std::string what;   // what the file shows
    std::string bytes;  // the file as written
};

std::vector<GoldenFile> golden_files();

}  // namespace corvane::statement_fixtures

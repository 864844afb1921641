// The saved fuzz corpus, and inputs made from it with a fixed seed, through every statement entry.
// Built as its own small program so the sanitizer build runs it.
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "tools/statement_fixtures/statement_fixtures.hpp"
#include "tools/statement_fuzz/fuzz_one.hpp"

namespace corvane::statement_fuzz {
namespace {

std::vector<std::string> corpus() {
    std::vector<std::string> out;
    std::filesystem::path dir = std::filesystem::path(CORVANE_TESTDATA_DIR) / "agents/statement/testdata/fuzz";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        out.push_back(ss.str());
    }
    namespace fx = statement_fixtures;
    out.push_back(fx::render_mt5_html(fx::random_mt5_model(11, 6)));
    out.push_back(fx::render_mt5_csv(fx::random_mt5_model(12, 6)));
    out.push_back(fx::render_mt4_html(fx::random_mt4_model(13, 6)));
    return out;
}

TEST(StatementFuzzCorpus, SavedInputsHoldEveryCap) {
    auto inputs = corpus();
    ASSERT_GE(inputs.size(), 10u);
    for (const auto& input : inputs) fuzz_statement_one(input);
}

TEST(StatementFuzzCorpus, MutatedInputsHoldEveryCap) {
    auto inputs = corpus();
    std::mt19937_64 rng(20240301);
    const char bytes[] = {'<', '>', '"', '\'', '&', ';', '\0', '\xFF', '\xFE', '\xC3', '\xE2', '\n', '\r', ',', '\t'};
    for (int round = 0; round < 400; ++round) {
        std::string s = inputs[rng() % inputs.size()];
        int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits && !s.empty(); ++e) {
            std::size_t at = rng() % s.size();
            switch (rng() % 4) {
                case 0: s[at] = bytes[rng() % sizeof bytes]; break;
                case 1: s.erase(at, rng() % 16); break;
                case 2: s.insert(at, s.substr(rng() % s.size(), rng() % 64)); break;
                case 3: s.resize(at); break;
            }
        }
        fuzz_statement_one(s);
    }
}

}  // namespace
}  // namespace corvane::statement_fuzz

// The golden statements: each committed file read as `corvane-dev statement dump` prints it, against
// its reviewed expected output (FILE.json, or FILE.refusal for a refused file).
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "agents/statement/sniff.hpp"
#include "tools/statement_fixtures/goldens.hpp"

namespace corvane::statement {
namespace {

const std::filesystem::path kDir = std::filesystem::path(CORVANE_TESTDATA_DIR) / "agents/statement/testdata/golden";

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// What the dump prints for a file: the statement as indented JSON, or "kind: sentence".
std::string dump(const std::string& bytes) {
    auto s = sniff_statement_file(bytes, {}, nullptr);
    if (s) return statement_to_json(*s, 2) + "\n";
    return std::string(error_kind_name(s.error().kind)) + ": " + s.error().message + "\n";
}

TEST(StatementGolden, EveryFileReadsAsReviewed) {
    auto files = statement_fixtures::golden_files();
    ASSERT_GE(files.size(), 12u);
    for (const auto& g : files) {
        // The committed file is the one the builder writes.
        EXPECT_EQ(slurp(kDir / g.name), g.bytes) << g.name << ": run statement-fixtures goldens again";
        bool refused = !sniff_statement_file(g.bytes, {}, nullptr);
        auto expected = kDir / (g.name + (refused ? ".refusal" : ".json"));
        if (!std::filesystem::exists(expected)) {
            // A new golden: its output goes beside the test program for a person to review, never
            // straight into the expected file.
            std::filesystem::create_directories("golden-candidates");
            std::ofstream(std::filesystem::path("golden-candidates") / expected.filename(), std::ios::binary)
                << dump(g.bytes);
            ADD_FAILURE() << expected << " is missing; the output to review is in golden-candidates/";
            continue;
        }
        EXPECT_EQ(dump(g.bytes), slurp(expected)) << g.name;
    }
}

}  // namespace
}  // namespace corvane::statement

#pragma once
// For the tests of corvane-dev: outputs compared with golden files under testdata/records.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace corvane::dev {

// The text of tools/corvane_dev/testdata/records/<name>.
inline std::string records_golden(const std::string& name) {
    std::ifstream f(std::filesystem::path(CORVANE_TESTDATA_DIR) / "tools/corvane_dev/testdata/records" / name,
                    std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Expects the output to equal the golden file. With CORVANE_WRITE_GOLDENS=1 in the environment
// the output is written there instead, for review before it is committed.
inline void expect_records_golden(const std::string& name, const std::string& actual) {
    if (const char* w = std::getenv("CORVANE_WRITE_GOLDENS"); w && std::string(w) == "1") {
        std::ofstream(std::filesystem::path(CORVANE_TESTDATA_DIR) / "tools/corvane_dev/testdata/records" / name,
                      std::ios::binary)
            << actual;
        return;
    }
    EXPECT_EQ(actual, records_golden(name)) << name;
}

}  // namespace corvane::dev

#pragma once
// Test fixture of the brief building blocks: a real history.db at the newest schema with
// agents/brief/testdata/fixture.sql applied (times relative to now).
#include <fstream>
#include <sstream>
#include <string>

#include "agents/records/test_db.hpp"

namespace corvane::brief::testing {

inline std::string fixture_sql() {
    std::ifstream in(std::string(CORVANE_TESTDATA_DIR) + "/agents/brief/testdata/fixture.sql");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class BriefFixtureTest : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        run(fixture_sql());
    }
};

}  // namespace corvane::brief::testing

#include "platform/opener/opener.hpp"

#include <gtest/gtest.h>

namespace corvane::opener {
namespace {

TEST(Opener, RecordOnlyModeKeepsAbsolutePathsInOrder) {
    set_record_only(true);
    const auto before = recorded_reveals().size();
    reveal_in_file_viewer("/tmp/a b/report.html");
    reveal_in_file_viewer("relative.csv");
    auto seen = recorded_reveals();
    ASSERT_EQ(seen.size(), before + 2);
    EXPECT_EQ(seen[before], "/tmp/a b/report.html");
    EXPECT_TRUE(std::filesystem::path(seen[before + 1]).is_absolute());
    EXPECT_TRUE(seen[before + 1].ends_with("/relative.csv"));
}

TEST(Opener, FileUriEncodesEverythingButPlainCharacters) {
    EXPECT_EQ(file_uri("/tmp/a b/r%é,x.html"), "file:///tmp/a%20b/r%25%C3%A9%2Cx.html");
}

}  // namespace
}  // namespace corvane::opener

#include "platform/shell/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include <gtest/gtest.h>

namespace corvane::shell {
namespace {

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/corvane-instance-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

TEST(SingleInstanceTest, SecondClaimOnTheSameFolderHandsOver) {
    TempDir tmp;
    auto runtime = tmp.path / "run";
    std::atomic<int> handovers{0};
    auto first = claim_instance(tmp.path / "data", runtime, [&] { ++handovers; });
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(first->guard);

    // Same folder, spelled differently: the hand-over reaches the first.
    auto second = claim_instance(tmp.path / "x" / ".." / "data", runtime, [] { FAIL(); });
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_FALSE(second->guard);
    EXPECT_EQ(handovers.load(), 1);

    // Another folder is its own instance.
    auto other = claim_instance(tmp.path / "other", runtime, [] {});
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->guard);

    struct stat st {};
    ASSERT_EQ(::stat(runtime.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700);

    // Once the first ends, a new start becomes the instance.
    first->guard.reset();
    auto third = claim_instance(tmp.path / "data", runtime, [] {});
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->guard);
}

// A lock held by an instance that does not answer: the second start fails instead of starting
// beside it.
TEST(SingleInstanceTest, HeldLockWithoutAnAnswerFails) {
    TempDir tmp;
    auto runtime = tmp.path / "run";
    auto ok = claim_instance(tmp.path / "data", runtime, [] {});  // makes the folder
    ASSERT_TRUE(ok);
    ok->guard.reset();
    auto paths = instance_paths(tmp.path / "data", runtime);
    int fd = ::open(paths.lock.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    auto claim = claim_instance(tmp.path / "data", runtime, [] {}, std::chrono::milliseconds(100));
    ::close(fd);
    ASSERT_FALSE(claim);
    EXPECT_FALSE(claim.error().message.empty());
}

TEST(SingleInstanceTest, RuntimeFolderThatIsAFileFails) {
    TempDir tmp;
    auto runtime = tmp.path / "run";
    { std::FILE* f = std::fopen(runtime.c_str(), "w"); std::fclose(f); }
    auto claim = claim_instance(tmp.path / "data", runtime, [] {});
    ASSERT_FALSE(claim);
    EXPECT_NE(claim.error().message.find("is not a folder"), std::string::npos);
}

}  // namespace
}  // namespace corvane::shell

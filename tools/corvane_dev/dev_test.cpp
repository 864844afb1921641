#include "tools/corvane_dev/dev.hpp"
#include "tools/corvane_dev/dev_testing.hpp"

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "app/test_support/process.hpp"

namespace corvane::dev {
namespace {

TEST(CorvaneDev, AreasAndUsage) {
    auto help = run({"help"});
    EXPECT_EQ(help.status, kOk);
    EXPECT_NE(help.out.find("  records     "), std::string::npos) << help.out;

    auto none = run({});
    EXPECT_EQ(none.status, kUsage);
    EXPECT_NE(none.err.find("usage: corvane-dev <area>"), std::string::npos);

    auto unknown = run({"nosuch"});
    EXPECT_EQ(unknown.status, kUsage);
    EXPECT_NE(unknown.err.find("unknown area `nosuch`"), std::string::npos);

    auto area = run({"records", "nosuch"});
    EXPECT_EQ(area.status, kUsage);
    EXPECT_NE(area.err.find("corvane-dev records: unknown command `nosuch`"), std::string::npos);
    EXPECT_EQ(run({"records", "help"}).status, kOk);
}

TEST(CorvaneDev, InputFromFileOrStandardInput) {
    std::istringstream in("from stdin");
    std::ostringstream out, err;
    Dev dev{in, out, err};
    EXPECT_EQ(*read_input(dev, "-"), "from stdin");
    auto dir = std::filesystem::temp_directory_path() / "corvane-dev-input-test";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "f.json", std::ios::binary) << "{\"a\":1}\n";
    EXPECT_EQ(*read_input(dev, (dir / "f.json").string()), "{\"a\":1}\n");
    auto missing = read_input(dev, (dir / "missing.json").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "could not read " + (dir / "missing.json").string());
    std::filesystem::remove_all(dir);
}

#ifdef CORVANE_DEV_BIN
TEST(CorvaneDev, TheProgramAnswersWithItsStatus) {
    auto root = test_support::make_process_root("corvane-dev");
    auto env = test_support::process_env(root);
    pid_t pid = test_support::spawn_process({CORVANE_DEV_BIN, "help"}, env, {root / "out"}, {root / "err"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(test_support::wait_exit(pid, std::chrono::seconds(20)), 0);
    EXPECT_NE(test_support::read_file(root / "out").find("records"), std::string::npos);
    pid = test_support::spawn_process({CORVANE_DEV_BIN}, env, {root / "out2"}, {root / "err2"});
    EXPECT_EQ(test_support::wait_exit(pid, std::chrono::seconds(20)), kUsage);
    std::filesystem::remove_all(root);
}
#endif

}  // namespace
}  // namespace corvane::dev

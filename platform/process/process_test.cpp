#include "platform/process/process.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/admin/admin_script.hpp"

namespace corvane::process {
namespace {

TEST(Process, RunsWithAnArgumentListAndEnvironment) {
    char tmpl[] = "/tmp/corvane-process-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string out = dir + "/out";
    // The argument with a quote and a ";" reaches the program as one argument, unchanged.
    auto rc = run(Command{"/bin/sh",
                          {"-c", "printf '%s|%s|%s' \"$1\" \"$FOO\" \"$WINEDEBUG\" > \"$2\"; exit 3", "sh",
                           "a'b; rm -rf /", out},
                          {{"FOO", "bar"}, {"WINEDEBUG", "-all"}}});
    ASSERT_TRUE(rc);
    EXPECT_EQ(*rc, 3);
    std::ifstream in(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a'b; rm -rf /|bar|-all");
    std::remove(out.c_str());
    ::rmdir(dir.c_str());

    auto missing = run(Command{"corvane-no-such-program", {}, {}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory");
    EXPECT_TRUE(find_on_path("sh"));
    EXPECT_FALSE(find_on_path("corvane-no-such-program"));
}

TEST(Process, WaitOrKill) {
    auto quick = start(Command{"/bin/true", {}, {}});
    ASSERT_TRUE(quick);
    EXPECT_TRUE(wait_or_kill(*quick, std::chrono::seconds(20)));
    auto slow = start(Command{"/bin/sleep", {"30"}, {}});
    ASSERT_TRUE(slow);
    EXPECT_FALSE(wait_or_kill(*slow, std::chrono::milliseconds(20)));
    EXPECT_NE(::kill(*slow, 0), 0);  // killed and reaped
}

TEST(AdminRunner, NotAvailableOnThisSystem) {
    auto r = admin::default_admin_runner()->run_applescript("do shell script \"true\"");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, admin::kAdminUnavailable);
    EXPECT_EQ(r.error().message, "administrator steps are not available on this system");
}

}  // namespace
}  // namespace corvane::process

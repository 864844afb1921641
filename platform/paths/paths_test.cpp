#include "platform/paths/paths.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace corvane::paths {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

struct TempRoot {
    TempRoot() {
        char tmpl[] = "/tmp/corvane-paths-XXXXXX";
        root = ::mkdtemp(tmpl);
    }
    ~TempRoot() {
        set_home_resolver({});
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};

TEST(Paths, HomeComesFromTheEnvironmentElseTheUserDatabase) {
    const char* old = std::getenv("HOME");
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("HOME", "/tmp/somewhere-else", 1);
    EXPECT_EQ(home_dir(), fs::path("/tmp/somewhere-else"));
    ::setenv("HOME", "", 1);
    auto from_db = home_dir();
    ASSERT_TRUE(from_db.has_value());
    EXPECT_FALSE(from_db->empty());
    if (saved) ::setenv("HOME", saved->c_str(), 1); else ::unsetenv("HOME");
}

TEST(Paths, ExportFolderIsDownloadsUnderHomeCreatedWithParents) {
    TempRoot t;
    set_home_resolver([&] { return std::optional<fs::path>(t.root / "deep" / "home"); });
    auto folder = export_folder(t.root / "data");
    ASSERT_TRUE(folder.has_value()) << folder.error().message;
    EXPECT_EQ(*folder, t.root / "deep" / "home" / "Downloads");
    EXPECT_TRUE(fs::is_directory(*folder));
}

TEST(Paths, ExportFolderFallsBackToTheDataFolderAndReportsAFileInTheWay) {
    TempRoot t;
    set_home_resolver([] { return std::optional<fs::path>(); });
    auto folder = export_folder(t.root / "data");
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, t.root / "data");
    EXPECT_EQ(export_folder({}).error().message, "the data folder is not known");

    // A regular file where the Downloads folder must be: the system's error text.
    fs::create_directories(t.root / "home");
    std::ofstream(t.root / "home" / "Downloads") << "x";
    set_home_resolver([&] { return std::optional<fs::path>(t.root / "home"); });
    auto blocked = export_folder(t.root / "data");
    ASSERT_FALSE(blocked.has_value());
    EXPECT_NE(blocked.error().message.find("(os error "), std::string::npos) << blocked.error().message;
}

TEST(Paths, ReplaceFileSwapsTheTargetWholeAndReplacesALinkInsteadOfFollowingIt) {
    TempRoot t;
    const fs::path target = t.root / "report.csv";
    ASSERT_TRUE(replace_file(target, "first\n").has_value());
    ASSERT_TRUE(replace_file(target, "second\n").has_value());
    EXPECT_EQ(read_file(target), "second\n");

    const fs::path victim = t.root / "victim.txt";
    std::ofstream(victim) << "keep";
    const fs::path link = t.root / "planted.csv";
    fs::create_symlink(victim, link);
    ASSERT_TRUE(replace_file(link, "new").has_value());
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(read_file(link), "new");
    EXPECT_EQ(read_file(victim), "keep");

    // A folder at the target's name: the system's text, and no temporary file left behind.
    fs::create_directory(t.root / "taken.csv");
    auto r = replace_file(t.root / "taken.csv", "x");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "Is a directory (os error 21)");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(t.root)) ++entries;
    EXPECT_EQ(entries, 4);  // report.csv, victim.txt, planted.csv, taken.csv
}

}  // namespace
}  // namespace corvane::paths

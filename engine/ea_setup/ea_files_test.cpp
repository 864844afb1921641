#include "engine/ea_setup/ea_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/test_support/temp_dir.hpp"

namespace corvane::ea_setup {
namespace {

std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(EaVersion, ParsesPieces) {
    struct Case {
        const char* text;
        std::vector<std::uint32_t> want;
    };
    const Case cases[] = {
        {"3.05", {3, 5}},      {"3.5", {3, 5}},         {"", {0}},
        {"3.", {3, 0}},        {" 3 . +7 ", {3, 7}},    {"3.x1", {3, 0}},
        {"4294967295", {4294967295u}}, {"4294967296.2", {0, 2}}, {"1.2.3", {1, 2, 3}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.want) << c.text;
}

TEST(EaVersion, ComparesAgainstCarried) {
    EXPECT_TRUE(version_up_to_date("3.10", "3.05"));
    EXPECT_TRUE(version_up_to_date("3.05.1", "3.05"));
    EXPECT_TRUE(version_up_to_date("3.05", "3.05"));
    EXPECT_TRUE(version_up_to_date("3.5", "3.05"));
    EXPECT_TRUE(version_up_to_date("4", "3.05"));
    EXPECT_FALSE(version_up_to_date("3.04", "3.05"));
    EXPECT_FALSE(version_up_to_date("3", "3.05"));
    EXPECT_FALSE(version_up_to_date("", "3.05"));
}

TEST(EaAddress, PortOmittedOnlyFor80) {
    EXPECT_EQ(ea_address("corvane.local", 80), "http://corvane.local");
    EXPECT_EQ(ea_address("corvane.local", 47821), "http://corvane.local:47821");
}

TEST(EaEncoding, Utf16ForMt5Utf8ForMt4) {
    EXPECT_EQ(encode_for_terminal(Platform::MT4, "Api\xC3\xA9"), "Api\xC3\xA9");
    EXPECT_EQ(encode_for_terminal(Platform::MT5, "Ap"), std::string("\xFF\xFE" "A\0p\0", 6));
    // U+00E9 and U+1F600 (surrogate pair D83D DE00)
    EXPECT_EQ(encode_for_terminal(Platform::MT5, "\xC3\xA9\xF0\x9F\x98\x80"),
              std::string("\xFF\xFE\xE9\x00\x3D\xD8\x00\xDE", 8));
}

TEST(EaSettingsFile, WritesBothFilesPerPlatform) {
    engine::TempDir home;
    auto dir = home.path() / "data";
    auto r = write_ea_settings_file(dir, Platform::MT4, "http://h:8080", "k1", "EURUSD");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, "address and key written for the EA; it opens on a EURUSD H1 chart");
    EXPECT_EQ(slurp(dir / "MQL4/Presets/Gantrel.set"), "ApiBaseUrl=http://h:8080\r\nApiKey=k1\r\nPollSeconds=1\r\n");
    EXPECT_EQ(slurp(dir / "config/corvane.ini"),
              "; Written by Orrelby Corvane: opens a chart with Gantrel attached.\r\nExpertsEnable=true\r\n"
              "ExpertsTrades=true\r\nExpertsDllImport=false\r\nSymbol=EURUSD\r\nPeriod=H1\r\nExpert=Gantrel\r\n"
              "ExpertParameters=Gantrel.set\r\n");

    ASSERT_TRUE(write_ea_settings_file(dir, Platform::MT5, "http://h", "k1", ""));
    auto set = slurp(dir / "MQL5/Presets/Gantrel.set");
    EXPECT_EQ(set.substr(0, 8), std::string("\xFF\xFE" "A\0p\0i\0", 8));
    auto ini = slurp(dir / "config/corvane.ini");
    EXPECT_EQ(ini, encode_for_terminal(Platform::MT5,
                                       "; Written by Orrelby Corvane: opens a chart with Gantrel attached.\r\n"
                                       "[Experts]\r\nAllowLiveTrading=1\r\nAllowDllImport=0\r\nEnabled=1\r\n"
                                       "Account=0\r\nProfile=0\r\n[StartUp]\r\nExpert=Gantrel\r\n"
                                       "ExpertParameters=Gantrel.set\r\nSymbol=\r\nPeriod=H1\r\n"));
    EXPECT_FALSE(std::filesystem::exists(dir / "config/corvane.ini.corvane-tmp"));
}

TEST(EaSettingsFile, RefusesEmptyKeyAndControlCharacters) {
    engine::TempDir home;
    auto dir = home.path() / "data";
    EXPECT_FALSE(write_ea_settings_file(dir, Platform::MT4, "http://h", "", "EURUSD"));
    EXPECT_FALSE(write_ea_settings_file(dir, Platform::MT4, "http://h", "k\r\nExpertsDllImport=true", "EURUSD"));
    EXPECT_FALSE(write_ea_settings_file(dir, Platform::MT4, "http://h", "k", "EURUSD\r\nExpertsDllImport=true"));
    EXPECT_FALSE(write_ea_settings_file(dir, Platform::MT5, "http://h", "k", "EURUSD\xC2\x85" "AllowDllImport=1"));
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(EaSettingsFile, FolderErrorIsReported) {
    engine::TempDir home;
    std::ofstream(home.path() / "blocker") << "x";
    auto r = write_ea_settings_file(home.path() / "blocker", Platform::MT4, "http://h", "k", "EURUSD");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().message.empty());
}

}  // namespace
}  // namespace corvane::ea_setup

#include "app/settings/settings_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/settings/agent_roles.hpp"

namespace corvane::settings {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kNow = 1781000000123;  // a fixed start-up clock

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/corvane-settings-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        dir_ = root_ / "data";
        take_settings_reset();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
        take_settings_reset();
    }
    void write_file(const std::string& text) {
        fs::create_directories(dir_);
        std::ofstream(dir_ / "settings.json", std::ios::binary) << text;
    }
    std::string read_file(const fs::path& p) const {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string file_text() const { return read_file(dir_ / "settings.json"); }
    std::vector<fs::path> corrupt_files() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().starts_with("settings.corrupt-")) out.push_back(e.path());
        std::sort(out.begin(), out.end());
        return out;
    }
    static unsigned mode_of(const fs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 0777;
    }
    Settings load_ok() {
        auto s = load_settings(dir_, kNow);
        EXPECT_TRUE(s) << s.error().message;
        return s ? *s : Settings{};
    }

    fs::path root_;
    fs::path dir_;
};

bool key_form(const std::string& key) {
    return std::regex_match(key, std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}"));
}

TEST_F(SettingsFileTest, FreshFolderWritesTheGoldenDefaultFile) {
    Settings s = load_ok();
    EXPECT_TRUE(key_form(s.api_key)) << s.api_key;
    EXPECT_FALSE(peek_pending_settings_reset());
    EXPECT_EQ(mode_of(dir_), 0700u);
    EXPECT_EQ(mode_of(dir_ / "settings.json"), 0600u);
    EXPECT_FALSE(fs::exists(dir_ / "settings.json.tmp"));

    std::string text = file_text();
    std::string key_line = "\"api_key\": \"" + s.api_key + "\"";
    ASSERT_NE(text.find(key_line), std::string::npos);
    text.replace(text.find(key_line), key_line.size(), "\"api_key\": \"\"");
    std::string golden = read_file(fs::path(CORVANE_TESTDATA_DIR) / "app/settings/testdata/default_settings.json");
    EXPECT_EQ(text, golden);
    EXPECT_EQ(Json::parse(text).size(), 21u);

    // A second start reads the same file and writes nothing back.
    auto before = fs::last_write_time(dir_ / "settings.json");
    Settings again = load_ok();
    EXPECT_EQ(again, s);
    EXPECT_EQ(fs::last_write_time(dir_ / "settings.json"), before);
}

// A readable file with none of the known members is set aside as an unreadable one is (halted
// defaults, the text kept); a file missing only some members (an older version's) is taken as it is.
TEST_F(SettingsFileTest, FileWithNoKnownMemberIsSetAside) {
    const std::string wrapped = R"({"settings": {"bridge_port": 9000, "limits": {"max_lots": 0.5}}})";
    for (const std::string& text : {std::string("{}"), std::string("[]"), std::string(R"({"foo": {"bar": [1, 2]}})"), wrapped}) {
        fs::remove_all(dir_);
        write_file(text);
        Settings s = load_ok();
        EXPECT_TRUE(s.limits.trading_halted) << text;
        EXPECT_TRUE(key_form(s.api_key)) << text;
        auto reset = take_settings_reset();
        ASSERT_TRUE(reset) << text;
        EXPECT_EQ(reset->error, "it holds none of the known settings");
        EXPECT_EQ(reset->recovered, 0u);
        ASSERT_EQ(corrupt_files().size(), 1u) << text;
        EXPECT_EQ(read_file(corrupt_files()[0]), text);
    }

    fs::remove_all(dir_);
    write_file(R"({"foo": 1, "bridge_port": 9000})");
    Settings s = load_ok();
    EXPECT_EQ(s.bridge_port, 9000);
    EXPECT_FALSE(s.limits.trading_halted);
    EXPECT_FALSE(peek_pending_settings_reset());
    EXPECT_EQ(file_text().find("foo"), std::string::npos);
    EXPECT_TRUE(corrupt_files().empty());
}

TEST_F(SettingsFileTest, StartUpCorrectionsAreWrittenBack) {
    struct Case {
        const char* text;
        std::uint16_t port;
        const char* basis;
        bool note;
    };
    const Case cases[] = {
        {R"({"api_key": "k", "bridge_port": 47821})", 80, "ev", false},
        {R"({"api_key": "k", "bridge_port": 0})", 80, "ev", false},
        {R"({"api_key": "k", "bridge_port": 8080, "desk": {"auto_confidence_basis": "label"}})", 8080, "ev", true},
        {R"({"api_key": "k", "desk": {"auto_confidence_basis": "quality"}})", 80, "quality", false},
    };
    for (const auto& c : cases) {
        write_file(c.text);
        Settings s = load_ok();
        EXPECT_EQ(s.bridge_port, c.port) << c.text;
        EXPECT_EQ(s.api_key, "k");
        EXPECT_TRUE(s.desk.ev_basis_applied);
        EXPECT_EQ(s.desk.auto_confidence_basis, c.basis);
        EXPECT_EQ(s.desk.ev_basis_note, c.note);
        auto back = read_settings_map(file_text());
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, s) << "written back: " << c.text;
        // The next start changes nothing.
        auto before = file_text();
        EXPECT_EQ(load_ok(), s);
        EXPECT_EQ(file_text(), before);
    }
    write_file(R"({"api_key": "  \t "})");
    EXPECT_TRUE(key_form(load_ok().api_key));
}

TEST_F(SettingsFileTest, OutOfRangePortIsSalvagedAndSetAside) {
    write_file(R"({"bridge_port": 70000, "api_key": "key1", "magic": 7, "limits": {"max_lots": 0.5}})");
    Settings s = load_ok();
    EXPECT_EQ(s.bridge_port, 80);
    EXPECT_EQ(s.api_key, "key1");
    EXPECT_EQ(s.magic, 7);
    EXPECT_EQ(s.limits.max_lots, 0.5);
    EXPECT_FALSE(s.limits.trading_halted);

    auto files = corrupt_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), "settings.corrupt-" + corrupt_stamp(kNow) + ".json");
    EXPECT_EQ(mode_of(files[0]), 0600u);
    EXPECT_EQ(read_file(files[0]).substr(0, 22), R"({"bridge_port": 70000,)");

    auto reset = take_settings_reset();
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->at_ms, kNow);
    EXPECT_EQ(reset->kept, files[0].string());
    EXPECT_EQ(reset->error, "invalid value: integer `70000`, expected u16 at line 1 column 21");
    EXPECT_EQ(reset->recovered, 3u);
    EXPECT_FALSE(reset->bridge_key_changed);
    EXPECT_FALSE(reset->halted);
    EXPECT_FALSE(reset->shown);
    auto back = read_settings_map(file_text());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
}

TEST_F(SettingsFileTest, LostLimitsHaltTradingAndRepeatsGetACounter) {
    write_file(R"({"api_key": "k", "limits": {"max_lots": "1"}, "magic": 1, "magic": 2})");
    Settings s = load_ok();
    EXPECT_TRUE(s.limits.trading_halted);
    EXPECT_EQ(s.limits.max_lots, 1.0);
    EXPECT_EQ(s.magic, 2);
    auto reset = take_settings_reset();
    ASSERT_TRUE(reset);
    EXPECT_TRUE(reset->halted);
    EXPECT_EQ(reset->recovered, 2u);  // api_key and magic

    // The same second again: the first name is taken.
    write_file("{\"api_key\": \"k\"} trailing");
    Settings t = load_ok();
    EXPECT_TRUE(t.limits.trading_halted);
    EXPECT_TRUE(key_form(t.api_key));  // nothing was salvaged, so a new key
    reset = take_settings_reset();
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->recovered, 0u);
    EXPECT_TRUE(reset->bridge_key_changed);
    EXPECT_EQ(reset->error, "trailing characters at line 1 column 18");
    ASSERT_EQ(corrupt_files().size(), 2u);
    fs::path second = dir_ / ("settings.corrupt-" + corrupt_stamp(kNow) + "-1.json");
    EXPECT_TRUE(fs::exists(second));
    EXPECT_EQ(reset->kept, second.string());
}

TEST_F(SettingsFileTest, UnreadableFilesAreSetAsideWithNothingTaken) {
    write_file("{\"api_key\": \"k\xff\"}");
    Settings s = load_ok();
    EXPECT_TRUE(s.limits.trading_halted);
    EXPECT_NE(s.api_key, "k");
    auto reset = take_settings_reset();
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->error, "stream did not contain valid UTF-8");
    EXPECT_EQ(reset->recovered, 0u);
    EXPECT_TRUE(reset->kept);

    // A folder where the file should be cannot be read; it is moved aside all the same.
    fs::remove(dir_ / "settings.json");
    fs::create_directories(dir_ / "settings.json");
    Settings d = load_ok();
    EXPECT_TRUE(d.limits.trading_halted);
    reset = take_settings_reset();
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->error, "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_regular_file(dir_ / "settings.json"));
}

TEST_F(SettingsFileTest, ResetNoteKeepsTheFirst200Characters) {
    write_file("x");
    std::string reason(150, 'a');
    reason += std::string(100, 'b') + "\xc3\xa9";
    Settings loaded = default_settings();
    loaded.api_key = " ";
    SettingsReset r = recover_corrupt_settings(dir_, dir_ / "settings.json", reason, 4, loaded, kNow);
    EXPECT_EQ(r.error, std::string(150, 'a') + std::string(50, 'b'));
    EXPECT_TRUE(r.bridge_key_changed);
    EXPECT_EQ(r.recovered, 4u);
    EXPECT_EQ(settings_reset_to_text(SettingsReset{5, std::nullopt, "e", 0, false, true, false}),
              R"({"at_ms":5,"kept":null,"error":"e","recovered":0,"bridge_key_changed":false,"halted":true,"shown":false})");
}

TEST_F(SettingsFileTest, SalvageTakesMembersOneByOne) {
    auto sv = salvage_settings(R"({"zzz": 1, "news": {"poll_minutes": -1}, "brief": {"enabled": false}, "trend": [true]})");
    EXPECT_EQ(sv.recovered, 2u);
    EXPECT_FALSE(sv.limits_taken);
    EXPECT_FALSE(sv.settings.brief.enabled);
    EXPECT_TRUE(sv.settings.trend.enabled);
    EXPECT_EQ(sv.settings.news, NewsSettings{});
    EXPECT_EQ(salvage_settings("[1, 2]").recovered, 0u);
    EXPECT_EQ(salvage_settings("{").recovered, 0u);
}

TEST_F(SettingsFileTest, SaveReplacesTheFileAtomically) {
    Settings s = default_settings();
    s.api_key = "abc";
    s.mobile.phone_prefs["p2"] = PhonePrefs{};
    s.mobile.phone_prefs["p1"] = PhonePrefs{};
    s.limits.max_lots = std::numeric_limits<double>::quiet_NaN();

    // A stale temporary file and a planted link in its place are both replaced, not followed.
    fs::create_directories(dir_);
    fs::path victim = root_ / "victim";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, dir_ / "settings.json.tmp");
    ASSERT_TRUE(save_settings(s, dir_));
    EXPECT_EQ(read_file(victim), "keep");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "settings.json.tmp")));
    std::string text = file_text();
    EXPECT_EQ(text.back(), '}');
    EXPECT_NE(text.find("\"max_lots\": null"), std::string::npos);
    EXPECT_LT(text.find("\"p1\""), text.find("\"p2\""));
    EXPECT_NE(text.find("\"pairings\": []"), std::string::npos);
    EXPECT_EQ(mode_of(dir_ / "settings.json"), 0600u);

    ASSERT_TRUE(save_settings(s, dir_));
    EXPECT_EQ(file_text(), text);

    // A file where the folder should be fails the save and touches nothing.
    fs::path blocked = root_ / "blocked";
    std::ofstream(blocked) << "x";
    auto r = save_settings(s, blocked / "sub");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Not a directory (os error 20)");
    EXPECT_EQ(read_file(blocked), "x");
}

TEST_F(SettingsFileTest, StartUpWriteFailureEndsWithTheSentence) {
    fs::create_directories(root_);
    std::ofstream(root_ / "file") << "x";
    fs::path dir = root_ / "file" / "data";
    auto r = load_settings(dir, kNow);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "The settings file couldn't be written in " + dir.string() +
                                     ": Not a directory (os error 20).\n\nCheck that the disk has free space and that this "
                                     "folder can be written, then start the app again. Nothing was sent to MetaTrader.");
}

TEST(BridgeKey, VersionFourFormAndFresh) {
    std::string a = new_bridge_key(), b = new_bridge_key();
    EXPECT_TRUE(key_form(a)) << a;
    EXPECT_NE(a, b);
    EXPECT_TRUE(bridge_key_missing(""));
    EXPECT_TRUE(bridge_key_missing(" \t\n"));
    EXPECT_FALSE(bridge_key_missing(" k "));
}

}  // namespace
}  // namespace corvane::settings

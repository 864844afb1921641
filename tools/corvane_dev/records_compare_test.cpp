#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/records_db/open.hpp"
#include "tools/corvane_dev/dev.hpp"
#include "tools/corvane_dev/dev_testing.hpp"
#include "tools/corvane_dev/golden_testing.hpp"
#include "tools/corvane_dev/records_exec.hpp"
#include "tools/fixtures/compare_fixture.hpp"

namespace corvane::dev {
namespace {

namespace fs = std::filesystem;

const std::string kNow = std::to_string(fixtures::kCompareFixtureNowMs);

std::string def_file(const std::string& name) {
    return (fs::path(CORVANE_TESTDATA_DIR) / "tools/corvane_dev/testdata/records/compare" / (name + ".def.json")).string();
}

// The fixture's journal, and a trade category of 41 values (one more than a report shows).
class CompareFolder : public ::testing::Test {
protected:
    void SetUp() override {
        static int n = 0;
        dir_ = fs::temp_directory_path() / ("dev_cmp_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
        fs::remove_all(dir_);
        auto made = fixtures::write_compare_fixture_folder(dir_);
        ASSERT_TRUE(made) << made.error().message;
        std::string sql =
            "INSERT INTO journal_categories (id, scope, name, description, multi, position, archived, created_ms, "
            "updated_ms) VALUES (5, 'trade', 'Many', '', 0, 4, 0, 1, 1);\n";
        for (int v = 0; v < 41; ++v)
            sql += fmt::format("INSERT INTO journal_category_values (id, category_id, name, position, archived, "
                               "created_ms, updated_ms) VALUES ({}, 5, 'v{:02}', {}, 0, 1, 1);\n",
                               500 + v, v, v);
        exec(sql);
    }
    void TearDown() override { fs::remove_all(dir_); }

    dev::Run tool(std::vector<std::string> words) {
        std::vector<std::string> args{"records", "compare"};
        args.insert(args.end(), words.begin(), words.end());
        args.insert(args.end(), {"--data", dir_.string()});
        return run(args);
    }
    dev::Run run_def(const std::string& command, const std::string& def, std::vector<std::string> more = {}) {
        std::vector<std::string> words{command, def_file(def), "--now", kNow};
        words.insert(words.end(), more.begin(), more.end());
        return tool(words);
    }
    std::string dump() {
        const std::string cmd = "sqlite3 '" + (dir_ / "history.db").string() + "' .dump";
        std::string out;
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) return out;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        EXPECT_EQ(::pclose(p), 0);
        return out;
    }
    void exec(const std::string& sql) {
        auto db = records::open_history_db(dir_ / "history.db");
        ASSERT_TRUE(db);
        auto done = db->exec(sql);
        ASSERT_TRUE(done) << done.error().message;
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }

    fs::path dir_;
};

TEST_F(CompareFolder, RunsEqualGoldens) {
    struct Case {
        const char* def;
        std::vector<std::string> args;
        const char* golden;
    };
    const std::vector<Case> cases = {
        // Every account: mixed currencies; setups hold several values per trade.
        {"setup", {}, "compare_setup_mixed.json"},
        // Sessions by each account's offset; the account without one and earlier history hidden.
        {"session", {}, "compare_session_hidden.json"},
        {"grade_by_side", {"--accounts", "7"}, "compare_grade_by_side.json"},
        {"context", {"--accounts", "7,9"}, "compare_context.json"},
        // Day categories: earlier history's days count under the chosen login only.
        {"day_market", {"--legacy-login", "L1"}, "compare_day_market_l1.json"},
        {"day_market", {"--legacy-login", "L2"}, "compare_day_market_l2.json"},
        {"version_by_compliance", {}, "compare_version_by_compliance.json"},
        {"playbook_by_mood", {"--accounts", "7"}, "compare_playbook_by_mood.json"},
        {"mistake_by_symbol", {"--accounts", "7"}, "compare_mistake_by_symbol.json"},
        {"origin_by_energy", {"--accounts", "9"}, "compare_origin_by_energy.json"},
        {"many_rows", {}, "compare_many_rows.json"},
        {"many_cols", {}, "compare_many_cols.json"},
    };
    for (const auto& c : cases) {
        auto r = run_def("run", c.def, c.args);
        ASSERT_EQ(r.status, kOk) << c.golden << ": " << r.err;
        expect_records_golden(c.golden, r.out);
    }
}

TEST_F(CompareFolder, DrillDownsEqualTheirGolden) {
    struct Case {
        const char* def;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"version_by_compliance", {"--row", "v:11", "--col", "c:noncompliant"}},
        {"version_by_compliance", {"--row", "v:11"}},
        {"version_by_compliance", {"--col", "c:compliant"}},
        {"version_by_compliance", {"--row", "missing"}},
        {"version_by_compliance", {}},
        // A group with no trades, a key that is not in the report, a column key without a column.
        {"version_by_compliance", {"--col", "c:incomplete"}},
        {"version_by_compliance", {"--row", "v:404"}},
        {"setup", {"--row", "tag:902", "--col", "sym:EURUSD"}},
        // Missing values hidden: their trades are in no group.
        {"session", {"--row", "missing"}},
        {"session", {}},
        {"mistake_by_symbol", {"--row", "tag:911"}},
    };
    std::string out;
    for (const auto& c : cases) {
        auto r = run_def("drill", c.def, c.args);
        out += c.def;
        for (const auto& a : c.args) out += " " + a;
        out += "\n" + (r.status == kOk ? r.out : fmt::format("refused ({}): {}", r.status, r.err));
    }
    expect_records_golden("compare_drill.txt", out);
}

TEST_F(CompareFolder, ExportPiecesEqualTheirGolden) {
    std::string out;
    for (const auto& [def, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"grade_by_side", {"--accounts", "7"}},
             {"grade_by_side", {"--accounts", "7", "--money"}},
             {"context", {"--accounts", "7", "--money"}},
             {"version_by_compliance", {}},
             {"playbook_by_mood", {"--accounts", "7"}},
         }) {
        auto r = run_def("export", def, args);
        ASSERT_EQ(r.status, kOk) << def << ": " << r.err;
        out += "== " + def + (!args.empty() && args.back() == "--money" ? " with money" : "") + "\n" + r.out;
    }
    expect_records_golden("compare_export.txt", out);
}

TEST_F(CompareFolder, DefinitionFilesAreReadStrictly) {
    write("unknown.json", R"({"row":{"kind":"planet"},"col":null,"metric":"net","filter":{}})");
    auto r = tool({"run", (dir_ / "unknown.json").string()});
    EXPECT_EQ(r.status, kRefused);
    EXPECT_NE(r.err.find("row"), std::string::npos) << r.err;
    write("same.json", R"({"row":{"kind":"symbol"},"col":{"kind":"symbol"},"metric":"net","filter":{}})");
    EXPECT_EQ(tool({"run", (dir_ / "same.json").string()}).status, kRefused);
    EXPECT_EQ(tool({"run", (dir_ / "absent.json").string()}).status, kRefused);
    EXPECT_EQ(tool({"run", def_file("setup"), "--accounts", "7,x"}).status, kUsage);
    EXPECT_EQ(tool({"run"}).status, kUsage);
}

TEST_F(CompareFolder, SavedReportsThroughTheTool) {
    auto saved = tool({"save", "--name", "  Grades \t by   side ", "--now", "100", def_file("grade_by_side")});
    ASSERT_EQ(saved.status, kOk) << saved.err;
    const auto report = nlohmann::json::parse(saved.out);
    const std::string id = std::to_string(report["id"].get<std::int64_t>());
    EXPECT_EQ(report["name"], "Grades by side");
    EXPECT_EQ(report["problems"], nlohmann::json::array());
    // Stored compact, format version 1, the filter normalised.
    const auto stored = dump();
    EXPECT_NE(stored.find(R"(,'Grades by side',1,'{"row":{"kind":"trade_category","id":1},"col":{"kind":"direction"},)"
                          R"("metric":"net","filter":{"period":"all",)"),
              std::string::npos)
        << stored;

    auto clash = tool({"save", "--name", "GRADES BY SIDE", def_file("setup")});
    EXPECT_EQ(clash.err, "there is already a report called \"GRADES BY SIDE\"\n");
    auto copy = tool({"duplicate", id, "--now", "200"});
    ASSERT_EQ(copy.status, kOk) << copy.err;
    EXPECT_EQ(nlohmann::json::parse(copy.out)["name"], "Grades by side (copy)");
    auto renamed = tool({"rename", id, "Sides", "--now", "300"});
    ASSERT_EQ(renamed.status, kOk) << renamed.err;
    EXPECT_EQ(nlohmann::json::parse(renamed.out)["updated_ms"], 300);
    EXPECT_EQ(tool({"rename", id, std::string(61, 'x')}).err, "a report name is 1-60 characters\n");
    EXPECT_EQ(tool({"rename", "404", "Gone"}).err, "report not found\n");
    EXPECT_EQ(tool({"delete", "404"}).err, "report not found\n");

    // Hand-edited rows list with their problems and stay as they are.
    exec("INSERT INTO compare_reports (name, schema, definition, created_ms, updated_ms) VALUES "
         "('Future', 2, '{}', 1, 1), ('Broken', 1, 'not json', 1, 1), "
         "('Odd', 1, '{\"row\":{\"kind\":\"trade_category\",\"id\":77},\"metric\":\"median\",\"small_sample\":-4}', 1, "
         "1)");
    const auto before = dump();
    auto listed = tool({"list"});
    ASSERT_EQ(listed.status, kOk) << listed.err;
    EXPECT_EQ(dump(), before);
    expect_records_golden("compare_list.json", listed.out);

    // The limit counts every row; a saved report can still be replaced at the limit.
    std::string fill;
    for (int i = 0; i < 95; ++i)
        fill += fmt::format("INSERT INTO compare_reports (name, schema, definition, created_ms, updated_ms) VALUES "
                            "('filler {}', 1, '{{}}', 1, 1);\n",
                            i);
    exec(fill);
    EXPECT_EQ(tool({"save", "--name", "One more", def_file("setup")}).err,
              "up to 100 saved reports: delete one first\n");
    EXPECT_EQ(tool({"duplicate", id}).err, "up to 100 saved reports: delete one first\n");
    EXPECT_EQ(tool({"save", "--id", id, "--name", "Sides", def_file("setup")}).status, kOk);
    ASSERT_EQ(tool({"delete", id}).status, kOk);
    EXPECT_EQ(tool({"save", "--name", "One more", def_file("setup")}).status, kOk);

    auto guard = claim_folder(dir_.string());
    ASSERT_TRUE(guard);
    EXPECT_EQ(tool({"delete", id}).err, std::string(kFolderInUse) + "\n");
    EXPECT_EQ(tool({"list"}).status, kOk);
}

}  // namespace
}  // namespace corvane::dev

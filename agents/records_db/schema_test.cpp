// The schema the upgrade steps build, checked against the manifest transcribed from the schema's
// description: a new database matches it whole, and a database built to every earlier version N
// matches it filtered to the steps it has run, before and after its upgrade to the newest version.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "agents/records_db/migrate.hpp"
#include "agents/records_db/open.hpp"

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::records;

namespace {

constexpr int kOpen = 1 << 30;

struct Item {
    std::string kind;
    std::vector<std::string> fields;
    int from = 0;
    int until = kOpen;
};

std::vector<Item> load_manifest() {
    std::ifstream in(std::string(CORVANE_TESTDATA_DIR) + "/agents/records_db/testdata/history_schema_manifest.txt");
    EXPECT_TRUE(in.good());
    std::vector<Item> items;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ss(line);
        Item it;
        ss >> it.kind;
        std::string f;
        std::vector<std::string> all;
        while (ss >> f) all.push_back(f);
        if (it.kind == "S") {
            it.fields = {all[0], all[1]};
            it.from = std::stoi(all[2]);
        } else {
            it.from = std::stoi(all[all.size() - 2]);
            it.until = all.back() == "-" ? kOpen : std::stoi(all.back());
            it.fields.assign(all.begin(), all.end() - 2);
        }
        items.push_back(std::move(it));
    }
    return items;
}

std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + v[i];
    return s;
}

// The schema in the manifest's line forms (without the step tags), sorted.
std::multiset<std::string> expected_at(const std::vector<Item>& items, int version) {
    std::multiset<std::string> out;
    for (const auto& it : items) {
        if (it.kind == "S") continue;
        if (it.from > version || it.until < version) continue;
        out.insert(it.kind + " " + [&] {
            std::string s;
            for (size_t i = 0; i < it.fields.size(); ++i) s += (i ? " " : "") + it.fields[i];
            return s;
        }());
    }
    return out;
}

std::multiset<std::string> actual_schema(sql::Db& db) {
    std::multiset<std::string> out;
    auto tables = db.prepare(
        "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    EXPECT_TRUE(tables.has_value());
    std::vector<std::string> names;
    while (*tables->step()) names.push_back(tables->text(0));
    for (const auto& t : names) {
        out.insert(fmt::format("T {}", t));
        auto cols = db.prepare("SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)");
        cols->bind(1, t);
        std::vector<std::pair<int, std::string>> pk;
        while (*cols->step()) {
            // Column order matters: the position is folded into the comparison below.
            out.insert(fmt::format("C {} {} {} {} {}", t, cols->text(1), cols->text(2), cols->int64(3),
                                   cols->is_null(4) ? std::string("-") : cols->text(4)));
            if (cols->int64(5) > 0) pk.emplace_back(static_cast<int>(cols->int64(5)), cols->text(1));
        }
        std::sort(pk.begin(), pk.end());
        if (!pk.empty()) {
            std::vector<std::string> k;
            for (auto& p : pk) k.push_back(p.second);
            out.insert(fmt::format("K {} {}", t, join(k)));
        }
        auto idx = db.prepare("SELECT name, \"unique\", origin, partial FROM pragma_index_list(?1)");
        idx->bind(1, t);
        while (*idx->step()) {
            std::string name = idx->text(0), origin = idx->text(2);
            auto ic = db.prepare("SELECT name FROM pragma_index_info(?1) ORDER BY seqno");
            ic->bind(1, name);
            std::vector<std::string> c;
            while (*ic->step()) c.push_back(ic->text(0));
            if (origin == "u") out.insert(fmt::format("U {} {}", t, join(c)));
            else if (origin == "c")
                out.insert(fmt::format("I {} {} {} {} {}", name, t, idx->int64(1), idx->int64(3), join(c)));
        }
    }
    auto wr = db.prepare("SELECT name FROM pragma_table_list WHERE schema = 'main' AND wr = 1");
    while (*wr->step()) out.insert(fmt::format("W {}", wr->text(0)));
    auto trig = db.prepare("SELECT name, tbl_name FROM sqlite_schema WHERE type = 'trigger'");
    while (*trig->step()) out.insert(fmt::format("R {} {}", trig->text(0), trig->text(1)));
    return out;
}

// Column order per table, as the manifest lists it and as the database holds it.
std::map<std::string, std::vector<std::string>> expected_order(const std::vector<Item>& items, int version) {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& it : items)
        if (it.kind == "C" && it.from <= version && it.until >= version) out[it.fields[0]].push_back(it.fields[1]);
    return out;
}
std::map<std::string, std::vector<std::string>> actual_order(sql::Db& db) {
    std::map<std::string, std::vector<std::string>> out;
    auto st = db.prepare(
        "SELECT m.name, p.name FROM sqlite_schema m, pragma_table_info(m.name) p "
        "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%' ORDER BY m.name, p.cid");
    while (*st->step()) out[st->text(0)].push_back(st->text(1));
    return out;
}

void expect_matches(sql::Db& db, const std::vector<Item>& items, int version, const std::string& what) {
    auto want = expected_at(items, version);
    auto got = actual_schema(db);
    std::vector<std::string> missing, extra;
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty() && extra.empty())
        << what << " at v" << version << "\nmissing:\n  " << fmt::format("{}", fmt::join(missing, "\n  "))
        << "\nextra:\n  " << fmt::format("{}", fmt::join(extra, "\n  "));
    auto want_order = expected_order(items, version);
    auto got_order = actual_order(db);
    for (const auto& [table, cols] : want_order) {
        if (got_order.count(table)) {
            EXPECT_EQ(cols, got_order[table]) << what << " column order of " << table << " at v" << version;
        }
    }
}

std::int64_t count_rows(sql::Db& db, const std::string& table) {
    // Table names come from the manifest, never from outside input.
    return db.query_int("SELECT COUNT(*) FROM " + table)->value_or(-1);
}

class SchemaTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               fmt::format("records_schema_{}_{}", ::getpid(), ::testing::UnitTest::GetInstance()->random_seed());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

}  // namespace

TEST_F(SchemaTest, NewDatabaseMatchesTheWholeManifest) {
    auto items = load_manifest();
    auto db = open_history_db(dir_ / "history.db");
    ASSERT_TRUE(db.has_value()) << db.error().message;
    EXPECT_EQ(*db->user_version(), latest_schema_version());
    expect_matches(*db, items, latest_schema_version(), "new database");
    for (const auto& it : items) {
        if (it.kind == "S" && it.from <= latest_schema_version()) {
            EXPECT_EQ(count_rows(*db, it.fields[0]), std::stoll(it.fields[1])) << it.fields[0];
        }
    }
}

// The older versions are split into ranges of ten so that the suite builds and upgrades them side by side.
constexpr int kVersionsPerRange = 10;
constexpr int kRangedVersions = 120;
class SchemaUpgradeTest : public SchemaTest, public ::testing::WithParamInterface<int> {};

TEST_P(SchemaUpgradeTest, EveryVersionMatchesTheManifestUpToItsStepAndUpgradesToTheWhole) {
    auto items = load_manifest();
    const int latest = latest_schema_version();
    ASSERT_LE(latest, kRangedVersions) << "the version ranges below no longer cover every version";
    const int first = GetParam();
    for (int n = first; n < std::min(first + kVersionsPerRange, latest); ++n) {
        const fs::path path = dir_ / fmt::format("v{}.db", n);
        {
            auto db = open_history_connection(path);
            ASSERT_TRUE(db.has_value());
            ASSERT_TRUE(migrate_history_db(*db, 0, default_upgrade_hooks(), n).has_value()) << n;
            ASSERT_EQ(*db->user_version(), n);
            expect_matches(*db, items, n, "built");
        }
        OpenOptions quiet;
        quiet.log_info = [](const std::string&) {};
        auto db = open_history_db(path, quiet);
        ASSERT_TRUE(db.has_value()) << db.error().message;
        expect_matches(*db, items, latest, fmt::format("upgraded from v{}", n));
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, SchemaUpgradeTest, ::testing::Range(0, kRangedVersions, kVersionsPerRange));

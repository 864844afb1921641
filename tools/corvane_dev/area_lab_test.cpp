#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "agents/backtest/package/lab_fixture.hpp"
#include "agents/records_db/open.hpp"
#include "tools/corvane_dev/dev.hpp"
#include "tools/corvane_dev/dev_testing.hpp"

namespace corvane::dev {
namespace {

namespace fs = std::filesystem;

// Standard output of a shell command (fixed texts and our own temporary paths only).
std::string shell(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

class DevLab : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("dev_lab_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(DevLab, PriceTextAndDataHashAgreeWithSha256sum) {
    const fs::path file = dir_ / "prices.json";
    std::ofstream(file) << R"({"digits":5,"bars":[["2024.01.02 00:00",1.0945,1.0951,1.094,1.095,1523]],)"
                           R"("extra":{"M5":[],"H4":[["2024.01.02 00:00",1,2,0.5,1.5,7]]},"funds":[[1,0.5,-0.25]]})";
    auto text = run({"lab", "price-text", file.string(), "--tf", "H1"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "#series H1 5\n1704153600,1.0945,1.0951,1.094,1.095,1523\n#series H4 5\n1704153600,1,2,0.5,1.5,7\n"
                        "#series M5 5\n#funds\n1,0.5,-0.25\n");
    std::ofstream(dir_ / "text.txt", std::ios::binary) << text.out;
    auto hash = run({"lab", "data-hash", file.string(), "--tf", "H1"});
    ASSERT_EQ(hash.status, 0) << hash.err;
    EXPECT_EQ(nlohmann::json::parse(hash.out).at("data_hash"), shell("sha256sum " + (dir_ / "text.txt").string()).substr(0, 64));

    EXPECT_EQ(run({"lab", "price-text", file.string()}).status, kUsage);
    EXPECT_EQ(run({"lab", "resample", "--period", "0", file.string()}).status, kUsage);
    EXPECT_EQ(run({"lab", "price-text", (dir_ / "missing.json").string(), "--tf", "H1"}).status, kRefused);
}

TEST_F(DevLab, StoredPackageCheckedByPythonZlibAndSqlite3) {
    using namespace backtest;
    const PriceSet prices = testing::golden_prices();
    const Header h = testing::header_for(prices, "H1");
    const std::string header_line = write_package_header(h);
    const std::string text = write_package_prices(prices, "H1");
    {
        auto db = records::open_history_db(dir_ / "history.db");
        ASSERT_TRUE(db.has_value()) << db.error().message;
        ASSERT_TRUE(testing::insert_stored_package(*db, "backtest", 1, h, testing::payload_of(header_line, text)));
        ASSERT_TRUE(testing::insert_stored_package(*db, "backtest", 2, h,
                                                   testing::payload_of(header_line, text + std::string(4'000'000, '\n'))));
        ASSERT_TRUE(db->exec("INSERT INTO experiment_packages (kind, owner_id, format, sim_version, data_hash, "
                             "bar_count, bytes, payload, state, reason, created_ms) VALUES ('backtest', 3, 1, 2, 'x', 0, "
                             "0, NULL, 'skipped', 'too large', 1)"));
    }
    auto shown = run({"lab", "package", "--kind", "backtest", "--id", "1", "--data-dir", dir_.string()});
    ASSERT_EQ(shown.status, 0) << shown.err;
    auto j = nlohmann::json::parse(shown.out);
    EXPECT_EQ(j.at("header").at("data_hash"), testing::kGoldenHash);
    EXPECT_EQ(j.at("bars"), 3);
    EXPECT_EQ(j.at("extra").at("H4"), 1);

    auto as_text = run({"lab", "package", "--kind", "backtest", "--id", "1", "--text", "--data-dir", dir_.string()});
    ASSERT_EQ(as_text.status, 0);
    std::ofstream(dir_ / "pkg.txt", std::ios::binary) << as_text.out;
    // The stored text has a time with seconds (written 90); read back it is a whole minute.
    std::string expected = text;
    expected.replace(expected.find("\n90,"), 4, "\n60,");
    EXPECT_EQ(as_text.out, expected);

    // The payload is raw DEFLATE: python3's zlib with window bits -15 gives the header line, one
    // line feed and the price text; sha256sum of that text is the header's data_hash.
    const std::string db_path = (dir_ / "history.db").string();
    const std::string inflated = shell(
        "sqlite3 " + db_path +
        " \"SELECT hex(payload) FROM experiment_packages WHERE kind = 'backtest' AND owner_id = 1\" | python3 -c "
        "'import sys, zlib; d = zlib.decompressobj(-15); "
        "sys.stdout.buffer.write(d.decompress(bytes.fromhex(sys.stdin.read().strip())))'");
    EXPECT_EQ(inflated, header_line + "\n" + text);
    std::ofstream(dir_ / "stored.txt", std::ios::binary) << text;
    EXPECT_EQ(shell("sha256sum " + (dir_ / "stored.txt").string()).substr(0, 64), testing::kGoldenHash);

    auto bomb = run({"lab", "package", "--kind", "backtest", "--id", "2", "--data-dir", dir_.string()});
    EXPECT_EQ(bomb.status, kRefused);
    EXPECT_EQ(bomb.err, "the stored package can't be read (damaged)\n");
    auto lowered = run({"lab", "package", "--kind", "backtest", "--id", "1", "--cap", "50", "--data-dir", dir_.string()});
    EXPECT_EQ(lowered.err, "the stored package can't be read (damaged)\n");
    auto skipped = run({"lab", "package", "--kind", "backtest", "--id", "3", "--data-dir", dir_.string()});
    EXPECT_EQ(skipped.status, 0);
    EXPECT_EQ(skipped.out, "null\n");
    EXPECT_EQ(run({"lab", "package", "--kind", "backtest", "--data-dir", dir_.string()}).status, kUsage);
}


TEST_F(DevLab, SeededFolderListsCompareAndWalkForwardSpecs) {
    const std::string data = dir_.string();
    auto seeded = run({"lab", "seed", "--data-dir", data});
    ASSERT_EQ(seeded.status, 0) << seeded.err;
    auto ids = nlohmann::json::parse(seeded.out);
    EXPECT_EQ(ids.at("bars"), 200);

    // An untouched package: zero counts and today's fingerprint equal to the stored one.
    auto pkg = nlohmann::json::parse(run({"lab", "package", "--kind", "backtest", "--id", "1", "--data-dir", data}).out);
    auto same = run({"lab", "compare", "--kind", "backtest", "--id", "1", "--symbol", "EURUSD", "--data-dir", data});
    ASSERT_EQ(same.status, 0) << same.err;
    auto d = nlohmann::json::parse(same.out);
    EXPECT_EQ(d.at("changed"), 0);
    EXPECT_EQ(d.at("missing"), 0);
    EXPECT_EQ(d.at("added"), 0);
    EXPECT_TRUE(d.at("from_t").is_null());
    EXPECT_EQ(d.at("hash_now"), pkg.at("header").at("data_hash"));
    {
        auto db = records::open_history_db(dir_ / "history.db");
        ASSERT_TRUE(db.has_value());
        ASSERT_TRUE(db->exec("UPDATE bars SET close = close + 0.001 WHERE symbol = 'EURUSD' AND tf = 'H1' AND t = "
                             "(SELECT MIN(t) FROM bars WHERE symbol = 'EURUSD' AND tf = 'H1')"));
    }
    auto revised = nlohmann::json::parse(
        run({"lab", "compare", "--kind", "backtest", "--id", "1", "--symbol", "EURUSD", "--data-dir", data}).out);
    EXPECT_EQ(revised.at("changed"), 1);
    EXPECT_EQ(revised.at("series"), nlohmann::json::parse(R"(["EURUSD H1"])"));
    EXPECT_NE(revised.at("hash_now"), pkg.at("header").at("data_hash"));

    auto runs = run({"lab", "runs", "--limit", "2", "--data-dir", data});
    ASSERT_EQ(runs.status, 0) << runs.err;
    // The limit applies to the rows read: the newest is the unreadable one, left out.
    EXPECT_EQ(nlohmann::json::parse(runs.out).size(), 1u);
    auto wfs = run({"lab", "wf-list", "--data-dir", data});
    ASSERT_EQ(wfs.status, 0) << wfs.err;
    EXPECT_EQ(nlohmann::json::parse(wfs.out).size(), 5u);
    auto holdout = run({"lab", "holdout", "--id", "1", "--data-dir", data});
    ASSERT_EQ(holdout.status, 0);
    EXPECT_EQ(nlohmann::json::parse(holdout.out).at("views"), 2);
    EXPECT_EQ(run({"lab", "runs", "--limit", "x", "--data-dir", data}).status, kUsage);
    EXPECT_EQ(run({"lab", "runs", "--data-dir", (dir_ / "nowhere").string()}).status, kRefused);

    auto spec = run({"lab", "wf-spec", "{}"});
    ASSERT_EQ(spec.status, 0) << spec.err;
    auto j = nlohmann::json::parse(spec.out);
    EXPECT_EQ(j.at("objective"), "expectancy_r");
    EXPECT_EQ(j.at("min_trades"), 10);
    EXPECT_EQ(j.at("windows"), 4);
    EXPECT_EQ(j.at("holdout_pct"), 20.0);
    EXPECT_TRUE(spec.out.rfind(R"({"config":{"name":"Custom strategy",)", 0) == 0) << spec.out;
    auto mistyped = run({"lab", "wf-spec", R"({"windows":2.5})"});
    EXPECT_EQ(mistyped.status, kRefused);
    EXPECT_EQ(mistyped.err, "invalid type: floating point `2.5`, expected u32 at line 1 column 14\n");
}

}  // namespace
}  // namespace corvane::dev

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/backtest_model/fingerprint.hpp"
#include "tools/corvane_dev/dev.hpp"

namespace corvane::dev {
namespace {

namespace fs = std::filesystem;

struct Run {
    int status;
    std::string out, err;
};

Run run(std::vector<std::string> args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    Dev dev{in, out, err};
    int status = dev_main(dev, args);
    return {status, out.str(), err.str()};
}

std::string fixture(const std::string& name) {
    return std::string(CORVANE_TESTDATA_DIR) + "/agents/backtest_model/testdata/" + name;
}

std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(CorvaneDevRecords, StrategyConfigInBothKeyOrdersAndItsRefusals) {
    const std::string text = R"({"symbol":"EURUSD","signals":[{"id":"rsi","params":{"period":14}}],"threshold":1})";
    auto compact = run({"records", "strategy-config", "read"}, text);
    ASSERT_EQ(compact.status, kOk) << compact.err;
    auto value = run({"records", "strategy-config", "value", "-"}, text);
    ASSERT_EQ(value.status, kOk);
    EXPECT_TRUE(compact.out.starts_with(R"({"name":"Custom strategy","symbol":"EURUSD","timeframe":"H1",)")) << compact.out;
    EXPECT_TRUE(value.out.starts_with(R"({"combine":"score","costs":{)")) << value.out;
    // Each form read back gives the same compact text.
    EXPECT_EQ(run({"records", "strategy-config", "read"}, compact.out).out, compact.out);
    EXPECT_EQ(run({"records", "strategy-config", "read"}, value.out).out, compact.out);

    auto refused = run({"records", "strategy-config", "read"}, R"({"signals":[{"weight":2}]})");
    EXPECT_EQ(refused.status, kRefused);
    EXPECT_EQ(refused.err, "missing field `id` at line 1 column 24\n");
    auto twice = run({"records", "strategy-config", "read"}, R"({"exits":{"tp_r":1,"tp_r":2}})");
    EXPECT_EQ(twice.status, kRefused);
    EXPECT_EQ(twice.err, "duplicate field `tp_r` at line 1 column 25\n");
    EXPECT_EQ(run({"records", "strategy-config", "read"}, R"({"exits":[]} [])").err,
              "trailing characters at line 1 column 14\n");
    EXPECT_EQ(run({"records", "strategy-config", "read"}, R"({"costs":7})").err,
              "invalid type: integer `7`, expected struct Costs at line 1 column 10\n");
}

TEST(CorvaneDevRecords, FingerprintsAndDifferences) {
    auto dir = fs::temp_directory_path() / "corvane-dev-records-test";
    fs::create_directories(dir);
    std::ofstream(dir / "a.json") << R"({"name":"a","exits":{"sl_atr":1.5},"signals":[{"id":"x"}]})";
    std::ofstream(dir / "b.json") << R"({"name":"b","exits":{"sl_atr":2},"signals":[{"id":"x"},{"id":"y"}]})";
    std::ofstream(dir / "c.json") << R"({"name":"c","timeframe":"h1 ","signals":[{"id":"x"}],"costs":{"spread_points":1}})";
    std::ofstream(dir / "bad.txt") << "not json";
    auto fp = [&](const char* f) { return run({"records", "strategy-config", "fingerprint", (dir / f).string()}); };
    EXPECT_EQ(fp("a.json").out, fp("c.json").out);
    EXPECT_NE(fp("a.json").out, fp("b.json").out);
    EXPECT_EQ(fp("a.json").out.size(), 65u);
    auto bad = fp("bad.txt");
    EXPECT_EQ(bad.status, kOk);
    EXPECT_EQ(bad.out, backtest_model::behaviour_fingerprint(Json(nullptr)) + "\n");
    EXPECT_EQ(run({"records", "strategy-config", "diff", (dir / "a.json").string(), (dir / "b.json").string()}).out,
              "exits.sl_atr, signals (count)\n");
    EXPECT_EQ(run({"records", "strategy-config", "diff", (dir / "a.json").string(), (dir / "c.json").string()}).out, "\n");
    EXPECT_EQ(run({"records", "strategy-config", "diff", (dir / "a.json").string()}).status, kUsage);
    EXPECT_EQ(run({"records", "strategy-config", "read", (dir / "missing.json").string()}).status, kRefused);
    fs::remove_all(dir);
}

TEST(CorvaneDevRecords, BacktestResultCheckAndSummary) {
    auto current = run({"records", "backtest-result", "check", fixture("result_current.json")});
    EXPECT_EQ(current.status, kOk) << current.err;
    EXPECT_EQ(current.out, read(fixture("result_current.json")) + "\n");

    auto legacy = run({"records", "backtest-result", "check", fixture("result_legacy.json")});
    EXPECT_EQ(legacy.status, kOk) << legacy.err;
    EXPECT_TRUE(legacy.out.ends_with(R"("overfit":null,"sim_version":0,"data_hash":null})"
                                     "\n"));

    auto unreadable = run({"records", "backtest-result", "check", fixture("result_unreadable.json")});
    EXPECT_EQ(unreadable.status, kRefused);
    EXPECT_EQ(unreadable.err, "missing field `verdict` at line 17 column 1\n");

    // A float written as null where it was not finite: the reader's sentence and the path.
    auto dir = fs::temp_directory_path() / "corvane-dev-result-test";
    fs::create_directories(dir);
    std::string text = read(fixture("result_current.json"));
    text.replace(text.find(R"("sortino":0.0)"), 13, R"("sortino":null)");
    std::ofstream(dir / "nan.json") << text;
    auto nan = run({"records", "backtest-result", "check", (dir / "nan.json").string()});
    EXPECT_EQ(nan.status, kRefused);
    EXPECT_TRUE(nan.err.starts_with("invalid type: null, expected f64 at line 1 column ")) << nan.err;
    EXPECT_TRUE(nan.err.ends_with("\nstats.sortino isn't a finite number (written as null)\n")) << nan.err;
    fs::remove_all(dir);

    auto summary = run({"records", "backtest-result", "summary", fixture("result_current.json")});
    EXPECT_EQ(summary.status, kOk);
    EXPECT_TRUE(summary.out.starts_with(R"({"oos":{"expectancy_r":-1.05,)")) << summary.out;
    EXPECT_TRUE(summary.out.ends_with(R"("verdict":"Inconclusive: too few trades to tell."})"
                                      "\n"));
}

}  // namespace
}  // namespace corvane::dev

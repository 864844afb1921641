#include <filesystem>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "tools/corvane_dev/dev.hpp"
#include "tools/corvane_dev/dev_testing.hpp"

namespace corvane::dev {
namespace {

namespace fs = std::filesystem;

TEST(DevMarket, IngestThenListTheSeries) {
    const fs::path dir = fs::temp_directory_path() / ("dev_market_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string rows = R"([
        {"TIME":"2024.01.02 10:00","OPEN":"1.10","HIGH":"1.20","LOW":"1.00","CLOSE":"1.15","VOLUME":"10"},
        {"TIME":"2024.01.02 11:00","OPEN":"1.15","HIGH":"1.25","LOW":"1.10","CLOSE":"1.20","VOLUME":"12"}])";
    auto ingest = run({"market", "ingest", dir.string(), "EURUSD", "H1", "-"}, rows);
    ASSERT_EQ(ingest.status, 0) << ingest.err;
    EXPECT_EQ(nlohmann::json::parse(ingest.out).at("written"), 2);

    auto series = run({"market", "series", dir.string()});
    ASSERT_EQ(series.status, 0) << series.err;
    auto list = nlohmann::json::parse(series.out);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].at("symbol"), "EURUSD");
    EXPECT_EQ(list[0].at("count"), 2);
    EXPECT_EQ(list[0].at("last"), "2024.01.02 11:00");

    EXPECT_NE(run({"market", "ingest", dir.string(), "EURUSD", "H1", "-"}, "not json").status, 0);
    fs::remove_all(dir);
}

TEST(DevMarket, FlowsAndStrength) {
    const fs::path dir = fs::temp_directory_path() / ("dev_market_flows_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto flows = run({"market", "flows", dir.string(), "--symbol", "US500"});
    ASSERT_EQ(flows.status, 0) << flows.err;
    auto read = nlohmann::json::parse(flows.out);
    EXPECT_TRUE(read.at("positioning").is_null());
    EXPECT_EQ(read.at("summary"), "");
    EXPECT_NE(run({"market", "flows", dir.string()}).status, 0);
    fs::remove_all(dir);

    auto meter = run({"market", "strength"}, R"({"lag":1,"pairs":[{"symbol":"EURUSD","atr":0.0101,"closes":[1.0,1.01]}]})");
    ASSERT_EQ(meter.status, 0) << meter.err;
    auto m = nlohmann::json::parse(meter.out);
    EXPECT_EQ(m.at("meter").at("currencies")[0].at("currency"), "EUR");
    EXPECT_EQ(m.at("meter").at("currencies")[0].at("score"), 50.0);
    EXPECT_NE(m.at("line").get<std::string>().find("EUR +50, USD -50"), std::string::npos);
    EXPECT_NE(run({"market", "strength"}, "[]").status, 0);
}

TEST(DevMarket, HealthRowsOfASnapshot) {
    const fs::path dir = fs::temp_directory_path() / ("dev_market_health_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto rows = run({"market", "health", dir.string(), "--inputs", "-"},
                    R"({"now_ms":1710936000000,"metatrader_online":true,"metatrader_last_seen_ms_ago":1500,)"
                    R"("myfxbook_login_saved":true,"sentiment_last_read":{"at_ms":1710935990000,"symbols":3}})");
    ASSERT_EQ(rows.status, 0) << rows.err;
    auto list = nlohmann::json::parse(rows.out);
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list[0].at("quality"), "ok");
    EXPECT_EQ(list[0].at("last_ok_ms"), 1710935998500);
    EXPECT_EQ(list[1].at("off"), true);
    EXPECT_EQ(list[5].at("items"), 3);
    EXPECT_EQ(list[8].at("id"), "memory");
    EXPECT_NE(run({"market", "health", dir.string(), "--inputs", "-"}, "[]").status, 0);
    EXPECT_NE(run({"market", "health", "--inputs", "-"}, "{}").status, 0);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace corvane::dev

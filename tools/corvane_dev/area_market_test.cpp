#include <filesystem>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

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

}  // namespace
}  // namespace corvane::dev

// The simulated Expert Advisor's scenario switches: the file form and the BARS answers they shape.
#include "tools/sim_ea/scenario.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "engine/wire/reply.hpp"
#include "tools/sim_ea/sim_ea_terminal.hpp"

namespace corvane::sim_ea {
namespace {

engine::Reply bars(SimTerminal& sim, const std::string& wire) {
    auto line = sim.execute("@x|" + wire);
    EXPECT_TRUE(line);
    auto r = engine::parse_reply(line.value_or(""));
    return std::get<engine::Reply>(r);
}

TEST(SimEaScenario, ReadsTheFileForm) {
    auto s = read_scenario(R"({"bars":{"depth":1200,"paging":false,"revised":true,"unreadable_every":3},"later":1})");
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->bars.depth, 1200);
    EXPECT_FALSE(s->bars.paging);
    EXPECT_TRUE(s->bars.revised);
    EXPECT_EQ(s->bars.unreadable_every, 3);
    EXPECT_EQ(read_scenario("{}")->bars.depth, 100000);
    EXPECT_FALSE(read_scenario(R"({"bars":{"paging":1}})"));
    EXPECT_FALSE(read_scenario(R"({"bars":{"depth":1,"depth":2}})"));
}

TEST(SimEaScenario, FileIsReadAgainWhenItChanges) {
    auto path = std::filesystem::temp_directory_path() / ("scenario_" + std::to_string(::getpid()) + ".json");
    std::ofstream(path) << R"({"bars":{"depth":10}})";
    ScenarioFile file(path);
    EXPECT_EQ(file.current().bars.depth, 10);
    std::ofstream(path) << R"({"bars":{"depth":20000}})";
    EXPECT_EQ(file.current().bars.depth, 20000);
    std::string problem;
    std::ofstream(path) << "not json";
    EXPECT_EQ(file.current(&problem).bars.depth, 20000);  // the last good one stays
    EXPECT_FALSE(problem.empty());
    std::filesystem::remove(path);
}

TEST(SimEaScenario, BarsAnswerAsATerminalDoes) {
    SimTerminal sim;
    sim.set_time_s(1741356000 + 1800);  // 2025.03.07 14:30
    Scenario sc;
    sc.bars.depth = 1200;
    sim.set_scenario(sc);

    auto first = bars(sim, "BARS|EURUSD|H1|3");
    EXPECT_EQ(first.fields.at("TOTAL"), "1200");
    EXPECT_EQ(first.fields.at("SHIFT"), "0");
    ASSERT_EQ(first.records.size(), 3u);
    EXPECT_EQ(first.records[0].at("TIME"), "2025.03.07 12:00");
    EXPECT_EQ(first.records[2].at("TIME"), "2025.03.07 14:00");
    EXPECT_EQ(first.records[2].at("CLOSE").size(), std::string("1.10000").size());

    auto paged = bars(sim, "BARS|EURUSD|H1|3|3");
    EXPECT_EQ(paged.fields.at("SHIFT"), "3");
    EXPECT_EQ(paged.records.back().at("TIME"), "2025.03.07 11:00");
    EXPECT_EQ(bars(sim, "BARS|EURUSD|H1|500|1000").records.size(), 200u);  // the depth ends it

    sc.bars.paging = false;
    sc.bars.revised = true;
    sc.bars.unreadable_every = 2;
    sim.set_scenario(sc);
    auto old = bars(sim, "BARS|EURUSD|H1|3|3");
    EXPECT_FALSE(old.fields.contains("SHIFT"));
    EXPECT_EQ(old.records.back().at("TIME"), "2025.03.07 14:00");  // SHIFT ignored
    EXPECT_EQ(old.records[1].at("OPEN"), "x");
    EXPECT_NE(old.records[1].at("CLOSE"), first.records[1].at("CLOSE"));  // 13:00 revised
    EXPECT_EQ(old.records[2].at("CLOSE"), first.records[2].at("CLOSE"));
}

}  // namespace
}  // namespace corvane::sim_ea

#pragma once
// The simulated Expert Advisor's scenario: the switches that shape its answers, read from a JSON
// file (`corvane-sim-ea --scenario FILE`, read again whenever the file changes) or set in process.
// Every behaviour a test needs to switch lives here, one member per switch.
//
//   {"bars": {"depth": 3000, "paging": true, "revised": false, "unreadable_every": 0}}
//
// Members left out keep their defaults; unknown members are ignored.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result/result.hpp"

namespace corvane::sim_ea {

struct BarsScenario {
    std::int64_t depth = 100000;   // bars the terminal holds per symbol and timeframe (TOTAL)
    bool paging = true;            // false: an old EA that ignores SHIFT and never sends it back
    bool revised = false;          // the newest bar but one comes with another close
    std::int64_t unreadable_every = 0;  // n > 0: every n-th row of a reply has an OPEN that doesn't read
};

struct Scenario {
    BarsScenario bars;
};

Result<Scenario> read_scenario(std::string_view json_text);

// A scenario file read again when its modification time or size changes. A file that can't be
// read or parsed keeps the last good scenario.
class ScenarioFile {
public:
    explicit ScenarioFile(std::filesystem::path path);
    // The current scenario, after reading the file again when it changed; the error of a bad file
    // is reported once per change.
    Scenario current(std::string* problem = nullptr);

private:
    std::filesystem::path path_;
    std::optional<std::filesystem::file_time_type> mtime_;
    std::uintmax_t size_ = 0;
    Scenario scenario_;
};

}  // namespace corvane::sim_ea

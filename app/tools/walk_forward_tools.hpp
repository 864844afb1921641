#pragma once
// The walk-forward jobs for the commands: running and storing a walk-forward with its price
// package, and rerunning a stored one from its package. Both hold the tools' one job slot and
// report "tools-progress" under the task "walk_forward".
#include <cstdint>
#include <string>

#include "agents/backtest/package/package.hpp"
#include "agents/backtest/walk_forward/records.hpp"
#include "app/tools/backtest_tools.hpp"
#include "core/result/result.hpp"

namespace corvane::app {

// backtest_walk_forward: {id, result, data} as JSON text.
Result<std::string> walk_forward_job(const ToolsContext& c, backtest::WfSpec spec);

struct WfRerun {
    bool same = false;
    std::vector<std::string> reasons;
    backtest::WfResult result;
};
// The comparison of a rerun's result with the package's digest and versions.
WfRerun compare_wf_rerun(const backtest::Header& header, backtest::WfResult result, std::string_view app_now);
// {same, reasons, result}
std::string wf_rerun_json(const WfRerun& rerun);

// backtest_wf_rerun: the comparison as JSON text.
Result<std::string> walk_forward_rerun(const ToolsContext& c, std::int64_t id);

}  // namespace corvane::app

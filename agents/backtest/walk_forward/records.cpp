#include "agents/backtest/walk_forward/records.hpp"

#include "agents/backtest_model/model_io.hpp"

using corvane::backtest::Axis;
using corvane::backtest::GridPoint;
using corvane::backtest::Hindsight;
using corvane::backtest::Holdout;
using corvane::backtest::WfResult;
using corvane::backtest::WfSpec;
using corvane::backtest::WfWindow;

CORVANE_RECORD_IO(Axis)
CORVANE_RECORD_IO(WfSpec)
CORVANE_RECORD_IO(WfWindow)
CORVANE_RECORD_IO(Hindsight)
CORVANE_RECORD_IO(GridPoint)
CORVANE_RECORD_IO(Holdout)
CORVANE_RECORD_IO(WfResult)

namespace corvane::json_io {

#define REQ(R, m) CORVANE_FIELD_REQUIRED(R, m)
#define OPT(R, m) CORVANE_FIELD(R, m)
#define DEF(R, defaults_expr, ...)                                \
    template <>                                                   \
    struct RecordDef<R> {                                         \
        static constexpr std::string_view name = #R;              \
        static R defaults() { return defaults_expr; }             \
        static std::span<const FieldDef<R>> fields() {            \
            static const FieldDef<R> f[] = {__VA_ARGS__};         \
            return f;                                             \
        }                                                         \
    };

DEF(Axis, Axis{}, REQ(Axis, target), REQ(Axis, values))
DEF(WfSpec, corvane::backtest::wf_spec_defaults(), OPT(WfSpec, config), OPT(WfSpec, axes), OPT(WfSpec, objective),
    OPT(WfSpec, min_trades), OPT(WfSpec, mode), OPT(WfSpec, windows), OPT(WfSpec, train_segments),
    OPT(WfSpec, embargo_bars), OPT(WfSpec, holdout_pct))
DEF(WfWindow, WfWindow{}, REQ(WfWindow, index), REQ(WfWindow, train_from), REQ(WfWindow, train_to),
    REQ(WfWindow, test_from), REQ(WfWindow, test_to), OPT(WfWindow, chosen), OPT(WfWindow, train_score),
    REQ(WfWindow, train_trades), REQ(WfWindow, excluded_open), REQ(WfWindow, eligible), REQ(WfWindow, test),
    REQ(WfWindow, note))
DEF(Hindsight, Hindsight{}, REQ(Hindsight, values), REQ(Hindsight, score), REQ(Hindsight, trades),
    REQ(Hindsight, expectancy_r))
DEF(GridPoint, GridPoint{}, REQ(GridPoint, values), REQ(GridPoint, trades), REQ(GridPoint, expectancy_r),
    REQ(GridPoint, sharpe), REQ(GridPoint, config))
DEF(Holdout, Holdout{}, REQ(Holdout, from), REQ(Holdout, to), OPT(Holdout, chosen), OPT(Holdout, train_score),
    REQ(Holdout, train_trades), REQ(Holdout, stats), REQ(Holdout, net_pct), REQ(Holdout, max_dd_pct),
    REQ(Holdout, trades), REQ(Holdout, note))
DEF(WfResult, WfResult{}, REQ(WfResult, spec), REQ(WfResult, windows), REQ(WfResult, oos), REQ(WfResult, oos_trades),
    REQ(WfResult, oos_net_pct), REQ(WfResult, oos_max_dd_pct), REQ(WfResult, oos_equity), OPT(WfResult, oos_score),
    REQ(WfResult, changes), REQ(WfResult, distinct), OPT(WfResult, hindsight), REQ(WfResult, grid),
    REQ(WfResult, span_from), REQ(WfResult, span_to), OPT(WfResult, holdout_from), OPT(WfResult, holdout_to),
    REQ(WfResult, warnings), REQ(WfResult, verdict), REQ(WfResult, sim_version), REQ(WfResult, data_hash))

#undef DEF
#undef REQ
#undef OPT

}  // namespace corvane::json_io

CORVANE_RECORD_IO_IMPL(Axis)
CORVANE_RECORD_IO_IMPL(WfSpec)
CORVANE_RECORD_IO_IMPL(WfWindow)
CORVANE_RECORD_IO_IMPL(Hindsight)
CORVANE_RECORD_IO_IMPL(GridPoint)
CORVANE_RECORD_IO_IMPL(Holdout)
CORVANE_RECORD_IO_IMPL(WfResult)

namespace corvane::backtest {

WfSpec wf_spec_defaults() { return WfSpec{}; }

Result<WfSpec> read_wf_spec(std::string_view text) { return json_io::read_text<WfSpec>(text); }
Result<WfResult> parse_wf_result(std::string_view text) { return json_io::read_text<WfResult>(text); }
Result<Holdout> read_holdout(std::string_view text) { return json_io::read_text<Holdout>(text); }

std::string write_wf_spec(const WfSpec& spec) { return json_io::write_text(spec, false, NumberForm::Stored); }
std::string write_wf_result(const WfResult& result) { return json_io::write_text(result, false, NumberForm::Stored); }
std::string write_holdout(const Holdout& holdout) { return json_io::write_text(holdout, false, NumberForm::Stored); }

}  // namespace corvane::backtest

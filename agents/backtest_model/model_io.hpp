#pragma once
// The strict readers and writers of the backtest result model's records, for .cpp files that read
// or write them as members of larger documents (`TypeIo<StrategyConfig>` etc. of core/json's record
// framework). Template-heavy: include it from .cpp files only.
#include "agents/backtest_model/result.hpp"
#include "core/json/record_io.hpp"

using corvane::backtest_model::BacktestResult;
using corvane::backtest_model::CostEffect;
using corvane::backtest_model::Costs;
using corvane::backtest_model::CostSummary;
using corvane::backtest_model::DailyMoments;
using corvane::backtest_model::Exits;
using corvane::backtest_model::Expect;
using corvane::backtest_model::FilterRule;
using corvane::backtest_model::Fundamental;
using corvane::backtest_model::MonteCarlo;
using corvane::backtest_model::Overfit;
using corvane::backtest_model::Part;
using corvane::backtest_model::Provenance;
using corvane::backtest_model::Robustness;
using corvane::backtest_model::Sensitivity;
using corvane::backtest_model::SideStats;
using corvane::backtest_model::SignalRule;
using corvane::backtest_model::Significance;
using corvane::backtest_model::Stats;
using corvane::backtest_model::StrategyConfig;
using corvane::backtest_model::Trade;
using corvane::backtest_model::Trust;
using corvane::backtest_model::Window;

CORVANE_RECORD_IO(SignalRule)
CORVANE_RECORD_IO(FilterRule)
CORVANE_RECORD_IO(Fundamental)
CORVANE_RECORD_IO(Exits)
CORVANE_RECORD_IO(Costs)
CORVANE_RECORD_IO(StrategyConfig)
CORVANE_RECORD_IO(Stats)
CORVANE_RECORD_IO(SideStats)
CORVANE_RECORD_IO(Trade)
CORVANE_RECORD_IO(Window)
CORVANE_RECORD_IO(CostEffect)
CORVANE_RECORD_IO(Trust)
CORVANE_RECORD_IO(Provenance)
CORVANE_RECORD_IO(Part)
CORVANE_RECORD_IO(Significance)
CORVANE_RECORD_IO(MonteCarlo)
CORVANE_RECORD_IO(Sensitivity)
CORVANE_RECORD_IO(Expect)
CORVANE_RECORD_IO(Robustness)
CORVANE_RECORD_IO(CostSummary)
CORVANE_RECORD_IO(DailyMoments)
CORVANE_RECORD_IO(Overfit)
CORVANE_RECORD_IO(BacktestResult)

namespace corvane::backtest_model {

// A writer that writes nothing and notes the path of the first float that is not finite.
class NonFinitePath final : public JsonSink {
public:
    std::optional<std::string> found;

    void begin_object() override { open(false); }
    void key(std::string_view name) override { frames_.back().key.assign(name); }
    void end_object() override { close(); }
    void begin_array() override { open(true); }
    void end_array() override { close(); }
    void null() override { value(); }
    void boolean(bool) override { value(); }
    void integer(std::int64_t) override { value(); }
    void uinteger(std::uint64_t) override { value(); }
    void real(double v) override {
        if (!found && !std::isfinite(v)) found = path();
        value();
    }
    void string(std::string_view) override { value(); }

private:
    struct Frame {
        bool array;
        std::size_t index = 0;
        std::string key;
    };
    void open(bool array) { frames_.push_back(Frame{array, 0, {}}); }
    void close() {
        frames_.pop_back();
        value();
    }
    // A value is done: the enclosing array moves on.
    void value() {
        if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
    }
    std::string path() const {
        std::string p;
        for (const auto& f : frames_) {
            if (f.array) {
                p += "[" + std::to_string(f.index) + "]";
            } else {
                if (!p.empty()) p += ".";
                p += f.key;
            }
        }
        return p;
    }
    std::vector<Frame> frames_;
};

}  // namespace corvane::backtest_model

#include "agents/backtest_model/result.hpp"

#include <algorithm>
#include <cmath>

#include "agents/backtest_model/model_io.hpp"

namespace corvane::backtest_model {
namespace {

namespace io = json_io;

}  // namespace

Result<BacktestResult> backtest_result_from_json(std::string_view text) { return io::read_text<BacktestResult>(text); }
Result<BacktestResult> backtest_result_from_value(const Json& value) { return io::read_value<BacktestResult>(value); }

std::string backtest_result_to_json(const BacktestResult& result) {
    return io::write_text(result, false, NumberForm::Stored);
}
Json backtest_result_to_value(const BacktestResult& result) { return io::write_value(result); }

std::optional<std::string> first_non_finite_path(const BacktestResult& result) {
    NonFinitePath sink;
    io::TypeIo<BacktestResult>::write(sink, result);
    return sink.found;
}

std::string backtest_summary_json(const BacktestResult& result) {
    Json s = Json::object();
    s["oos"] = io::write_value(result.out_of_sample);
    s["stats"] = io::write_value(result.stats);
    s["verdict"] = result.verdict;
    return to_json(s);
}

std::int64_t split_moment(std::int64_t first_s, std::int64_t last_s, double oos_pct) {
    double p = oos_pct > 0 ? std::min(oos_pct, 90.0) : 0.0;
    return first_s + static_cast<std::int64_t>(std::trunc((1 - p / 100) * static_cast<double>(last_s - first_s)));
}

std::vector<std::size_t> equity_keep_indexes(std::size_t n) {
    std::vector<std::size_t> out;
    if (n == 0) return out;
    const std::size_t step = std::max<std::size_t>(1, n / 800);
    out.reserve(n / step + 2);
    out.push_back(0);
    for (std::size_t i = step; i < n; i += step) out.push_back(i);
    if (out.back() != n - 1) out.push_back(n - 1);
    return out;
}

}  // namespace corvane::backtest_model

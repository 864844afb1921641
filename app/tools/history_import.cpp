#include "app/tools/history_import.hpp"

#include <fmt/format.h>

#include "agents/market/bars.hpp"
#include "agents/market/recheck.hpp"
#include "agents/market/store.hpp"
#include "agents/mt_costs/mt_costs.hpp"
#include "app/tools/backtest_tools.hpp"
#include "app/tools/history_csv.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"

namespace corvane::app {
namespace {
constexpr std::string_view kLog = "history_import";
constexpr std::uint32_t kMostDigits = 10;
}  // namespace

std::string history_import_json(const HistoryImportResult& r) {
    JsonWriter w;
    w.begin_object()
        .field("imported", static_cast<unsigned long long>(r.imported))
        .field("first", r.first)
        .field("last", r.last)
        .field("digits", r.digits)
        .end_object();
    return w.take();
}

Result<HistoryImportResult> history_import(records::SharedDb& db, std::string_view symbol_arg,
                                           std::string_view timeframe_arg, std::string_view content,
                                           std::optional<std::uint32_t> digits, std::int64_t now_ms) {
    const std::string symbol = text::to_upper_ascii(text::trim(symbol_arg));
    if (symbol.empty()) return fail("enter the symbol these bars are for");
    // The symbol goes into the store, the logs and later the terminal's wire lines.
    if (auto refusal = mt_costs::market_name_refusal(symbol)) return fail(*refusal);
    const std::string timeframe = text::to_upper_ascii(text::trim(timeframe_arg));
    if (!market::timeframe_seconds(timeframe)) return fail(fmt::format("unknown timeframe {}", timeframe));
    if (digits && *digits > kMostDigits) return fail("digits must be 0 to 10");

    CORVANE_TRY(parsed, parse_price_csv(content));
    std::vector<market::Bar> rows;
    rows.reserve(parsed->bars.size());
    for (const auto& b : parsed->bars)
        rows.push_back({market::format_mt_time(b.t), b.open, b.high, b.low, b.close, b.volume});
    const std::uint32_t used = digits.value_or(parsed->digits);
    CORVANE_TRY(written, market::store_bars(db, symbol, timeframe, used, market::kSourceCsvImport, rows, now_ms));
    if (parsed->skipped > 0)
        LOG_INFO(kLog, "{} {}: {} of {} lines skipped", symbol, timeframe, parsed->skipped, parsed->lines);
    // Packages built on bars this import revised are marked changed; the import stands either way.
    if (auto rechecked = market::recheck_package_data(db, std::max<std::int64_t>(now_ms, 0)); !rechecked)
        LOG_WARN(kLog, "package re-check after the import: {}", log_text(rechecked.error().message));

    HistoryImportResult r;
    r.imported = static_cast<std::uint64_t>(*written);
    r.first = rows.front().time;
    r.last = rows.back().time;
    r.digits = used;
    return r;
}

}  // namespace corvane::app

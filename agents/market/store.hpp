#pragma once
// The bar store: batches of bars written into the records database with a record of what each
// delivery looked like (repeats, disorder, impossible prices, revised stored bars), and the small
// reads of the same tables: bar counts, the series listing, bars in a range, a series' digits.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/market/bars.hpp"
#include "agents/market/price_fields.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::sql {
class Db;
}
namespace corvane::records {
class SharedDb;
}

namespace corvane::market {

inline constexpr std::string_view kSourceMetaTrader = "MetaTrader";
inline constexpr std::string_view kSourceCsvImport = "CSV import";

// What one batch looked like; also the shape of a log row.
struct IngestReport {
    std::optional<std::int64_t> from_t;
    std::optional<std::int64_t> to_t;
    std::uint64_t received = 0;
    std::uint64_t duplicates = 0;
    std::uint64_t out_of_order = 0;
    std::uint64_t impossible = 0;
    std::uint64_t revised = 0;
    std::uint64_t deleted = 0;
};

// One stored series, as the history screen lists it.
struct BarSeriesInfo {
    std::string symbol;
    std::string timeframe;
    std::int64_t count = 0;
    std::string first;  // "" when the series has no bars
    std::string last;
    std::uint32_t digits = 0;
    std::string source;
    bool has_volume = false;
    std::int64_t updated_at = 0;
};
// The JSON text of the listing: an array of objects keyed symbol, timeframe, count, first, last,
// digits, source, has_volume, updated_at (in that order).
void write_bar_series(JsonWriter& w, const BarSeriesInfo& s);
std::string bar_series_list_json(const std::vector<BarSeriesInfo>& list);

// Whether a bar's prices cannot be (not finite, not above zero, or high/low around open/close).
bool is_impossible_bar(const Bar& b);

// Writes a batch in one transaction under the connection's lock; answers the rows written. Bars
// whose time doesn't read are left out; a bar with a price that is not a finite number is counted
// impossible and not written (it could not be stored); finite impossible bars are written.
Result<std::int64_t> store_bars(records::SharedDb& db, std::string_view symbol, std::string_view timeframe,
                                std::uint32_t digits, std::string_view source, std::span<const Bar> batch,
                                std::int64_t now_ms);
// Logs a batch that had anything wrong (or a deletion); the caller holds the lock.
Status log_bar_ingest(sql::Db& db, std::string_view symbol, std::string_view timeframe, std::string_view source,
                      const IngestReport& report, std::int64_t at_ms);

Result<std::int64_t> count_bars(records::SharedDb& db, std::string_view symbol, std::string_view timeframe);
Result<std::vector<BarSeriesInfo>> list_bar_series(records::SharedDb& db);

// Bars of a series between two broker times (both included), oldest first.
Result<std::vector<Bar>> load_bars_range(records::SharedDb& db, std::string_view symbol, std::string_view timeframe,
                                         std::optional<std::int64_t> from_t, std::optional<std::int64_t> to_t);
// The series' digits; 5 when there is no series or the read fails.
std::int32_t series_digits(records::SharedDb& db, std::string_view symbol, std::string_view timeframe);
// A chart timeframe for a time span: M5, M15, H1, H4 or D1.
std::string_view span_timeframe(std::int64_t span_ms);

}  // namespace corvane::market

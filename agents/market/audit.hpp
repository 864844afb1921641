#pragma once
// The series audit: for every stored bar series, in plain sentences, whether its history can be
// trusted (impossible prices, bars off the timeframe's grid, holes while the market was open,
// saved experiments no longer covered, troubled deliveries, and how far behind the broker's clock
// it is).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/market/hours.hpp"

namespace corvane::records {
class SharedDb;
}
namespace corvane {
class JsonWriter;
}

namespace corvane::market {

enum class SourceQuality { Ok, VerifiedEmpty, Stale, Partial, Unavailable };
std::string_view source_quality_word(SourceQuality q);  // "ok", "verified_empty", "stale", "partial", "unavailable"

struct IngestStats {
    std::int64_t batches = 0;
    std::int64_t duplicates = 0;
    std::int64_t out_of_order = 0;
    std::int64_t impossible = 0;
    std::int64_t revised = 0;
    std::optional<std::int64_t> last_ms;
};

struct AuditExperiment {
    std::string kind;  // "backtest", "walk_forward", "portfolio"
    std::int64_t id = 0;
    std::string name;
    std::string from;
    std::string to;
    bool stored = false;
    std::string coverage;  // "covered", "holes", "outside"
    std::uint64_t missing = 0;
    std::string note;
};

struct SeriesAudit {
    std::string symbol;
    std::string timeframe;
    std::string source;
    std::int64_t count = 0;
    std::string first;
    std::string last;
    std::int64_t updated_ms = 0;
    SourceQuality quality = SourceQuality::Ok;
    std::string summary;
    std::string schedule;
    std::optional<std::uint64_t> behind;
    bool behind_at_least = false;
    std::uint64_t gaps = 0;
    std::uint64_t missing = 0;
    std::uint64_t holiday_missing = 0;
    std::vector<Gap> largest_gaps;
    std::uint64_t off_grid = 0;
    std::uint64_t impossible = 0;
    std::vector<std::string> examples;
    IngestStats arrivals;
    std::vector<AuditExperiment> experiments;
    std::vector<std::string> problems;
};

struct SeriesAuditResult {
    std::vector<SeriesAudit> series;
    std::optional<std::string> error;
};

// Never fails as a whole: failures become `error`. broker_now is used only when known.
SeriesAuditResult audit_bar_series(records::SharedDb& db, bool broker_clock_known, std::int64_t broker_now);

void write_series_audit(JsonWriter& w, const SeriesAudit& a);
// {"series":[...],"error":...}
std::string series_audit_result_json(const SeriesAuditResult& r);

}  // namespace corvane::market

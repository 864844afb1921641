#pragma once
// Writing a run's experiment package: where each price series came from, the header (versions,
// configuration, fingerprint, result digest), the compressed payload within its size limits, and the
// row that records a package as stored or as skipped with its reason.
//
// Packing (price text, fingerprint, compression) is plain computation and runs before the caller
// takes the records connection; only the budget query and the insert need the connection.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/backtest/data.hpp"
#include "agents/backtest/package/package.hpp"
#include "agents/backtest_model/result.hpp"
#include "agents/records/packages.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::sql {
class Db;
}

namespace corvane::backtest {

inline constexpr std::uint64_t kMonteCarloRuns = 1000;
inline constexpr std::uint64_t kMonteCarloSeed = 11400714819323198485ULL;
inline constexpr std::string_view kPackageTimeNote =
    "Bar times are the broker's server time, as MetaTrader reports them (not converted to your time zone).";

// The prices of loaded data as a package holds them, and back (the load warnings travel along).
PriceSet backtest_price_set(const BacktestData& data);
BacktestData backtest_data_of(const PriceSet& prices);

// The stored source of a bar series; "source not recorded" without a row or with a blank one.
Result<std::string> series_source_text(sql::Db& db, std::string_view symbol, std::string_view timeframe);
// The test series first, then each extra series by name: stored, "{}, combined from the {} bars", or
// the series' recorded source.
Result<std::vector<SeriesSource>> package_sources(sql::Db& db, std::string_view symbol, std::string_view timeframe,
                                                  const BacktestData& data);

ResultDigest backtest_result_digest(const backtest_model::BacktestResult& result);

// `known_data_hash`: the data's fingerprint when the caller has just taken it (else it is taken here).
Header package_header(std::string_view kind, const BacktestData& data, const backtest_model::StrategyConfig& config,
                      Json settings, const backtest_model::BacktestResult* result, std::vector<SeriesSource> sources,
                      std::int64_t created_ms, std::string_view app_version,
                      std::optional<std::string> known_data_hash = std::nullopt);

// Sizes as package reasons show them: bytes / 1,048,576 with one decimal and " MB".
std::string package_mb_text(std::uint64_t bytes);

struct PackageLimits {
    std::uint64_t max_bytes = kMaxPackageBytes;
    std::uint64_t budget = kMaxStoredPackageBytes;
};
// Whether a payload of `size` compressed bytes may be stored while other packages use `used`: none
// to store it, else the skip reason. The size limit is checked first (`used` is then not needed).
std::optional<std::string> package_size_refusal(std::uint64_t size, std::optional<std::uint64_t> used,
                                                const PackageLimits& limits = {});

// A package made ready for storing, before any lock is taken.
struct PackedPackage {
    Header header;
    std::string bytes;   // the raw deflate payload; empty when packing failed
    std::string refusal;  // "it couldn't be packed ({})" when it failed
};
PackedPackage pack_run_package(Header header, const BacktestData& data);

// The caller holds the connection. Stores the payload (or records it skipped for size or budget)
// and answers the owner's package row; database errors are returned.
Result<records::ExperimentPackageRow> store_packed_package(sql::Db& db, std::string_view kind, std::int64_t owner_id,
                                                           const PackedPackage& packed, std::int64_t created_ms,
                                                           const PackageLimits& limits = {});
// pack_run_package then store_packed_package, for callers that already hold the connection.
Result<records::ExperimentPackageRow> store_experiment_package(sql::Db& db, std::string_view kind,
                                                               std::int64_t owner_id, Header header,
                                                               const BacktestData& data, std::int64_t created_ms);
Result<records::ExperimentPackageRow> record_package_skipped(sql::Db& db, std::string_view kind, std::int64_t owner_id,
                                                             std::string_view data_hash, std::string_view reason,
                                                             std::int64_t created_ms);

}  // namespace corvane::backtest

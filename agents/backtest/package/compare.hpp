#pragma once
// How a stored package's prices differ from the bars stored now: changed, missing and added bars,
// the span of the differences, the series that differ, and the fingerprint the package would have if
// it were written from today's bars. The package data check after a download or import records it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/backtest/package/package.hpp"
#include "core/result/result.hpp"

namespace corvane::sql {
class Db;
}

namespace corvane::backtest {

struct PackageDataDiff {
    std::optional<std::int64_t> from_t;  // earliest changed, missing or added bar
    std::optional<std::int64_t> to_t;
    std::vector<std::string> series;  // "{symbol} {series}" per differing series, in processing order
    std::string hash_now;             // data fingerprint of the prices rebuilt from today's bars
    std::uint64_t changed = 0;
    std::uint64_t missing = 0;
    std::uint64_t added = 0;
};

// Series in order: the main one (the header config's timeframe), then the extra series. A series the
// header's sources call "combined from" is rebuilt from the current main bars and never compared.
// The caller holds the connection; a failed bars query is returned as the database error.
Result<PackageDataDiff> compare_package_with_bars(sql::Db& db, std::string_view symbol, const LoadedPackage& package);

std::string package_data_diff_json(const PackageDataDiff& diff);

}  // namespace corvane::backtest

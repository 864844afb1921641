#pragma once
// The package data re-check: after bars were revised or deleted, each stored experiment package whose
// prices may be touched is compared with today's bars again, and the verdict is kept per package in
// package_data_checks (read by the saved-runs list and the data-quality report).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::market {

// The symbol a package of `kind` is checked against when its owner's symbol is not looked up:
// "portfolio:" kinds give the text after the colon; any other kind gives none. "backtest" and
// "walk_forward" read their owner row's symbol instead.
std::optional<std::string> portfolio_kind_symbol(std::string_view kind);

// Re-checks the packages that revisions logged since their last check may touch, and returns how
// many packages had their stored prices read again, or the first database error (rows written before
// it stay). Takes the records-database lock for the candidate list and again for each package, so
// other users of the database get their turn between packages. `now_ms` is stamped into the rows.
Result<std::uint64_t> recheck_package_data(records::SharedDb& db, std::int64_t now_ms);

}  // namespace corvane::market

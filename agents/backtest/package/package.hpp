#pragma once
// The experiment package of a saved run: one `experiment_packages` row whose payload is raw DEFLATE
// (no zlib or gzip wrapper) of the header as one compact JSON line, a line feed, and the price text
// of the run's prices. `load_package_prices` is the one reader every rerun and data check uses.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agents/backtest/package/price_text.hpp"
#include "agents/backtest_model/strategy_config.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::sql {
class Db;
}

namespace corvane::backtest {

inline constexpr std::uint32_t kPackageFormat = 1;
inline constexpr std::size_t kMaxPackageBytes = 8'388'608;       // one compressed payload
inline constexpr std::size_t kMaxStoredPackageBytes = 268'435'456;  // all stored payloads together

// Where one series of a package came from.
struct SeriesSource {
    std::string timeframe;
    std::string source;  // "{}, combined from the {} bars" for a series built from a shorter one
    std::uint64_t bars = 0;
    std::string first;
    std::string last;
    bool operator==(const SeriesSource&) const = default;
};

// A digest of the run's result.
struct ResultDigest {
    std::uint32_t trades = 0;
    double net_r = 0;
    double expectancy_r = 0;
    double end_equity = 0;
    std::string trades_sha256;
    bool operator==(const ResultDigest&) const = default;
};

struct Header {
    std::uint32_t format = kPackageFormat;
    std::string kind;
    std::uint32_t sim_version = 0;
    std::string app_version;
    std::int64_t created_ms = 0;
    backtest_model::StrategyConfig config;
    Json settings;  // null when the run has none
    bool trust = true;
    std::uint64_t mc_runs = 0;
    std::uint64_t mc_seed = 0;
    std::uint32_t digits = 0;
    std::vector<SeriesSource> sources;
    std::string time_note;
    std::string spread_model;
    std::vector<std::string> load_warnings;
    std::string data_hash;
    std::uint64_t bar_count = 0;
    std::optional<ResultDigest> digest;
};

// The header line: compact, the 18 keys in declared order, floats in the stored form.
std::string write_package_header(const Header& header);
// The strict reader: keys in any order, unknown keys skipped, a repeated key refused, every key but
// `settings` and `digest` required, the array form accepted. Messages end " at line L column C".
Result<Header> read_package_header(std::string_view line);

// Raw DEFLATE of the bytes at the given level (the package writer uses 6).
Result<std::string> deflate_raw(std::string_view bytes, int level = 6);
// The inflate cap of a payload: the lower of 64 times its size and 256 MiB.
std::size_t inflate_cap(std::size_t compressed_size);
// Inflates a raw DEFLATE stream. Only a stream that reaches its end counts; bytes after it are
// ignored. Fails "the stored package can't be read (damaged)" for a corrupt or cut-short stream, for
// output past `cap` bytes, and for output that is not UTF-8.
Result<std::string> inflate_read(std::span<const std::uint8_t> payload, std::size_t cap);

struct LoadedPackage {
    Header header;
    PriceSet prices;  // load_warnings are the header's
};

// The stored package of (kind, owner): none when there is no row in state "stored"; the database
// error (a failed query, a payload that is neither a BLOB nor NULL); or one of the refusal
// sentences, first failure winning: damaged, no header, header can't be read ({}), newer format
// ({}), fingerprint mismatch, prices can't be read (line {}), no prices, another timeframe.
// `cap` 0 means `inflate_cap` of the payload. The caller holds the connection.
struct PackageLoad {
    std::optional<LoadedPackage> package;  // set on success
    std::string refusal;                   // set when the package exists but can't be used
};
Result<PackageLoad> load_package_prices(sql::Db& db, std::string_view kind, std::int64_t owner_id,
                                        std::size_t cap = 0);
// The compressed payload of a stored package, read under the caller's connection so that inflating
// and parsing can run after the lock is given back: none without a row in state "stored" (or with a
// NULL payload); a database error for a failed query or a payload that is not a BLOB.
Result<std::optional<std::vector<std::uint8_t>>> read_stored_payload(sql::Db& db, std::string_view kind,
                                                                      std::int64_t owner_id);
// The same steps over a payload already read.
PackageLoad read_package_payload(std::span<const std::uint8_t> payload, std::size_t cap = 0);

// Letters A-Z compared without regard to case, every other byte exactly ("h1" is "H1").
bool same_timeframe_name(std::string_view a, std::string_view b);

}  // namespace corvane::backtest

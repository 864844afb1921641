#pragma once
// Bringing a price file into the bars store: the trader picks a file on the Price history screen,
// the page sends its text with the symbol, the timeframe and optionally the price digits, and the
// bars are stored under the source "CSV import"; then the stored experiment packages are checked
// against the changed history.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::app {

struct HistoryImportResult {
    std::uint64_t imported = 0;  // rows the store wrote
    std::string first;           // time text of the earliest bar
    std::string last;
    std::uint32_t digits = 0;
};
// {"imported","first","last","digits"}
std::string history_import_json(const HistoryImportResult& r);

// Reads and stores the file; the error is the sentence the screen shows.
Result<HistoryImportResult> history_import(records::SharedDb& db, std::string_view symbol,
                                           std::string_view timeframe, std::string_view content,
                                           std::optional<std::uint32_t> digits, std::int64_t now_ms);

}  // namespace corvane::app

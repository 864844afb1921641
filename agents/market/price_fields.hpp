#pragma once
// The cells of a line of a price file (comma, semicolon or tab separated): splitting a line into
// trimmed, unquoted cells and finding a column by its header name.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::market {

// Price-file fields: split at every separator (quotes don't protect), each trimmed and stripped of
// double quotes at both ends. Empty fields stay, so columns keep their places.
std::vector<std::string> split_csv_fields(std::string_view line, char separator);
// The same fields as views into `line`, written over `out` (kept allocated between lines).
void split_csv_views(std::string_view line, char separator, std::vector<std::string_view>& out);
// The leftmost header field whose normalised form starts with one of the names and holds none of
// the excluded words.
std::optional<std::size_t> find_csv_column(std::span<const std::string> header, std::span<const std::string_view> names,
                                           std::span<const std::string_view> excluded);

}  // namespace corvane::market

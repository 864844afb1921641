#pragma once
// Quoted CSV records with the line each begins on, and the separator a file uses. Fields are kept
// compactly: one text arena and one 32-bit end offset per field.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agents/statement/statement.hpp"

namespace corvane::statement {

inline constexpr std::size_t kCsvRecordLimit = 200'000;

// '\t', ';' or ','.
char detect_csv_separator(std::string_view text);
// "tab", "semicolon", "comma".
std::string_view separator_name(char separator);

class CsvRecords {
public:
    std::size_t size() const { return records_.size(); }
    std::uint64_t line(std::size_t record) const { return records_[record].line; }
    // The record's fields as views into the arena.
    void fields(std::size_t record, std::vector<std::string_view>& out) const;
    std::size_t byte_size() const;

    // Building.
    void add_field(std::string_view text);
    // Keeps the fields added since the last end_record as one record; false when they were dropped.
    void end_record(std::uint64_t line, bool keep);
    std::size_t open_fields() const { return field_ends_.size() - open_first_; }

private:
    struct Record {
        std::uint64_t line;
        std::uint32_t first;
    };
    std::string arena_;
    std::vector<std::uint32_t> field_ends_;
    std::vector<Record> records_;
    std::size_t open_first_ = 0;
};

// Reads every non-blank record. Fails with `too_large` past 200,000 records, `unreadable` for a
// quoted field that never ends, or `cancelled`.
StatementResult<CsvRecords> read_csv_records(std::string_view text, char separator, const ProgressFn& progress);

}  // namespace corvane::statement

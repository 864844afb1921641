#include "agents/statement/csv.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "agents/statement/values.hpp"
#include "core/text/text.hpp"

namespace corvane::statement {

char detect_csv_separator(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = end + 1;
        if (text::trim(line).empty()) continue;
        std::size_t tabs = 0, semicolons = 0, commas = 0;
        bool quoted = false;
        for (char c : line) {
            if (c == '"') quoted = !quoted;
            else if (quoted) continue;
            else if (c == '\t') ++tabs;
            else if (c == ';') ++semicolons;
            else if (c == ',') ++commas;
        }
        if (tabs + semicolons + commas == 0) return ',';
        if (tabs >= std::max(semicolons, commas)) return '\t';
        return commas > semicolons ? ',' : ';';
    }
    return ',';
}

std::string_view separator_name(char separator) {
    switch (separator) {
        case '\t': return "tab";
        case ';': return "semicolon";
        default: return "comma";
    }
}

void CsvRecords::fields(std::size_t record, std::vector<std::string_view>& out) const {
    out.clear();
    std::size_t first = records_[record].first;
    std::size_t last = record + 1 < records_.size() ? records_[record + 1].first : field_ends_.size();
    std::size_t begin = first == 0 ? 0 : field_ends_[first - 1];
    for (std::size_t f = first; f < last; ++f) {
        out.emplace_back(arena_.data() + begin, field_ends_[f] - begin);
        begin = field_ends_[f];
    }
}

std::size_t CsvRecords::byte_size() const {
    return arena_.capacity() + field_ends_.capacity() * sizeof(std::uint32_t) + records_.capacity() * sizeof(Record);
}

void CsvRecords::add_field(std::string_view text) {
    arena_.append(text);
    field_ends_.push_back(static_cast<std::uint32_t>(arena_.size()));
}

void CsvRecords::end_record(std::uint64_t line, bool keep) {
    if (!keep) {
        arena_.resize(open_first_ == 0 ? 0 : field_ends_[open_first_ - 1]);
        field_ends_.resize(open_first_);
        return;
    }
    records_.push_back(Record{line, static_cast<std::uint32_t>(open_first_)});
    open_first_ = field_ends_.size();
}

namespace {

class CsvReader {
public:
    CsvReader(std::string_view text, char separator, const ProgressFn& progress)
        : text_(text), sep_(separator), progress_(progress) {}

    StatementResult<CsvRecords> run() {
        const std::size_t n = text_.size();
        std::size_t next_report = 0;
        std::size_t i = 0;
        while (i < n) {
            if (i >= next_report) {
                if (progress_says_stop(progress_, i, n)) return read_error(StatementErrorKind::cancelled, "");
                next_report = i + kProgressStep;
            }
            char c = text_[i];
            if (quoted_) {
                // Inside quotes everything but the quote goes into the field; copy such runs whole.
                std::size_t q = text_.find('"', i);
                std::size_t stop = std::min(q == std::string_view::npos ? n : q, next_report);
                if (stop > i) {
                    std::string_view run = text_.substr(i, stop - i);
                    line_ += static_cast<std::uint64_t>(std::count(run.begin(), run.end(), '\n'));
                    field_.append(run);
                    i = stop;
                    continue;
                }
                if (i + 1 < n && text_[i + 1] == '"') {
                    field_.push_back('"');
                    i += 2;
                } else {
                    quoted_ = false;
                    ++i;
                }
                continue;
            }
            if (c != sep_ && c != '\n' && c != '\r' && c != '"') {
                // Ordinary characters go over in one run.
                std::size_t j = i + 1;
                while (j < n && j < next_report) {
                    char d = text_[j];
                    if (d == sep_ || d == '\n' || d == '\r' || d == '"') break;
                    ++j;
                }
                field_.append(text_.substr(i, j - i));
                i = j;
                continue;
            }
            if (c == sep_) {
                end_field();
            } else if (c == '\n') {
                end_field();
                if (auto ended = end_record(); !ended) return std::unexpected(ended.error());
                ++line_;
                record_line_ = line_;
            } else if (c == '\r') {
                // dropped outside quotes
            } else if (c == '"' && !was_quoted_ && text::trim(field_).empty()) {
                field_.clear();
                quoted_ = true;
                was_quoted_ = true;
            } else {
                field_.push_back(c);  // a quote inside a field
            }
            ++i;
        }
        if (quoted_) {
            return read_error(StatementErrorKind::unreadable,
                              fmt::format("A quoted field that starts on line {} never ends: the file looks cut short.",
                                          record_line_));
        }
        if (!field_.empty() || was_quoted_ || records_.open_fields() > 0) {
            end_field();
            if (auto ended = end_record(); !ended) return std::unexpected(ended.error());
        }
        progress_says_stop(progress_, n, n);
        return std::move(records_);
    }

private:
    void end_field() {
        std::string_view kept = was_quoted_ ? std::string_view(field_) : trim_cell(field_);
        if (!trim_cell(kept).empty()) any_text_ = true;
        records_.add_field(kept);
        field_.clear();
        was_quoted_ = false;
    }

    std::expected<void, StatementReadError> end_record() {
        bool keep = any_text_;
        any_text_ = false;
        if (keep && records_.size() >= kCsvRecordLimit) {
            return read_error(StatementErrorKind::too_large,
                              fmt::format("That file has more than {} lines; save a shorter period from MetaTrader and "
                                          "import each part.",
                                          kCsvRecordLimit));
        }
        records_.end_record(record_line_, keep);
        return {};
    }

    std::string_view text_;
    char sep_;
    const ProgressFn& progress_;
    CsvRecords records_;
    std::string field_;
    bool quoted_ = false;
    bool was_quoted_ = false;
    bool any_text_ = false;
    std::uint64_t line_ = 1;
    std::uint64_t record_line_ = 1;
};

}  // namespace

StatementResult<CsvRecords> read_csv_records(std::string_view text, char separator, const ProgressFn& progress) {
    return CsvReader(text, separator, progress).run();
}

}  // namespace corvane::statement

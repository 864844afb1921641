#include "agents/statement/sniff.hpp"

#include <fmt/format.h>

#include "agents/statement/csv.hpp"
#include "agents/statement/decode.hpp"
#include "agents/statement/html/html_reader.hpp"
#include "agents/statement/mt4/statement.hpp"
#include "agents/statement/mt5/report.hpp"
#include "agents/statement/values.hpp"
#include "core/text/text.hpp"

namespace corvane::statement {
namespace {

constexpr std::size_t kTextCheckChars = 4'096;
constexpr std::size_t kNonTextAllowed = 64;
constexpr std::size_t kHeadChars = 200'000;

bool is_non_text(char32_t c) {
    if (c == 0xFFFD) return true;
    if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85) return false;
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// Whether some row holds exactly one non-empty cell reading "Deals" (trailing ':' dropped).
bool has_deals_title(const HtmlDocument& doc) {
    for (std::size_t r = 0; r < doc.row_count(); ++r) {
        HtmlRow row = doc.row(r);
        std::string_view only;
        std::size_t count = 0;
        for (std::size_t c = 0; c < row.size() && count < 2; ++c) {
            std::string_view t = trim_cell(row.text(c));
            if (t.empty()) continue;
            ++count;
            only = t;
        }
        if (count != 1) continue;
        while (!only.empty() && only.back() == ':') only.remove_suffix(1);
        if (text::iequals_ascii(trim_cell(only), "deals")) return true;
    }
    return false;
}

}  // namespace

StatementResult<ParsedStatement> sniff_statement_file(std::string_view bytes, const StatementSettings& settings,
                                                      const ProgressFn& progress) {
    // 1. Size, before anything is decoded.
    if (bytes.size() > kStatementFileLimit) {
        return read_error(StatementErrorKind::too_large,
                          fmt::format("That file is {:.1f} MB; statements up to {} MB are read. Save a shorter period "
                                      "from MetaTrader (History \u2192 right-click \u2192 a custom period) and import "
                                      "each part.",
                                      static_cast<double>(bytes.size()) / 1'048'576.0, kStatementFileLimit / 1'048'576));
    }
    // 2. Refusals by the first bytes.
    if (bytes.empty()) return not_a_statement("That file is empty.");
    if (bytes.size() >= 2 && bytes.starts_with("PK"))
        return not_a_statement(
            "That looks like an Excel workbook (.xlsx), which isn't read: save the Deals table as CSV instead.");
    if (bytes.size() >= 4 && bytes.starts_with("%PDF"))
        return not_a_statement("That is a PDF, which isn't read: export the HTML report instead.");

    // 3. Decoding.
    DecodedText decoded = decode_statement_bytes(bytes);
    const std::string& text = decoded.text;

    // 4. Text check over the first 4,096 characters.
    {
        std::size_t non_text = 0, chars = 0;
        for (std::size_t i = 0; i < text.size() && chars < kTextCheckChars; ++chars) {
            if (is_non_text(text::next_char(text, i))) ++non_text;
        }
        if (non_text > kNonTextAllowed) return not_a_statement("That file isn't text.");
    }

    // The head: the first 200,000 characters, lower-cased.
    std::string head = text::to_lower_ascii(text::prefix_chars(text, kHeadChars));
    auto head_has = [&](std::string_view needle) { return head.find(needle) != std::string::npos; };

    StatementResult<ParsedStatement> result;
    std::uint64_t rows_read = 0;
    if (head_has("<table") || head_has("<tr") || head_has("<html")) {
        // 7. HTML.
        auto doc = read_html_document(text, progress);
        if (!doc) return std::unexpected(std::move(doc).error());
        rows_read = doc->row_count();
        // A Strategy Tester report lists its backtest's deals under a "Deals" title too: those are not
        // the account's history, so it is refused before the Deals rule.
        const bool tester = head_has("strategy tester") && !head_has("trade history report");
        if (tester) {
            result = not_a_statement("That is a Strategy Tester report, not an account's history.");
        } else if (has_deals_title(*doc) || head_has("trade history report")) {
            result = parse_mt5_report(*doc, settings);
        } else if (head_has("closed transactions")) {
            result = parse_mt4_statement(*doc, settings.decimal);
        } else {
            result = not_a_statement("That HTML file isn't a MetaTrader statement the app knows.");
        }
    } else {
        // 6. CSV.
        char separator = settings.separator == "tab"         ? '\t'
                         : settings.separator == "semicolon" ? ';'
                         : settings.separator == "comma"     ? ','
                                                              : detect_csv_separator(text);
        auto records = read_csv_records(text, separator, progress);
        if (!records) return std::unexpected(std::move(records).error());
        rows_read = records->size();
        result = read_deals_csv(*records, separator, settings);
    }
    if (!result) return result;
    // 8. How the file was decoded and how many rows it had.
    result->encoding = std::string(decoded.encoding);
    result->rows_read = rows_read;
    return result;
}

}  // namespace corvane::statement

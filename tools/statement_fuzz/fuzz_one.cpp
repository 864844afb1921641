#include "tools/statement_fuzz/fuzz_one.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "agents/statement/csv.hpp"
#include "agents/statement/decode.hpp"
#include "agents/statement/html/html_reader.hpp"
#include "agents/statement/sniff.hpp"
#include "agents/statement/values.hpp"
#include "core/text/text.hpp"

namespace corvane::statement_fuzz {
namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "statement fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

void fuzz_statement_one(std::string_view data) {
    using namespace corvane::statement;
    DecodedText decoded = decode_statement_bytes(data);
    require(text::is_valid_utf8(decoded.text), "decoded text is not UTF-8");

    for (char mark : {'.', ','}) {
        auto n = parse_statement_number(data.substr(0, 64), mark);
        require(!n || std::isfinite(*n), "a number that is not finite");
    }
    (void)parse_statement_time(data.substr(0, 64));

    auto doc = read_html_document(decoded.text, nullptr);
    if (doc) {
        require(doc->row_count() <= kHtmlRowLimit, "row cap");
        require(doc->texts.size() <= kHtmlLooseTexts, "loose-text cap");
        for (const auto& t : doc->texts) require(text::char_count(t) <= kHtmlLooseTextChars, "loose-text length");
        for (std::size_t r = 0; r < doc->row_count(); ++r) {
            HtmlRow row = doc->row(r);
            require(row.size() >= 1 && row.size() <= kHtmlCellsPerRow, "cells per row");
            for (std::size_t c = 0; c < row.size(); ++c) {
                require(row.text(c).size() <= kHtmlCellTextBytes, "cell text cap");
                require(text::is_valid_utf8(row.text(c)), "cell text cut inside a character");
                require(row.colspan(c) >= 1 && row.colspan(c) <= 64, "colspan");
            }
        }
        require(doc->byte_size() <= 8 * decoded.text.size() + (1u << 16), "document size");
    }
    for (char sep : {',', ';', '\t'}) {
        auto records = read_csv_records(decoded.text, sep, nullptr);
        if (records) require(records->size() <= kCsvRecordLimit, "record cap");
    }
    for (const char* decimal : {"", "comma"}) {
        auto s = sniff_statement_file(data, StatementSettings{decimal, "", ""}, nullptr);
        if (!s) require(s.error().kind != StatementErrorKind::cancelled, "cancelled without a callback");
    }
}

}  // namespace corvane::statement_fuzz

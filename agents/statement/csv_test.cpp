#include "agents/statement/csv.hpp"

#include <gtest/gtest.h>

namespace corvane::statement {
namespace {

using Records = std::vector<std::pair<std::uint64_t, std::vector<std::string>>>;

Records read(std::string_view text, char sep) {
    auto r = read_csv_records(text, sep, nullptr);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    Records out;
    std::vector<std::string_view> fields;
    for (std::size_t i = 0; r && i < r->size(); ++i) {
        r->fields(i, fields);
        out.emplace_back(r->line(i), std::vector<std::string>(fields.begin(), fields.end()));
    }
    return out;
}

TEST(CsvRecords, QuotingLinesAndBlanks) {
    EXPECT_EQ(read("a, b ,c\r\n\"x\ny\",\"q\"\"q\"  ,  \"z\" \n\n;;\n,,\nlast", ','),
              (Records{{1, {"a", "b", "c"}},
                       {2, {"x\ny", "q\"q  ", "z "}},
                       {5, {";;"}},
                       {7, {"last"}}}));
    EXPECT_EQ(read("a;\"b;c\";d\n", ';'), (Records{{1, {"a", "b;c", "d"}}}));
    EXPECT_EQ(read("a\tb\"c\"\n", '\t'), (Records{{1, {"a", "b\"c\""}}}));
    EXPECT_EQ(read("a,", ','), (Records{{1, {"a", ""}}}));
    EXPECT_EQ(read("\"\"\n", ','), (Records{}));  // a quoted empty field is blank
    auto cut = read_csv_records("a,b\n\"open\nstill", ',', nullptr);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, StatementErrorKind::unreadable);
    EXPECT_EQ(cut.error().message, "A quoted field that starts on line 2 never ends: the file looks cut short.");
}

TEST(CsvRecords, SeparatorDetection) {
    EXPECT_EQ(detect_csv_separator("a;b;c;d,e,f,g"), ';');   // 3 semicolons, 3 commas
    EXPECT_EQ(detect_csv_separator("a\tb\tc;d;e,f"), '\t');  // 2 tabs, 2 semicolons, 1 comma
    EXPECT_EQ(detect_csv_separator("\"a,b,c\";d"), ';');     // commas inside quotes do not count
    EXPECT_EQ(detect_csv_separator("\n  \r\nx,y"), ',');
    EXPECT_EQ(detect_csv_separator("plain"), ',');
    EXPECT_EQ(detect_csv_separator(""), ',');
}

TEST(CsvRecords, RecordLimitCountsOnlyNonBlankRecords) {
    std::string text;
    for (std::size_t i = 0; i < kCsvRecordLimit; ++i) text += "1\n,\n\n";
    auto full = read_csv_records(text, ',', nullptr);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size(), kCsvRecordLimit);
    text += "2\n";
    auto over = read_csv_records(text, ',', nullptr);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, StatementErrorKind::too_large);
    EXPECT_EQ(over.error().message,
              "That file has more than 200000 lines; save a shorter period from MetaTrader and import each part.");
}

}  // namespace
}  // namespace corvane::statement

#include "agents/statement/values.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "core/text/text.hpp"

namespace corvane::statement {
namespace {

TEST(StatementNumber, ReadsAndRefusesAsWritten) {
    struct Case {
        std::string text;
        char mark;
        std::optional<double> want;
    };
    const Case cases[] = {
        {"1 234.56", '.', 1234.56},
        {"(12.5)", '.', -12.5},
        {"1,234", '.', 1234},
        {"12,34", '.', std::nullopt},
        {"1.2.3", '.', std::nullopt},
        {".5", '.', 0.5},
        {"(\xE2\x88\x92" "5)", '.', std::nullopt},  // (−5)
        {"(-5)", '.', std::nullopt},
        {"()", '.', std::nullopt},
        {"(5)", '.', -5},
        {"- 5", '.', -5},
        {"-5", '.', -5},
        {"\xE2\x88\x92" "12.50", '.', -12.5},  // U+2212
        {"+5.00", '.', 5},
        {"+ 5", '.', 5},
        {"(+5)", '.', -5},
        {"-+5", '.', std::nullopt},
        {"1 234 567,5", ',', 1234567.5},
        {"1 234 567,5", '.', std::nullopt},
        {"1.234,56", ',', 1234.56},
        {"1,234.56", '.', 1234.56},
        {"12.", '.', std::nullopt},
        {"1e5", '.', std::nullopt},
        {"", '.', std::nullopt},
        {"   ", '.', std::nullopt},
        {"+", '.', std::nullopt},
        {"-", '.', std::nullopt},
        {"2\xC2\xA0" "034.15", '.', 2034.15},       // no-break space
        {"2\xE2\x80\xAF" "034.15", '.', 2034.15},   // narrow no-break space
        {"2\xE2\x80\x89" "034.15", '.', 2034.15},   // thin space
        {"2'034.15", '.', 2034.15},
        {"2\xE2\x80\x99" "034.15", '.', 2034.15},   // right single quotation mark
        {"12 34", '.', std::nullopt},                // a group must have three digits
        {"1234 567", '.', std::nullopt},             // the first group has one to three
        {"1,,234", '.', std::nullopt},
        {"0.00001", '.', 0.00001},
        {"007", '.', 7},
        {"1.08523", '.', 1.08523},
        {" 42 ", '.', 42},
        {"1_000", '.', std::nullopt},
        {"\xEF\xBC\x91", '.', std::nullopt},  // a full-width digit is not an ASCII digit
        {std::string(400, '9'), '.', std::nullopt},  // beyond the largest float
        {"0." + std::string(600, '0') + "1", '.', 0.0},
        {std::string(300, '0') + "12.5", '.', 12.5},
    };
    for (const auto& c : cases) {
        auto got = parse_statement_number(c.text, c.mark);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << '"' << c.text << "\" mark " << c.mark;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.want) << c.text;
        }
    }
    auto neg_zero = parse_statement_number("-0", '.');
    ASSERT_TRUE(neg_zero);
    EXPECT_TRUE(std::signbit(*neg_zero));
}

TEST(StatementTime, ReadsBothFormsAndRefusesOthers) {
    auto t = parse_statement_time("2024.03.01 10:15:30");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->ms, 1709288130000);
    EXPECT_TRUE(t->has_seconds);
    auto m = parse_statement_time(" 2024-03-01 10:15 ");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->ms, 1709288100000);
    EXPECT_FALSE(m->has_seconds);
    auto slash = parse_statement_time("2024/03/04 10:15");
    ASSERT_TRUE(slash);
    EXPECT_FALSE(slash->has_seconds);
    auto leap = parse_statement_time("2024.02.29 23:59:59");
    ASSERT_TRUE(leap);
    EXPECT_EQ(leap->ms, 1709251199000);
    auto early = parse_statement_time("1969.12.31 23:59:59");
    ASSERT_TRUE(early);
    EXPECT_EQ(early->ms, -1000);
    for (const char* bad : {"01.03.2024 10:15", "2023.02.29 10:00", "2024.13.01 10:00", "2024.03.01", "2024.03.01 24:00",
                            "2024.03.01 10:60", "2024.03.01 10:15:30.5", "2024.03.01T10:15", "", "2024.03.01 10:15 x"})
        EXPECT_FALSE(parse_statement_time(bad)) << bad;
}

TEST(StatementValues, WholeNumbersAndKeys) {
    EXPECT_EQ(parse_whole_i64("+42"), 42);
    EXPECT_EQ(parse_whole_i64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(parse_whole_i64("9223372036854775807"), INT64_MAX);
    EXPECT_FALSE(parse_whole_i64("9223372036854775808"));
    EXPECT_FALSE(parse_whole_i64("-"));
    EXPECT_FALSE(parse_whole_i64("1 2"));
    EXPECT_FALSE(parse_whole_i64("1.0"));

    EXPECT_EQ(column_key("Position ID"), "positionid");
    EXPECT_EQ(column_key("S / L"), "sl");
    EXPECT_EQ(column_key("In/Out"), "inout");
    EXPECT_EQ(column_key("Open Time"), "opentime");
    EXPECT_EQ(column_key("\xC3\x9C" "bersicht"), "\xC3\xBC" "bersicht");  // Übersicht keeps its letters, lower-cased
    EXPECT_EQ(upper_text("eurusd.m"), "EURUSD.M");
    EXPECT_EQ(lower_text("Buy Canceled"), "buy canceled");

    std::vector<std::string_view> titles = {"Time", "Deal", "Time", "Position ID", "", "Profit"};
    ColumnMap map = build_column_map(titles);
    EXPECT_EQ(map.find("time"), 0u);
    EXPECT_EQ(map.find("position"), 3u);
    EXPECT_FALSE(map.has("positionid"));
    EXPECT_FALSE(has_deals_columns(map));
    EXPECT_TRUE(build_column_map(titles, false).has("positionid"));
}

TEST(StatementDecimalMark, VotesAsTheSamplesSay) {
    struct Case {
        std::vector<std::string_view> samples;
        std::string choice;
        std::optional<char> mark;  // nothing: mixed marks
        bool guessed;
    };
    const Case cases[] = {
        {{"1.500", "2.250"}, "", '.', true},                  // all ambiguous
        {{"1,234.50", "2,5"}, "", std::nullopt, false},       // both marks
        {{"1,234.50", "2,5"}, "comma", ',', false},           // a choice never fails
        {{"0,500"}, "", ',', true},
        {{"0.500"}, "", '.', true},
        {{"1.234.567"}, "", ',', true},
        {{"1,234,567"}, "", '.', true},
        {{"1.234,56"}, "", ',', true},
        {{"1234.567"}, "", '.', true},
        {{"12,5", "(3,25)", "\xE2\x88\x92" "1,5"}, "", ',', true},
        {{"2024.01.31 10:00"}, "", '.', true},                // a time does not vote
        {{"1\xC2\xA0" "234,56"}, "", ',', true},
        {{"abc", ""}, "", '.', true},
        {{"12.5"}, "point", '.', false},
    };
    for (const auto& c : cases) {
        auto got = detect_decimal_mark(c.choice, c.samples);
        if (!c.mark) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().kind, StatementErrorKind::unreadable);
            EXPECT_EQ(got.error().message, kMixedMarksFile);
            continue;
        }
        ASSERT_TRUE(got) << c.samples.front();
        EXPECT_EQ(got->mark, *c.mark) << c.samples.front();
        EXPECT_EQ(got->guessed, c.guessed) << c.samples.front();
    }
}

TEST(StatementValues, TrimCellAgreesWithTheTextHelper) {
    const char* spaces[] = {" ", "\t", "\n", "\r\n", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80",
                            "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
                            "\xE3\x80\x80"};
    const char* cores[] = {"", "x", "\xE2\x88\x92" "5", "\xE2\x80\x8B", "a b", "\xC3\xA9", "\xE2\x80\x8Bz\xE2\x80\x8B"};
    for (const char* a : spaces)
        for (const char* b : spaces)
            for (const char* c : cores) {
                std::string t = std::string(a) + c + b;
                EXPECT_EQ(trim_cell(t), text::trim(t)) << t;
            }
}

TEST(StatementValues, CentsAndChecks) {
    EXPECT_DOUBLE_EQ(round_cents(1.005 * 1), std::round(1.005 * 100) / 100);
    EXPECT_DOUBLE_EQ(round_cents(-2.675), -2.68);
    EXPECT_DOUBLE_EQ(round_cents(0.125), 0.13);
    auto one_cent = make_check("x", "strict", "", 100.0, 100.01);
    EXPECT_TRUE(one_cent.ok);
    auto two_cents = make_check("x", "strict", "", 100.0, 100.02);
    EXPECT_FALSE(two_cents.ok);
    EXPECT_DOUBLE_EQ(two_cents.computed, 100.02);
    EXPECT_DOUBLE_EQ(two_cents.tolerance, 0.01);
}

}  // namespace
}  // namespace corvane::statement

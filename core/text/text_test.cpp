#include "core/text/text.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace corvane::text {
namespace {

TEST(Text, TruncateByScalarValues) {
    struct Case {
        std::string text;
        std::size_t n;
        std::string want;
    };
    const Case cases[] = {
        {"hello", 3, "hel"},
        {"hello", 10, "hello"},
        {"hello", 0, ""},
        {"", 4, ""},
        {"caf\xc3\xa9!", 4, "caf\xc3\xa9"},               // é is one character of two bytes
        {"\xe2\x82\xac\xe2\x82\xac", 1, "\xe2\x82\xac"},  // euro sign, three bytes
        {"a\xf0\x9f\x98\x80" "b", 2, "a\xf0\x9f\x98\x80"},  // emoji, four bytes
        {"a\xffz", 2, "a\xff"},                            // an invalid byte counts as one character
        {"\xe2\x82", 1, "\xe2"},                           // a cut sequence: one byte at a time
    };
    for (const auto& c : cases) {
        EXPECT_EQ(truncate_chars(c.text, c.n), c.want) << c.text << " " << c.n;
        EXPECT_EQ(prefix_chars(c.text, c.n), c.want);
    }
    EXPECT_EQ(char_count("caf\xc3\xa9 \xf0\x9f\x98\x80"), 6u);
    EXPECT_EQ(suffix_chars("ab\xc3\xa9\xf0\x9f\x98\x80", 2), "\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(suffix_chars("ab", 5), "ab");
    EXPECT_EQ(truncate_bytes("a\xe2\x82\xac", 3), "a");
    EXPECT_EQ(truncate_bytes("a\xe2\x82\xac", 4), "a\xe2\x82\xac");
}

TEST(Text, TrimUnicodeWhiteSpace) {
    EXPECT_EQ(trim("  \t\nx y\r\n "), "x y");
    EXPECT_EQ(trim("\xc2\xa0\xe3\x80\x80word\xe2\x80\xa8"), "word");  // NBSP, ideographic space, line separator
    EXPECT_EQ(trim("\xe2\x80\x8bword"), "\xe2\x80\x8bword");         // zero-width space is not white space
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim_start(" a "), "a ");
    EXPECT_EQ(trim_end(" a\xc2\x85"), " a");
    EXPECT_EQ(trim_ascii("\xc2\xa0 a \n"), "\xc2\xa0 a");
    EXPECT_EQ(trim("line one\nline two\n"), "line one\nline two");
}

TEST(Text, Utf8Checks) {
    EXPECT_TRUE(is_valid_utf8("caf\xc3\xa9"));
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));           // over-long
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));       // surrogate
    EXPECT_EQ(to_valid_utf8("a\xffz"), "a\xef\xbf\xbdz");
    std::string out;
    append_utf8(out, U'\U0001F600');
    std::size_t i = 0;
    EXPECT_EQ(next_char(out, i), U'\U0001F600');
    EXPECT_EQ(i, 4u);
}

TEST(Text, JoinAndNumbers) {
    EXPECT_EQ(strings_join(std::vector<std::string>{}, ","), "");
    EXPECT_EQ(strings_join(std::vector<std::string>{"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(i64_to_string(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(number_text(1.0), "1");
    EXPECT_EQ(number_text(0.00001), "0.00001");
    EXPECT_EQ(number_text(1e21), "1000000000000000000000");
    EXPECT_EQ(number_text(-2.5), "-2.5");
    EXPECT_EQ(number_text(std::nan("")), "NaN");
    EXPECT_EQ(number_text(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(number_fixed(1.23456, 2), "1.23");
    EXPECT_EQ(round_dp(2.5, 0), 3.0);
    EXPECT_EQ(round_dp(-2.5, 0), -3.0);
    EXPECT_EQ(round_dp(0.125, 2), 0.13);
    EXPECT_EQ(round_dp(-0.125, 2), -0.13);
    EXPECT_EQ(round_dp(66.66666, 1), 66.7);
    EXPECT_EQ(round_dp(1e300, 2), 1e300);
    EXPECT_TRUE(std::isnan(round_dp(std::nan(""), 2)));
    EXPECT_EQ(to_upper_ascii("eurUSD\xc3\xa9"), "EURUSD\xc3\xa9");
    EXPECT_TRUE(iequals_ascii("Bridge", "bRIDGE"));
}

TEST(Text, FullUnicodeCaseMapping) {
    struct Case {
        std::string in, upper, lower;
    };
    const Case cases[] = {
        {"eurUSD.m", "EURUSD.M", "eurusd.m"},                                // ASCII as the ASCII helpers
        {"stra\xc3\x9f" "e", "STRASSE", "stra\xc3\x9f" "e"},                   // sharp s grows to two letters
        {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9"},              // e acute
        {"\xce\xa3\xce\x99\xce\xa3", "\xce\xa3\xce\x99\xce\xa3", "\xcf\x83\xce\xb9\xcf\x82"}, // Greek, final sigma
        {"\xef\xac\x83", "FFI", "\xef\xac\x83"},                               // ligature ffi
        {"a\xff" "b\xc3\xa9", "A\xff" "B\xc3\x89", "a\xff" "b\xc3\xa9"},             // an invalid byte is kept
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_upper_unicode(c.in), c.upper) << c.in;
        EXPECT_EQ(to_lower_unicode(c.in), c.lower) << c.in;
    }
    std::string long_text;
    for (int i = 0; i < 500; ++i) long_text += "\xc3\x9f";
    EXPECT_EQ(to_upper_unicode(long_text), std::string(1000, 'S'));
}

TEST(Text, Base64RoundTripAndStrictDecoder) {
    // RFC 4648 vectors.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (auto [plain, coded] : vectors) {
        EXPECT_EQ(base64_encode(plain), coded);
        EXPECT_EQ(base64_decode(coded), std::optional<std::string>(plain));
    }
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(base64_decode(base64_encode(all)), all);
    // Refused: no padding, non-canonical padding bits, padding in the middle, other alphabets,
    // white space.
    for (const char* bad : {"Zg", "Zh==", "Zm9=", "Zg==Zg==", "Z===", "Zm-v", "Zm_v", "Zm9v\n", " Zm9v", "Zm=v"}) {
        EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace corvane::text

#include "agents/statement/sniff.hpp"

#include <iconv.h>

#include <gtest/gtest.h>

#include "agents/statement/decode.hpp"

namespace corvane::statement {
namespace {

StatementResult<ParsedStatement> sniff(std::string_view bytes, StatementSettings settings = {}) {
    return sniff_statement_file(bytes, settings, nullptr);
}

std::string utf16(std::string_view ascii, bool le) {
    std::string out;
    for (char c : ascii) {
        if (le) {
            out.push_back(c);
            out.push_back('\0');
        } else {
            out.push_back('\0');
            out.push_back(c);
        }
    }
    return out;
}

TEST(StatementFile, RefusalsBeforeReading) {
    struct Case {
        std::string bytes;
        StatementErrorKind kind;
        std::string reason;
    };
    std::string binary(200, '\0');
    const Case cases[] = {
        {"", StatementErrorKind::not_a_statement, "That file is empty."},
        {std::string("PK\x03\x04", 4) + std::string(100, 'x'), StatementErrorKind::not_a_statement,
         "That looks like an Excel workbook (.xlsx), which isn't read: save the Deals table as CSV instead."},
        {"%PDF-1.4 text", StatementErrorKind::not_a_statement,
         "That is a PDF, which isn't read: export the HTML report instead."},
        {"abc" + binary + std::string(100, '\x01'), StatementErrorKind::not_a_statement, "That file isn't text."},
        {"<html><title>Strategy Tester: EA</title><table><tr><td>Deals</td></tr></table>",
         StatementErrorKind::not_a_statement, "That is a Strategy Tester report, not an account's history."},
        {"<html><body>Strategy Tester Report<table><tr><td>x</td></tr></table>", StatementErrorKind::not_a_statement,
         "That is a Strategy Tester report, not an account's history."},
        {"<html><table><tr><td>Name</td><td>Price</td></tr></table></html>", StatementErrorKind::not_a_statement,
         "That HTML file isn't a MetaTrader statement the app knows."},
        {"<html><title>Bericht</title><table><tr><td>Abschl\xC3\xBCsse</td></tr></table>",
         StatementErrorKind::not_a_statement, "That HTML file isn't a MetaTrader statement the app knows."},
        {"<html><title>Trade History Report</title><table><tr><td>Sdelki</td></tr></table>",
         StatementErrorKind::unreadable,
         "This MetaTrader 5 report has no Deals section; export it again with History \u2192 Report \u2192 HTML."},
    };
    for (const auto& c : cases) {
        auto got = sniff(c.bytes);
        ASSERT_FALSE(got) << c.reason;
        EXPECT_EQ(got.error().kind, c.kind) << c.reason;
        if (c.kind == StatementErrorKind::not_a_statement) {
            EXPECT_EQ(got.error().message, c.reason + " " + std::string(kReadableAdvice));
        } else {
            EXPECT_EQ(got.error().message, c.reason);
        }
    }
}

TEST(StatementFile, SizeCapComesFirst) {
    std::string big(kStatementFileLimit + 1, 'a');
    int calls = 0;
    auto refused = sniff_statement_file(big, {}, [&](std::uint64_t, std::uint64_t) {
        ++calls;
        return ProgressAnswer::go_on;
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, StatementErrorKind::too_large);
    EXPECT_EQ(refused.error().message,
              "That file is 50.0 MB; statements up to 50 MB are read. Save a shorter period from MetaTrader (History "
              "\u2192 right-click \u2192 a custom period) and import each part.");
    EXPECT_EQ(calls, 0);
    big.pop_back();
    auto read = sniff(big);  // read as a CSV, which then finds no Deals columns
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, StatementErrorKind::not_a_statement);
}

TEST(StatementFile, OneLetterIsACsv) {
    auto got = sniff("a");
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().message.starts_with("That file isn't a statement the app knows: no Deals columns"));
}

TEST(StatementDecode, EncodingsAndTheirNames) {
    const std::string csv = "Time,Deal,Symbol,Type,Direction,Volume,Price,Profit\r\n";
    struct Case {
        std::string bytes;
        std::string encoding;
        std::string text;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF" "ab\xFF", "UTF-8 (with BOM)", "ab\xEF\xBF\xBD"},
        {"\xFF\xFE" + utf16("ab", true), "UTF-16 LE", "ab"},
        {"\xFE\xFF" + utf16("ab", false), "UTF-16 BE", "ab"},
        {utf16(csv, true), "UTF-16 LE", csv},
        {utf16(csv, false), "UTF-16 BE", csv},
        {"caf\xC3\xA9", "UTF-8", "caf\xC3\xA9"},
        {"caf\xC3\xA9 \xE9", "Windows-1252", "caf\xC3\x83\xC2\xA9 \xC3\xA9"},
        {"\x80\x81\x92\x93\x94\x96\xDF\xFC", "Windows-1252",
         "\xE2\x82\xAC\xC2\x81\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x93\xC3\x9F\xC3\xBC"},
        {std::string("\xFF\xFE" "a\0\0", 5), "UTF-16 LE", "a"},  // odd last byte dropped
        {std::string("\xFF\xFE\x00\xD8" "a\0", 6), "UTF-16 LE", "\xEF\xBF\xBD" "a"},  // unpaired surrogate
        {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "UTF-16 LE", "\xF0\x9F\x98\x80"},  // a surrogate pair
    };
    for (const auto& c : cases) {
        DecodedText d = decode_statement_bytes(c.bytes);
        EXPECT_EQ(d.encoding, c.encoding) << c.encoding;
        EXPECT_EQ(d.text, c.text) << c.encoding;
    }
}

// The C library's converter agrees with ours on every byte it can convert (it refuses 0x81, 0x8D,
// 0x8F, 0x90 and 0x9D, which stand for themselves here).
TEST(StatementDecode, Windows1252AgreesWithIconv) {
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1252");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int b = 1; b < 256; ++b) {
        char in[1] = {static_cast<char>(b)};
        char out[8];
        char* ip = in;
        char* op = out;
        std::size_t il = 1, ol = sizeof out;
        std::size_t r = iconv(cd, &ip, &il, &op, &ol);
        std::string ours;
        windows1252_to_utf8(std::string_view(in, 1), ours);
        if (r == static_cast<std::size_t>(-1)) {
            EXPECT_TRUE(b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) << b;
            std::string self;
            self.push_back(static_cast<char>(0xC2));
            self.push_back(static_cast<char>(b));
            EXPECT_EQ(ours, self) << b;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        EXPECT_EQ(ours, std::string(out, op)) << b;
    }
    iconv_close(cd);

    // UTF-16 LE over a spread of code units and pairs.
    iconv_t cd16 = iconv_open("UTF-8", "UTF-16LE");
    std::string units;
    for (std::uint32_t u = 1; u < 0x10000; u += 7) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        units.push_back(static_cast<char>(u & 0xFF));
        units.push_back(static_cast<char>(u >> 8));
    }
    units += std::string("\x3D\xD8\x00\xDE", 4);
    std::string theirs(units.size() * 2, '\0');
    char* ip = units.data();
    char* op = theirs.data();
    std::size_t il = units.size(), ol = theirs.size();
    ASSERT_NE(iconv(cd16, &ip, &il, &op, &ol), static_cast<std::size_t>(-1));
    theirs.resize(theirs.size() - ol);
    iconv_close(cd16);
    std::string ours;
    utf16_to_utf8(units, true, ours);
    EXPECT_EQ(ours, theirs);
}

TEST(StatementFile, ProgressAndCancelFromBothReaders) {
    std::string html = "<html><table>";
    while (html.size() < 2 * kProgressStep + kProgressStep / 2) html += "<tr><td>x</td></tr>";
    std::string csv;
    while (csv.size() < 2 * kProgressStep + kProgressStep / 2) csv += "a,b,c\n";
    for (const std::string* text : {&html, &csv}) {
        std::vector<std::uint64_t> calls;
        (void)sniff_statement_file(*text, {}, [&](std::uint64_t done, std::uint64_t) {
            calls.push_back(done);
            return ProgressAnswer::go_on;
        });
        ASSERT_EQ(calls.size(), 4u);  // 0, two steps, the end
        EXPECT_EQ(calls.front(), 0u);
        EXPECT_EQ(calls.back(), text->size());
        auto stopped = sniff_statement_file(*text, {}, [](std::uint64_t done, std::uint64_t) {
            return done > 0 ? ProgressAnswer::stop : ProgressAnswer::go_on;
        });
        ASSERT_FALSE(stopped);
        EXPECT_EQ(stopped.error().kind, StatementErrorKind::cancelled);
    }
}

}  // namespace
}  // namespace corvane::statement

#include "agents/statement/html/html_reader.hpp"

#include <gtest/gtest.h>

namespace corvane::statement {
namespace {

HtmlDocument read(std::string_view html) {
    auto doc = read_html_document(html, nullptr);
    EXPECT_TRUE(doc) << (doc ? "" : doc.error().message);
    return doc ? std::move(*doc) : HtmlDocument{};
}

// Rows as "text|text" with "[title]" and "*span" marks where they are not the default.
std::vector<std::string> rows_of(const HtmlDocument& doc) {
    std::vector<std::string> out;
    for (std::size_t r = 0; r < doc.row_count(); ++r) {
        HtmlRow row = doc.row(r);
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c) line += '|';
            line += row.text(c);
            if (!row.title(c).empty()) line += "[" + std::string(row.title(c)) + "]";
            if (row.colspan(c) != 1) line += "*" + std::to_string(row.colspan(c));
        }
        out.push_back(line);
    }
    return out;
}

using Rows = std::vector<std::string>;

TEST(HtmlReader, CellsSpansTitlesAndEntities) {
    struct Case {
        std::string html;
        Rows rows;
    };
    const Case cases[] = {
        {"<table><tr><td colspan=3>A &amp; B</td></tr></table>", {"A & B*3"}},
        {"<tr><td colspan=\"0\">a<td colspan=x>b<td colspan=200>c<td colspan=' +2 '>d", {"a|b|c*64|d*2"}},
        {"<tr><td title=\"Order #5\">x</td><td data-title=\"no\">y</td></tr>", {"x[Order #5]|y"}},
        {"<tr><td>Net<br>Profit</td></tr>", {"Net Profit"}},
        {"<tr></tr><tr><td>x</td></tr>", {"x"}},
        {"<td>alone</td>", {"alone"}},
        {"<TR><TD CLASS=a>Up</TD></TR>", {"Up"}},
        {"<tr><td>&bogus; &#xD800; &#65;&#x41;&#X42;&#+67;&lt;&gt;&quot;&apos;&#39;&minus;</td>",
         {"&bogus; &#xD800; AAB" "C<>\"''\xE2\x88\x92"}},
        {"<tr><td>&nbsp;</td><td>1&nbsp;000.00</td>", {"|1 000.00"}},
        {"<tr><td>a  \n\t b </td><td> <b>bold</b> </td>", {"a b|bold"}},
        {"<!-- <tr><td>hidden</td></tr> --><tr><td>seen", {"seen"}},
        {"<style>td{}<td>no</td></style><script>x='</td><td>'</script><tr><td>yes", {"yes"}},
        {"<tr><td a='>'>q</td>", {"q"}},
        {"<tr><td>1 < 2</td>", {"1 < 2"}},
        {"<tr><td>x</td>text between cells<td>y</td>", {"x|y"}},
        {"<tr><td>a<tr><td>b", {"a", "b"}},
        {"<table><tr><td>1</table><table><tr><td>2</table>", {"1", "2"}},
        {"<!DOCTYPE html><?xml x?><tr><td>d", {"d"}},
        {"<tr><td title='&amp;  t  '>v", {"v[& t]"}},
    };
    for (const auto& c : cases) EXPECT_EQ(rows_of(read(c.html)), c.rows) << c.html;
}

TEST(HtmlReader, SixtyFiveCellsKeepSixtyFour) {
    std::string html = "<tr>";
    for (int i = 0; i < 65; ++i) html += "<td>" + std::to_string(i);
    HtmlDocument doc = read(html);
    ASSERT_EQ(doc.row_count(), 1u);
    EXPECT_EQ(doc.row(0).size(), 64u);
    EXPECT_EQ(doc.row(0).text(63), "63");
}

TEST(HtmlReader, LooseTextTitleAndCaps) {
    HtmlDocument doc = read(
        "<html><head><title> Statement:  7012345 &amp; co </title></head><body>Example Markets Ltd"
        "<table><tr><td>x</td></tr></table>between<p>one</p>two<div>three</div></body>");
    EXPECT_EQ(doc.title, "Statement: 7012345 & co");
    EXPECT_EQ(doc.texts, (std::vector<std::string>{"Example Markets Ltd", "between", "one", "two", "three"}));

    // The later title wins; an unclosed one runs to the end.
    EXPECT_EQ(read("<title>a</title><title>b").title, "b");

    // A cell keeps 4,096 bytes, cut at a character boundary.
    std::string big = "<tr><td>" + std::string(4095, 'x') + "\xC3\xA9" "tail";
    HtmlDocument cut = read(big);
    EXPECT_EQ(cut.row(0).text(0), std::string(4095, 'x'));

    // Loose texts: 200 entries of at most 500 characters.
    std::string loose;
    for (int i = 0; i < 250; ++i) loose += "<p>" + std::string(600, 'a' + i % 26);
    HtmlDocument many = read(loose);
    ASSERT_EQ(many.texts.size(), 200u);
    EXPECT_EQ(many.texts[0].size(), 500u);

    // An unclosed comment ends the read; rows before it stay.
    EXPECT_EQ(rows_of(read("<tr><td>a</td></tr><!-- <tr><td>b")), Rows{"a"});
    // An unclosed script skips the rest.
    EXPECT_EQ(rows_of(read("<tr><td>a</td></tr><script>x<tr><td>b")), Rows{"a"});
    // A tag whose '>' lies 8,192 bytes away or more is text.
    std::string far = "<tr><td>a<b " + std::string(8200, 'z') + ">c";
    HtmlDocument farred = read(far);
    EXPECT_EQ(farred.row(0).text(0).substr(0, 3), "a<b");
}

TEST(HtmlReader, RowLimit) {
    std::string over, full;
    for (std::size_t i = 0; i < kHtmlRowLimit; ++i) over += "<tr><td>1</td>";
    over += "<tr></tr><tr><td> </td></tr>";  // a cell of spaces still makes a row: 200,001
    auto refused = read_html_document(over, nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, StatementErrorKind::too_large);
    EXPECT_EQ(refused.error().message,
              "That statement has more than 200000 rows; save a shorter period from MetaTrader and import each part.");

    for (std::size_t i = 0; i < kHtmlRowLimit; ++i) full += "<tr><td>1</td>";
    full += "<tr></tr>";  // a row without cells does not count
    auto fits = read_html_document(full, nullptr);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->row_count(), kHtmlRowLimit);
}

TEST(HtmlReader, ProgressAndCancel) {
    std::string html;
    while (html.size() < 3 * kProgressStep) html += "<tr><td>12345</td><td>abc</td></tr>\n";
    std::vector<std::uint64_t> done;
    auto doc = read_html_document(html, [&](std::uint64_t d, std::uint64_t total) {
        EXPECT_EQ(total, html.size());
        done.push_back(d);
        return ProgressAnswer::go_on;
    });
    ASSERT_TRUE(doc);
    ASSERT_GE(done.size(), 4u);
    EXPECT_EQ(done.front(), 0u);
    EXPECT_EQ(done.back(), html.size());
    for (std::size_t i = 1; i + 1 < done.size(); ++i) EXPECT_GE(done[i] - done[i - 1], kProgressStep);
    EXPECT_EQ(done.size(), 5u);  // 0, three steps, the end

    int calls = 0;
    auto stopped = read_html_document(html, [&](std::uint64_t, std::uint64_t) {
        return ++calls == 2 ? ProgressAnswer::stop : ProgressAnswer::go_on;
    });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, StatementErrorKind::cancelled);
}

TEST(HtmlReader, AttributesAndJson) {
    EXPECT_EQ(html_attribute(" data-title=x title = 'T'", "title"), "T");
    EXPECT_EQ(html_attribute(" TITLE=abc>", "title"), "abc");
    EXPECT_EQ(html_attribute(" title=\"unclosed", "title"), "unclosed");
    EXPECT_FALSE(html_attribute(" subtitle=x", "title"));
    EXPECT_FALSE(html_attribute(" title", "title"));
    HtmlDocument doc = read("<title>t</title><tr><td colspan=2 title=x>a\x01</td>");
    EXPECT_EQ(html_document_to_json(doc),
              R"({"title":"t","rows":[[{"text":"a\u0001","title":"x","colspan":2}]],"texts":[]})");
}

TEST(HtmlReader, QuotesThatNeverCloseATagStayLinear) {
    // Every '<' here starts a name and a quote, and no '>' stands outside quotes within reach: each
    // would scan 8,192 bytes without the remembered paths (minutes on this page).
    for (std::string_view unit : {"<a'", "<a\"", "<a'<b\"", "<a '"}) {
        std::string page = "<tr><td>x";
        while (page.size() < (4u << 20)) {
            page += unit;
            if (page.size() % 6000 < unit.size()) page += ">";
        }
        auto doc = read_html_document(page, nullptr);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->row_count(), 1u);
    }
    // Paths do not change what is read: a quoted '>' still ends nothing, a later bare one does.
    EXPECT_EQ(rows_of(read("<tr><td a='>' b=\">\">x<td c='<td>'>y")), Rows{"x|y"});
    EXPECT_EQ(rows_of(read("<tr><td>1 <b '< <b '>' 2<td>3")), Rows{"1 ' 2|3"});
    // A failed scan remembered, then a later '<' on the same path: both read as text.
    std::string far = "<tr><td>1 <a '" + std::string(9000, 'x') + " <b '>" + std::string(9000, 'y') + "<td>2";
    HtmlDocument both = read(far);
    ASSERT_EQ(both.row(0).size(), 2u);
    EXPECT_TRUE(both.row(0).text(0).starts_with("1 <a 'xx"));
    EXPECT_EQ(both.row(0).text(1), "2");
}

TEST(HtmlReader, HostilePageStaysWithinItsSize) {
    std::string page;
    page.reserve(8 << 20);
    while (page.size() < (8u << 20)) {
        page += "<tr>";
        for (int i = 0; i < 64; ++i) page += "<td>";
    }
    auto doc = read_html_document(page, nullptr);
    ASSERT_TRUE(doc);
    EXPECT_GT(doc->row_count(), 30'000u);
    // Twelve bytes a cell plus the arena reserved at the page's size.
    EXPECT_LE(doc->byte_size(), 5 * page.size());
}

}  // namespace
}  // namespace corvane::statement

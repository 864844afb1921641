#include "agents/news/feed_parse.hpp"

#include <gtest/gtest.h>

#include "core/time/time.hpp"
#include "tools/fake_feeds/fake_feeds.hpp"

namespace corvane::news {
namespace {

TEST(HtmlToPlainText, TagsEntitiesSpacesAndCut) {
    struct Case {
        std::string in;
        std::size_t max;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"<p>A &amp;lt; B</p>", 100, "A < B"},
        {"Fed&rsquo;s   view", 100, "Fed's view"},
        {"<b>bold</b>text", 100, "bold text"},
        {"a > b", 100, "a > b"},
        {"keep <open tag never closed", 100, "keep"},
        {"&ldquo;q&rdquo; &ndash; &mdash; &#39;x&#039; &quot;&gt;&nbsp;&lsquo;", 100, "\"q\" - - 'x' \"> '"},
        {"&#8217; &eacute; stay", 100, "&#8217; &eacute; stay"},
        {"\u00a0\u2003 spaced\u3000out \n", 100, "spaced out"},
        {"", 10, ""},
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abcdef\u2026"},
        {"abc   def", 3, "abc\u2026"},
        {"abc   ", 3, "abc"},
        {"\u00e9\u00e9\u00e9\u00e9", 2, "\u00e9\u00e9\u2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(html_to_plain_text(c.in, c.max), c.out) << c.in;
    const std::string long_title(301, 'x');
    EXPECT_EQ(html_to_plain_text(long_title, 300), std::string(300, 'x') + "\u2026");
}

TEST(IsHttpLink, SchemeAndSpaces) {
    EXPECT_TRUE(is_http_link("https://a.test/x"));
    EXPECT_TRUE(is_http_link("  HTTP://A.test  "));
    EXPECT_FALSE(is_http_link("ftp://a.test"));
    EXPECT_FALSE(is_http_link("javascript:alert(1)"));
    EXPECT_FALSE(is_http_link("https://a.test/x y"));
    EXPECT_FALSE(is_http_link(""));
}

TEST(FeedDates, Rfc822AndRfc3339) {
    const std::int64_t base = utc_ms({2025, 6, 10, 4, 0, 0});
    struct Case {
        const char* text;
        std::optional<std::int64_t> ms;
    };
    const std::vector<Case> cases = {
        {"Tue, 10 Jun 2025 04:00:00 GMT", base},
        {"Tue, 10 Jun 2025 06:00:00 +0200", base},
        {"10 Jun 2025 00:00:00 EDT", base},
        {"Tue, 10 Jun 25 04:00 Z", base},
        {"Tue 10 June 2025 04:00:00 UTC", base},
        {"2025-06-10T04:00:00Z", base},
        {"2025-06-10T06:00:00+02:00", base},
        {"2025-06-10T04:00:00.250Z", base + 250},
        {"2025-06-10", utc_ms({2025, 6, 10, 0, 0, 0})},
        {"  2025-06-10T04:00:00Z\n", base},
        {"2025-02-30T00:00:00Z", std::nullopt},
        {"Tue, 31 Jun 2025 04:00:00 GMT", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
        {"2025-06-10T04:00:00Zjunk", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_feed_date(c.text), c.ms) << c.text;
}

TEST(ParseFeed, TheThreeFormats) {
    const std::int64_t now = utc_ms({2026, 12, 17, 12, 0, 0});
    auto rss = parse_feed(fakes::fixture_rss2(now, 2));
    ASSERT_TRUE(rss) << rss.error().message;
    EXPECT_EQ(rss->title, "Loopback & Markets");
    ASSERT_EQ(rss->entries.size(), 2u);
    EXPECT_EQ(rss->entries[0].id, "rss2-0");
    EXPECT_EQ(rss->entries[0].title, "Fed raises rates by 25bp");
    EXPECT_EQ(rss->entries[0].link, "https://news.example.test/0");
    EXPECT_EQ(rss->entries[0].summary, "<p>Story 0 &amp;lt; full text</p>");
    EXPECT_EQ(rss->entries[0].published_ms, now - 600'000);

    auto rdf = parse_feed(fakes::fixture_rss1(now));
    ASSERT_TRUE(rdf) << rdf.error().message;
    EXPECT_EQ(rdf->title, "RDF Wire");
    ASSERT_EQ(rdf->entries.size(), 2u);
    EXPECT_EQ(rdf->entries[0].id, "https://rdf.example.test/a");
    EXPECT_EQ(rdf->entries[0].published_ms, now - 300'000);
    EXPECT_FALSE(rdf->entries[1].summary.has_value());

    auto atom = parse_feed(fakes::fixture_atom(now));
    ASSERT_TRUE(atom) << atom.error().message;
    EXPECT_EQ(atom->title, "Atom Desk");
    ASSERT_EQ(atom->entries.size(), 2u);
    EXPECT_EQ(atom->entries[0].id, "urn:atom:1");
    EXPECT_EQ(atom->entries[0].link, "https://atom.example.test/1");
    EXPECT_EQ(atom->entries[0].summary, "<b>Sterling</b> up");
    EXPECT_EQ(atom->entries[1].content, "Bullion flat");
    EXPECT_FALSE(atom->entries[1].published_ms.has_value());
    EXPECT_EQ(atom->entries[1].updated_ms, now - 1'800'000);
}

TEST(ParseFeed, EncodingsAndRefusals) {
    auto latin = parse_feed(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss><channel><title>Z\xFCrich</title></channel></rss>");
    ASSERT_TRUE(latin) << latin.error().message;
    EXPECT_EQ(latin->title, "Z\u00fcrich");
    auto cp = parse_feed("<?xml version='1.0' encoding='windows-1252'?><rss><channel><title>\x93q\x94 \x80</title></channel></rss>");
    ASSERT_TRUE(cp) << cp.error().message;
    EXPECT_EQ(cp->title, "\u201cq\u201d \u20ac");

    EXPECT_EQ(parse_feed("<?xml version=\"1.0\" encoding=\"koi8-r\"?><rss/>").error().message,
              "unsupported text encoding koi8-r");
    EXPECT_EQ(parse_feed("<html><body>x</body></html>").error().message, "no rss, feed or RDF root element");
    EXPECT_EQ(parse_feed("{\"a\":1}").error().message.rfind("No document element found", 0), 0u);
    EXPECT_FALSE(parse_feed("<rss><channel><item></channel></rss>"));

    // Entities of a document type are never expanded.
    auto xxe = parse_feed(
        "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
        "<rss><channel><title>&e;</title></channel></rss>");
    if (xxe) {
        ASSERT_TRUE(xxe->title);
        EXPECT_EQ(xxe->title->find("root:"), std::string::npos);
    }
}

TEST(ParseFeed, DeepNestingCostsNoStack) {
    std::string doc = "<feed><entry><title>t</title><content>";
    for (int i = 0; i < 200000; ++i) doc += "<d>";
    doc += "deep";
    for (int i = 0; i < 200000; ++i) doc += "</d>";
    doc += "</content></entry></feed>";
    auto f = parse_feed(doc);
    ASSERT_TRUE(f) << f.error().message;
    EXPECT_EQ(f->entries.at(0).content, "deep");
}

}  // namespace
}  // namespace corvane::news

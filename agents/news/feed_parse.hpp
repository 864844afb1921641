#pragma once
// Reading news feeds: RSS 2.0, RSS 1.0 (RDF) and Atom documents into plain records, the feed dates
// (RFC 822 and RFC 3339), and the conversion of the HTML that feeds carry into plain text.
//
// The XML reader processes no document type declaration and expands no entity other than the five
// predefined ones and character references; documents are walked without recursion, so a deeply
// nested document costs no stack. Documents that declare ISO-8859-1 or Windows-1252 are converted
// to UTF-8 first; any other declared encoding than UTF-8, UTF-16 or US-ASCII is refused.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result/result.hpp"

namespace corvane::news {

struct FeedEntry {
    std::string id;                      // guid, Atom id or rdf:about; "" when none
    std::optional<std::string> title;    // text content
    std::string link;                    // the first link's address, trimmed; "" when none
    std::optional<std::string> summary;  // description / summary, text content
    std::optional<std::string> content;  // content:encoded / Atom content, text content
    std::optional<std::int64_t> published_ms;
    std::optional<std::int64_t> updated_ms;
};

struct ParsedFeed {
    std::optional<std::string> title;
    std::vector<FeedEntry> entries;  // in document order
};

// The document as a feed, or the reader's own message ("no rss, feed or RDF root element", the
// XML reader's description with its offset, "unsupported text encoding {name}").
Result<ParsedFeed> parse_feed(std::string_view bytes);

// RFC 822 / RFC 2822 dates as RSS writes them ("Tue, 10 Jun 2025 04:00:00 GMT", zone names and
// numeric offsets, two-digit years) and RFC 3339 / ISO 8601 dates as Atom writes them
// ("2025-06-10T04:00:00Z", "+02:00", fractions, a date alone): epoch milliseconds, or none.
std::optional<std::int64_t> parse_feed_date(std::string_view text);

// Tags removed (each closing '>' becomes a blank; a tag left open drops the rest), a fixed set of
// entities decoded in one pass each, white space runs made one blank and trimmed, and the text cut
// to max_chars characters plus "…" when longer.
std::string html_to_plain_text(std::string_view html, std::size_t max_chars);

// Trimmed and ASCII lower-cased, the text starts with "http://" or "https://" and holds no white
// space.
bool is_http_link(std::string_view text);

}  // namespace corvane::news

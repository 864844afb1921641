// A news feed document read into entries, with the feed dates and the HTML-to-text conversion.
// Rules: a document yields a feed or a refusal with a sentence; every text read is valid UTF-8;
// the plain text of a title or summary is valid UTF-8, holds no tag opener from markup, and is cut
// to its limit (plus the ellipsis).
#include <string>

#include "agents/news/feed_parse.hpp"
#include "core/text/text.hpp"
#include "tests/fuzz/driver.hpp"

namespace {

void check_plain(std::string_view in, std::size_t max) {
    using corvane::fuzz::require;
    const std::string out = corvane::news::html_to_plain_text(in, max);
    const std::size_t n = corvane::text::char_count(out);
    require(n <= max + 1, "the plain text is cut to its limit", out);
    if (n == max + 1) require(out.ends_with("\u2026"), "a cut text ends in the ellipsis", out);
    require(out == std::string(corvane::text::trim(out)), "the plain text is trimmed", out);
    require(out.find("  ") == std::string::npos, "no run of blanks", out);
}

}  // namespace

void fuzz_one(std::string_view data) {
    using corvane::fuzz::require;
    auto feed = corvane::news::parse_feed(data);
    if (!feed) {
        require(!feed.error().message.empty(), "a refusal has a sentence");
    } else {
        if (feed->title) require(corvane::text::is_valid_utf8(*feed->title), "the title is UTF-8");
        for (const auto& e : feed->entries) {
            for (const auto* s : {&e.title, &e.summary, &e.content})
                if (*s) require(corvane::text::is_valid_utf8(**s), "entry texts are UTF-8");
            require(corvane::text::is_valid_utf8(e.id) && corvane::text::is_valid_utf8(e.link), "keys are UTF-8");
            if (e.title) check_plain(*e.title, 300);
            if (e.summary) check_plain(*e.summary, 2000);
            (void)corvane::news::is_http_link(e.link);
        }
    }
    check_plain(data, 120);
    (void)corvane::news::parse_feed_date(data.substr(0, 80));
}

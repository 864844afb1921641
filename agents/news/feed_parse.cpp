#include "agents/news/feed_parse.hpp"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "core/text/text.hpp"
#include "core/time/time.hpp"

namespace corvane::news {

namespace {

// ------------------------------------------------------------------------------------------------
// Encodings.

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The encoding named in the XML declaration, lower-cased; "" when the document declares none.
std::string declared_encoding(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (!bytes.starts_with("<?xml")) return {};
    const auto end = bytes.find("?>");
    std::string_view decl = bytes.substr(0, end == std::string_view::npos ? std::min<std::size_t>(bytes.size(), 200) : end);
    const auto at = decl.find("encoding");
    if (at == std::string_view::npos) return {};
    std::size_t i = at + 8;
    while (i < decl.size() && is_xml_space(decl[i])) ++i;
    if (i >= decl.size() || decl[i] != '=') return {};
    ++i;
    while (i < decl.size() && is_xml_space(decl[i])) ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
    const char quote = decl[i++];
    const auto close = decl.find(quote, i);
    if (close == std::string_view::npos) return {};
    return text::to_lower_ascii(decl.substr(i, close - i));
}

// The bytes converted from a single-byte encoding to UTF-8; bytes the encoding does not define
// become U+FFFD.
std::string single_byte_to_utf8(std::string_view bytes, const char* from) {
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return text::to_valid_utf8(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    std::array<char, 16> buf{};
    for (char c : bytes) {
        char in_byte = c;
        char* in = &in_byte;
        std::size_t in_left = 1;
        char* o = buf.data();
        std::size_t out_left = buf.size();
        if (static_cast<unsigned char>(c) < 0x80) {
            out.push_back(c);
            continue;
        }
        if (iconv(cd, &in, &in_left, &o, &out_left) == static_cast<std::size_t>(-1)) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            out += "\xEF\xBF\xBD";
            continue;
        }
        out.append(buf.data(), buf.size() - out_left);
    }
    iconv_close(cd);
    return out;
}

// ------------------------------------------------------------------------------------------------
// The document.

std::string_view local_name(const pugi::xml_node& n) {
    std::string_view name = n.name();
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view prefix_of(const pugi::xml_node& n) {
    std::string_view name = n.name();
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? std::string_view{} : name.substr(0, colon);
}

// Every text and CDATA piece under the node, in document order, without recursion.
std::string text_content(const pugi::xml_node& node) {
    std::string out;
    pugi::xml_node n = node.first_child();
    while (n) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out += n.value();
        if (n.type() == pugi::node_element && n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n && !n.next_sibling() && n != node) n = n.parent();
        if (!n || n == node) break;
        n = n.next_sibling();
    }
    return out;
}

pugi::xml_node child_named(const pugi::xml_node& parent, std::string_view local) {
    for (auto c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && local_name(c) == local) return c;
    return {};
}

// A child by local name whose prefix is one of the given ("" for none).
pugi::xml_node child_named_prefixed(const pugi::xml_node& parent, std::string_view local,
                                    std::initializer_list<std::string_view> prefixes) {
    for (auto c = parent.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element || local_name(c) != local) continue;
        const auto p = prefix_of(c);
        for (auto want : prefixes)
            if (p == want) return c;
    }
    return {};
}

std::optional<std::string> optional_text(const pugi::xml_node& n) {
    if (!n) return std::nullopt;
    return text_content(n);
}

std::optional<std::int64_t> date_of(const pugi::xml_node& n) {
    if (!n) return std::nullopt;
    return parse_feed_date(text_content(n));
}

FeedEntry rss_item(const pugi::xml_node& item) {
    FeedEntry e;
    if (auto guid = child_named_prefixed(item, "guid", {""})) e.id = std::string(text::trim(text_content(guid)));
    if (e.id.empty()) {
        if (auto about = item.attribute("rdf:about")) e.id = std::string(text::trim(about.value()));
    }
    e.title = optional_text(child_named_prefixed(item, "title", {""}));
    if (auto link = child_named_prefixed(item, "link", {""})) {
        e.link = std::string(text::trim(text_content(link)));
    } else if (auto alink = child_named_prefixed(item, "link", {"atom"})) {
        e.link = std::string(text::trim(alink.attribute("href").value()));
    }
    e.summary = optional_text(child_named_prefixed(item, "description", {""}));
    e.content = optional_text(child_named_prefixed(item, "encoded", {"content"}));
    e.published_ms = date_of(child_named_prefixed(item, "pubDate", {""}));
    if (!e.published_ms) e.published_ms = date_of(child_named_prefixed(item, "date", {"dc"}));
    e.updated_ms = date_of(child_named_prefixed(item, "updated", {"atom"}));
    return e;
}

std::string atom_link(const pugi::xml_node& entry) {
    std::string first;
    for (auto c = entry.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element || local_name(c) != "link") continue;
        std::string href(text::trim(c.attribute("href").value()));
        if (href.empty()) continue;
        std::string_view rel = c.attribute("rel").value();
        if (rel.empty() || rel == "alternate") return href;
        if (first.empty()) first = std::move(href);
    }
    return first;
}

FeedEntry atom_entry(const pugi::xml_node& entry) {
    FeedEntry e;
    if (auto id = child_named(entry, "id")) e.id = std::string(text::trim(text_content(id)));
    e.title = optional_text(child_named(entry, "title"));
    e.link = atom_link(entry);
    e.summary = optional_text(child_named(entry, "summary"));
    e.content = optional_text(child_named(entry, "content"));
    e.published_ms = date_of(child_named(entry, "published"));
    if (!e.published_ms) e.published_ms = date_of(child_named(entry, "issued"));
    e.updated_ms = date_of(child_named(entry, "updated"));
    if (!e.updated_ms) e.updated_ms = date_of(child_named(entry, "modified"));
    return e;
}

// ------------------------------------------------------------------------------------------------
// Dates.

struct Cursor {
    std::string_view s;
    std::size_t i = 0;
    bool done() const { return i >= s.size(); }
    char peek() const { return done() ? '\0' : s[i]; }
    void skip_spaces() {
        while (!done() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    }
    bool eat(char c) {
        if (peek() != c) return false;
        ++i;
        return true;
    }
    // Up to max digits, at least min; the count read in *n.
    std::optional<int> digits(int min, int max, int* n = nullptr) {
        int v = 0;
        int k = 0;
        while (k < max && !done() && s[i] >= '0' && s[i] <= '9') {
            v = v * 10 + (s[i] - '0');
            ++i;
            ++k;
        }
        if (n) *n = k;
        if (k < min) return std::nullopt;
        return v;
    }
    std::string_view word() {
        const std::size_t start = i;
        while (!done() && ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z'))) ++i;
        return s.substr(start, i - start);
    }
};

std::optional<int> month_number(std::string_view w) {
    static constexpr std::array<std::string_view, 12> names{"jan", "feb", "mar", "apr", "may", "jun",
                                                            "jul", "aug", "sep", "oct", "nov", "dec"};
    if (w.size() < 3) return std::nullopt;
    const std::string low = text::to_lower_ascii(w.substr(0, 3));
    for (std::size_t k = 0; k < names.size(); ++k)
        if (names[k] == low) return static_cast<int>(k + 1);
    return std::nullopt;
}

std::optional<std::int64_t> civil_ms(int y, int mo, int d, int h, int mi, int sec, int offset_s, int frac_ms) {
    if (!is_valid_date(y, mo, d) || h > 24 || mi > 59 || sec > 60) return std::nullopt;
    if (h == 24 && (mi != 0 || sec != 0)) return std::nullopt;
    if (sec == 60) sec = 59;
    const std::int64_t days = days_from_civil(y, mo, d);
    const std::int64_t s = days * 86'400 + h * 3600 + mi * 60 + sec - offset_s;
    return s * 1000 + frac_ms;
}

// "+hhmm", "-hh:mm", "+hh".
std::optional<int> numeric_offset(Cursor& c) {
    const char sign = c.peek();
    if (sign != '+' && sign != '-') return std::nullopt;
    ++c.i;
    int n = 0;
    auto hh = c.digits(2, 2, &n);
    if (!hh) return std::nullopt;
    int mm = 0;
    c.eat(':');
    if (auto m = c.digits(2, 2)) mm = *m;
    if (*hh > 23 || mm > 59) return std::nullopt;
    const int v = *hh * 3600 + mm * 60;
    return sign == '-' ? -v : v;
}

std::optional<std::int64_t> parse_rfc3339(std::string_view t) {
    Cursor c{t};
    auto y = c.digits(4, 4);
    if (!y || !c.eat('-')) return std::nullopt;
    auto mo = c.digits(2, 2);
    if (!mo || !c.eat('-')) return std::nullopt;
    auto d = c.digits(2, 2);
    if (!d) return std::nullopt;
    if (c.done()) return civil_ms(*y, *mo, *d, 0, 0, 0, 0, 0);
    if (!(c.eat('T') || c.eat('t') || c.eat(' '))) return std::nullopt;
    auto h = c.digits(2, 2);
    if (!h || !c.eat(':')) return std::nullopt;
    auto mi = c.digits(2, 2);
    if (!mi) return std::nullopt;
    int sec = 0;
    int frac_ms = 0;
    if (c.eat(':')) {
        auto s = c.digits(2, 2);
        if (!s) return std::nullopt;
        sec = *s;
        if (c.eat('.') || c.eat(',')) {
            int n = 0;
            int scale = 100;
            while (!c.done() && c.peek() >= '0' && c.peek() <= '9') {
                if (n < 3) frac_ms += (c.peek() - '0') * scale;
                scale /= 10;
                ++n;
                ++c.i;
            }
            if (n == 0) return std::nullopt;
        }
    }
    int offset = 0;
    if (c.eat('Z') || c.eat('z')) {
    } else if (!c.done()) {
        auto o = numeric_offset(c);
        if (!o) return std::nullopt;
        offset = *o;
    }
    c.skip_spaces();
    if (!c.done()) return std::nullopt;
    return civil_ms(*y, *mo, *d, *h, *mi, sec, offset, frac_ms);
}

std::optional<int> zone_name_offset(std::string_view w) {
    const std::string z = text::to_upper_ascii(w);
    static constexpr std::array<std::pair<std::string_view, int>, 14> zones{{
        {"GMT", 0}, {"UT", 0}, {"UTC", 0}, {"Z", 0}, {"EST", -5}, {"EDT", -4}, {"CST", -6},
        {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}, {"BST", 1}, {"CET", 1},
    }};
    for (const auto& [name, hours] : zones)
        if (name == z) return hours * 3600;
    return std::nullopt;
}

std::optional<std::int64_t> parse_rfc822(std::string_view t) {
    Cursor c{t};
    // A weekday name, with or without its comma.
    if (!c.done() && !(c.peek() >= '0' && c.peek() <= '9')) {
        c.word();
        c.eat(',');
        c.skip_spaces();
    }
    auto d = c.digits(1, 2);
    if (!d) return std::nullopt;
    c.skip_spaces();
    c.eat('-');
    auto mo = month_number(c.word());
    if (!mo) return std::nullopt;
    c.skip_spaces();
    c.eat('-');
    int ydigits = 0;
    auto y = c.digits(2, 4, &ydigits);
    if (!y || ydigits == 3) return std::nullopt;
    if (ydigits == 2) *y += *y < 50 ? 2000 : 1900;
    c.skip_spaces();
    int h = 0, mi = 0, sec = 0;
    if (!c.done()) {
        auto hh = c.digits(1, 2);
        if (!hh || !c.eat(':')) return std::nullopt;
        auto mm = c.digits(2, 2);
        if (!mm) return std::nullopt;
        h = *hh;
        mi = *mm;
        if (c.eat(':')) {
            auto ss = c.digits(2, 2);
            if (!ss) return std::nullopt;
            sec = *ss;
        }
    }
    c.skip_spaces();
    int offset = 0;
    if (!c.done()) {
        if (c.peek() == '+' || c.peek() == '-') {
            auto o = numeric_offset(c);
            if (!o) return std::nullopt;
            offset = *o;
        } else {
            auto w = c.word();
            if (w.empty()) return std::nullopt;
            // An unknown zone name is read as UTC.
            offset = zone_name_offset(w).value_or(0);
        }
        c.skip_spaces();
        if (!c.done()) return std::nullopt;
    }
    return civil_ms(*y, *mo, *d, h, mi, sec, offset, 0);
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::size_t at = s.find(from);
    if (at == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    std::size_t last = 0;
    while (at != std::string::npos) {
        out.append(s, last, at - last);
        out.append(to);
        last = at + from.size();
        at = s.find(from, last);
    }
    out.append(s, last, std::string::npos);
    s = std::move(out);
}

}  // namespace

std::optional<std::int64_t> parse_feed_date(std::string_view text) {
    const std::string_view t = text::trim(text);
    if (t.empty()) return std::nullopt;
    if (t.size() >= 10 && t[4] == '-' && t[0] >= '0' && t[0] <= '9') return parse_rfc3339(t);
    return parse_rfc822(t);
}

Result<ParsedFeed> parse_feed(std::string_view bytes) {
    const std::string enc = declared_encoding(bytes);
    std::string converted;
    pugi::xml_encoding encoding = pugi::encoding_auto;
    if (enc.empty() || enc == "utf-8" || enc == "utf8" || enc == "us-ascii" || enc == "ascii") {
        // The byte order mark, if any, decides between UTF-8 and UTF-16.
    } else if (enc == "utf-16" || enc == "utf-16le" || enc == "utf-16be") {
    } else if (enc == "iso-8859-1" || enc == "latin1" || enc == "latin-1" || enc == "iso8859-1" ||
               enc == "l1") {
        converted = single_byte_to_utf8(bytes, "ISO-8859-1");
        encoding = pugi::encoding_utf8;
    } else if (enc == "windows-1252" || enc == "cp1252" || enc == "x-cp1252") {
        converted = single_byte_to_utf8(bytes, "WINDOWS-1252");
        encoding = pugi::encoding_utf8;
    } else {
        return fail("unsupported text encoding " + enc);
    }
    const std::string_view input = converted.empty() && encoding == pugi::encoding_auto ? bytes : std::string_view(converted);

    pugi::xml_document doc;
    // The default parse: no document type processing, the predefined entities and character
    // references only; text kept as written.
    const unsigned options = pugi::parse_default & ~pugi::parse_wconv_attribute;
    const auto r = doc.load_buffer(input.data(), input.size(), options, encoding);
    if (!r) return fail(fmt::format("{} at offset {}", r.description(), r.offset));

    pugi::xml_node root = doc.document_element();
    const auto root_name = local_name(root);
    ParsedFeed feed;
    if (root_name == "rss") {
        pugi::xml_node channel = child_named(root, "channel");
        if (!channel) return fail("the rss element has no channel");
        feed.title = optional_text(child_named_prefixed(channel, "title", {""}));
        for (auto c = channel.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element && local_name(c) == "item" && prefix_of(c).empty())
                feed.entries.push_back(rss_item(c));
    } else if (root_name == "RDF") {
        if (auto channel = child_named(root, "channel"))
            feed.title = optional_text(child_named(channel, "title"));
        for (auto c = root.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element && local_name(c) == "item") feed.entries.push_back(rss_item(c));
    } else if (root_name == "feed") {
        feed.title = optional_text(child_named(root, "title"));
        for (auto c = root.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element && local_name(c) == "entry") feed.entries.push_back(atom_entry(c));
    } else {
        return fail("no rss, feed or RDF root element");
    }
    for (auto& e : feed.entries) {
        // Text the XML reader passed through may still hold invalid UTF-8 (a mislabelled document).
        auto clean = [](std::optional<std::string>& s) {
            if (s && !text::is_valid_utf8(*s)) s = text::to_valid_utf8(*s);
        };
        clean(e.title);
        clean(e.summary);
        clean(e.content);
        if (!text::is_valid_utf8(e.id)) e.id = text::to_valid_utf8(e.id);
        if (!text::is_valid_utf8(e.link)) e.link = text::to_valid_utf8(e.link);
    }
    if (feed.title && !text::is_valid_utf8(*feed.title)) feed.title = text::to_valid_utf8(*feed.title);
    return feed;
}

std::string html_to_plain_text(std::string_view html, std::size_t max_chars) {
    // 1. Tags.
    std::string s;
    s.reserve(html.size());
    bool in_tag = false;
    for (char c : html) {
        if (in_tag) {
            if (c == '>') {
                in_tag = false;
                s.push_back(' ');
            }
        } else if (c == '<') {
            in_tag = true;
        } else {
            s.push_back(c);
        }
    }
    // 2. Entities, one pass each, in this order.
    if (s.find('&') != std::string::npos) {
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> entities{{
            {"&nbsp;", " "},
            {"&amp;", "&"},
            {"&lt;", "<"},
            {"&gt;", ">"},
            {"&quot;", "\""},
            {"&#39;", "'"},
            {"&#039;", "'"},
            {"&rsquo;", "'"},
            {"&lsquo;", "'"},
            {"&ldquo;", "\""},
            {"&rdquo;", "\""},
            {"&ndash;", "-"},
            {"&mdash;", "-"},
        }};
        for (const auto& [from, to] : entities) replace_all(s, from, to);
    }
    // 3. White space runs (Unicode White_Space) become one blank; none at the ends.
    std::string out;
    out.reserve(s.size());
    bool pending_space = false;
    std::size_t chars = 0;
    bool cut = false;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t start = i;
        const unsigned char b = static_cast<unsigned char>(s[i]);
        bool space = false;
        if (b < 0x80) {
            space = b == ' ' || (b >= 0x09 && b <= 0x0D);
            ++i;
        } else {
            space = text::is_unicode_space(text::next_char(s, i));
        }
        if (space) {
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) {
            if (chars == max_chars) {
                cut = true;
                break;
            }
            out.push_back(' ');
            ++chars;
            pending_space = false;
        }
        if (chars == max_chars) {
            cut = true;
            break;
        }
        out.append(s, start, i - start);
        ++chars;
    }
    // 4. The cut.
    if (cut) out += "\u2026";
    return out;
}

bool is_http_link(std::string_view text) {
    const std::string t = text::to_lower_ascii(text::trim(text));
    if (!t.starts_with("http://") && !t.starts_with("https://")) return false;
    for (std::size_t i = 0; i < t.size();) {
        if (text::is_unicode_space(text::next_char(t, i))) return false;
    }
    return true;
}

}  // namespace corvane::news

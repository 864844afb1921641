#include "agents/statement/html/html_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "core/text/text.hpp"

namespace corvane::statement {

// ---------------------------------------------------------------------------------------------
// Document

std::string_view HtmlRow::text(std::size_t i) const { return doc_->cell_text(cells_[i]); }
std::string_view HtmlRow::title(std::size_t i) const { return doc_->cell_title(cells_[i]); }

void HtmlRow::slots(std::vector<std::string_view>& out) const {
    out.clear();
    for (const auto& c : cells_) {
        out.push_back(doc_->cell_text(c));
        for (unsigned k = 1; k < c.colspan; ++k) out.emplace_back();
    }
}

std::size_t HtmlRow::cell_of_slot(std::size_t slot) const {
    std::size_t at = 0;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        at += cells_[i].colspan;
        if (slot < at) return i;
    }
    return cells_.size();
}

HtmlRow HtmlDocument::row(std::size_t i) const {
    const RowRef& r = rows_[i];
    return HtmlRow(this, std::span<const HtmlCell>(cells_.data() + r.first, r.count));
}

std::size_t HtmlDocument::byte_size() const {
    std::size_t n = arena_.capacity() + cells_.capacity() * sizeof(HtmlCell) + rows_.capacity() * sizeof(RowRef) +
                    title.capacity();
    for (const auto& t : texts) n += t.capacity() + sizeof t;
    return n;
}

void HtmlDocument::begin_row() {
    end_row();
    row_open_ = true;
    rows_.push_back(RowRef{static_cast<std::uint32_t>(cells_.size()), 0});
}

std::size_t HtmlDocument::open_row_cells() const { return row_open_ ? rows_.back().count : 0; }

void HtmlDocument::add_cell_at(std::size_t offset, std::size_t text_len, std::size_t title_len, unsigned colspan) {
    cells_.push_back(HtmlCell{static_cast<std::uint32_t>(offset), static_cast<std::uint16_t>(text_len),
                              static_cast<std::uint16_t>(title_len),
                              static_cast<std::uint8_t>(std::clamp(colspan, 1u, 64u))});
    ++rows_.back().count;
}

bool HtmlDocument::add_cell(std::string_view text, std::string_view title, unsigned colspan) {
    if (!row_open_) begin_row();
    if (rows_.back().count >= kHtmlCellsPerRow) return false;
    text = text::truncate_bytes(text, kHtmlCellTextBytes);
    title = text::truncate_bytes(title, 0xFFFF);
    std::size_t offset = arena_.size();
    arena_.append(text);
    arena_.append(title);
    add_cell_at(offset, text.size(), title.size(), colspan);
    return true;
}

bool HtmlDocument::end_row() {
    if (!row_open_) return false;
    row_open_ = false;
    if (rows_.back().count == 0) {
        rows_.pop_back();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Text helpers

namespace {

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool ascii_alnum(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool iequal_at(std::string_view text, std::size_t at, std::string_view lower_word) {
    if (at + lower_word.size() > text.size()) return false;
    for (std::size_t k = 0; k < lower_word.size(); ++k)
        if (ascii_lower(text[at + k]) != lower_word[k]) return false;
    return true;
}

// First position at or after `from` where `lower_word` (starting with '<') stands, ignoring ASCII case.
std::size_t ifind(std::string_view text, std::size_t from, std::string_view lower_word) {
    while (from < text.size()) {
        const void* hit = std::memchr(text.data() + from, lower_word[0], text.size() - from);
        if (!hit) return std::string_view::npos;
        std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        if (iequal_at(text, at, lower_word)) return at;
        from = at + 1;
    }
    return std::string_view::npos;
}

std::optional<char32_t> numeric_entity(std::string_view name) {
    // name starts after '#'
    int base = 10;
    if (!name.empty() && (name[0] == 'x' || name[0] == 'X')) {
        base = 16;
        name.remove_prefix(1);
    }
    if (!name.empty() && name[0] == '+') name.remove_prefix(1);
    if (name.empty() || (base == 16 && name.size() > 8)) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : name) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') d = (c | 0x20) - 'a' + 10;
        else return std::nullopt;
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(v);
}

std::optional<char32_t> entity_value(std::string_view name) {
    if (name == "lt") return U'<';
    if (name == "gt") return U'>';
    if (name == "amp") return U'&';
    if (name == "quot") return U'"';
    if (name == "apos") return U'\'';
    if (name == "nbsp") return U'\u00A0';
    if (name == "minus") return U'\u2212';
    if (!name.empty() && name[0] == '#') return numeric_entity(name.substr(1));
    return std::nullopt;
}

}  // namespace

void decode_entities(std::string_view text, std::string& out) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            return;
        }
        out.append(text.substr(i, amp - i));
        std::size_t end = amp + 1;
        while (end < text.size() && end - amp - 1 <= 11) {
            char c = text[end];
            if (ascii_space(c) || c == '&' || c == ';' || c == '<') break;
            ++end;
        }
        std::size_t name_len = end - amp - 1;
        if (name_len <= 11 && end < text.size() && text[end] == ';') {
            if (auto v = entity_value(text.substr(amp + 1, name_len))) {
                text::append_utf8(out, *v);
                i = end + 1;
                continue;
            }
        }
        out.push_back('&');
        i = amp + 1;
    }
}

void collapse_white_space(std::string_view text, std::string& out) {
    bool pending = false, wrote = false;
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            // A run of plain ASCII that is not white space goes over in one append.
            std::size_t j = i;
            while (j < text.size() && static_cast<unsigned char>(text[j]) < 0x80 && !ascii_space(text[j])) ++j;
            if (j > i) {
                if (pending) out.push_back(' ');
                pending = false;
                out.append(text.substr(i, j - i));
                wrote = true;
                i = j;
                continue;
            }
            pending = wrote;  // ASCII white space
            ++i;
            continue;
        }
        std::size_t start = i;
        char32_t c = text::next_char(text, i);
        if (text::is_unicode_space(c)) {
            pending = wrote;
        } else {
            if (pending) out.push_back(' ');
            pending = false;
            out.append(text.substr(start, i - start));
            wrote = true;
        }
    }
}

std::string decode_and_collapse(std::string_view text) {
    std::string decoded, out;
    decode_entities(text, decoded);
    collapse_white_space(decoded, out);
    return out;
}

std::optional<std::string> html_attribute(std::string_view attributes, std::string_view name) {
    if (name.empty()) return std::nullopt;
    for (std::size_t at = 0; at + name.size() <= attributes.size(); ++at) {
        bool match = true;
        for (std::size_t k = 0; k < name.size(); ++k) {
            if (ascii_lower(attributes[at + k]) != ascii_lower(name[k])) {
                match = false;
                break;
            }
        }
        if (!match) continue;
        if (at > 0) {
            char before = attributes[at - 1];
            if (ascii_alnum(before) || before == '-') continue;
        }
        std::size_t i = at + name.size();
        while (i < attributes.size() && ascii_space(attributes[i])) ++i;
        if (i >= attributes.size() || attributes[i] != '=') continue;
        ++i;
        while (i < attributes.size() && ascii_space(attributes[i])) ++i;
        std::string_view value;
        if (i < attributes.size() && (attributes[i] == '"' || attributes[i] == '\'')) {
            char q = attributes[i];
            std::size_t close = attributes.find(q, i + 1);
            value = attributes.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
        } else {
            std::size_t end = i;
            while (end < attributes.size() && !ascii_space(attributes[end]) && attributes[end] != '>') ++end;
            value = attributes.substr(i, end - i);
        }
        std::string out;
        decode_entities(value, out);
        return out;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Reader

namespace {

enum class Tag { space, tr, cell, table, title, skip, other };

Tag classify(std::string_view text, std::size_t name_at, std::size_t name_len) {
    auto is = [&](std::string_view word) { return name_len == word.size() && iequal_at(text, name_at, word); };
    if (is("p") || is("br") || is("li") || is("div")) return Tag::space;
    if (is("tr")) return Tag::tr;
    if (is("td") || is("th")) return Tag::cell;
    if (is("table")) return Tag::table;
    if (is("title")) return Tag::title;
    if (is("style") || is("script")) return Tag::skip;
    return Tag::other;
}

unsigned read_colspan(std::string_view attributes) {
    auto v = html_attribute(attributes, "colspan");
    if (!v) return 1;
    std::string_view t = text::trim(*v);
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    if (t.empty()) return 1;
    std::uint64_t n = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return 1;
        n = n * 10 + static_cast<unsigned>(c - '0');
        if (n > 0xFFFFFFFFull) return 1;  // beyond an unsigned 32-bit number: unreadable
    }
    if (n == 0) return 1;
    return n > 64 ? 64 : static_cast<unsigned>(n);
}

// Ends the enclosing function with the failure of a step that can fail.
#define CORVANE_STATEMENT_TRY(expr)                                            \
    do {                                                                       \
        auto corvane_status_ = (expr);                                         \
        if (!corvane_status_) return std::unexpected(corvane_status_.error()); \
    } while (0)

class Reader {
public:
    using Status = std::expected<void, StatementReadError>;

    Reader(std::string_view text, const ProgressFn& progress) : text_(text), progress_(progress) {}

    StatementResult<HtmlDocument> run() {
        const std::size_t n = text_.size();
        // Cells need at least four bytes of markup each and their texts come from the page, so these
        // bound what the document can hold; the reservation is not touched until used.
        doc_.arena().reserve(std::min<std::size_t>(n, 0xFFFFFFFFu));
        std::size_t pos = 0, next_report = 0;
        while (pos < n) {
            if (pos >= next_report) {
                if (progress_says_stop(progress_, pos, n)) return read_error(StatementErrorKind::cancelled, "");
                next_report = pos + kProgressStep;
            }
            if (text_[pos] != '<') {
                const void* lt = std::memchr(text_.data() + pos, '<', n - pos);
                std::size_t end = lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - text_.data()) : n;
                on_text(text_.substr(pos, end - pos));
                pos = end;
                continue;
            }
            if (text_.compare(pos, 4, "<!--") == 0) {
                std::size_t close = text_.find("-->", pos + 4);
                pos = close == std::string_view::npos ? n : close + 3;
                continue;
            }
            if (pos + 1 < n && (text_[pos + 1] == '!' || text_[pos + 1] == '?')) {
                std::size_t close = text_.find('>', pos + 2);
                pos = close == std::string_view::npos ? n : close + 1;
                continue;
            }
            auto next = on_tag(pos);
            if (!next) return std::unexpected(std::move(next).error());
            pos = *next;
        }
        if (auto ended = end_row(); !ended) return std::unexpected(std::move(ended).error());
        flush_loose();
        progress_says_stop(progress_, n, n);
        return std::move(doc_);
    }

private:
    // The '>' that ends a tag whose name ends at `from`, or npos.
    //
    // A '<' that starts no tag costs a scan of up to 8,192 bytes; on a page of many such '<' the
    // scans overlap. A failed scan is remembered with the quote state before each byte it passed:
    // a later scan that meets it in the same state follows the same path, so it goes on from where
    // the remembered one stopped instead of reading the same bytes again. Two paths are kept (the
    // quote parity of a page can alternate between them), so every byte is read a bounded number of
    // times whatever the quoting.
    std::size_t tag_end(std::size_t lt, std::size_t from) {
        const std::size_t limit = std::min(text_.size(), lt + kHtmlTagBytes);  // '>' must lie before this
        // Without any '>' in reach there is no tag, whatever the quotes.
        if (next_gt_ == std::string_view::npos || next_gt_ < from) next_gt_ = text_.find('>', from);
        if (next_gt_ == std::string_view::npos || next_gt_ >= limit) return std::string_view::npos;

        char quote = 0;
        std::size_t i = from;
        ScanPath* path = nullptr;
        for (auto& p : paths_) {
            if (p.start <= from && from < p.end && p.states[from % kScanRing] == 0) {
                path = &p;
                i = p.end;
                quote = p.end_state;
                break;
            }
        }
        if (!path) {
            path = &paths_[next_path_];
            next_path_ = (next_path_ + 1) % paths_.size();
            path->start = path->end = from;
        }
        for (; i < limit; ++i) {
            path->states[i % kScanRing] = quote;
            char c = text_[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                path->start = path->end = 0;  // a path that found its '>' is not a failed one
                return i;
            }
        }
        path->end = limit;
        path->end_state = quote;
        if (path->end - path->start > kScanRing) path->start = path->end - kScanRing;
        return std::string_view::npos;
    }

    StatementResult<std::size_t> on_tag(std::size_t lt) {
        const std::size_t n = text_.size();
        std::size_t i = lt + 1;
        bool closing = false;
        if (i < n && text_[i] == '/') {
            closing = true;
            ++i;
        }
        std::size_t name_at = i;
        while (i < n && ascii_alnum(text_[i])) ++i;
        std::size_t name_len = i - name_at;
        std::size_t gt = name_len ? tag_end(lt, i) : std::string_view::npos;
        if (gt == std::string_view::npos) {
            if (cell_open_ && raw_.size() < kHtmlCellRawBytes) raw_.push_back('<');
            return lt + 1;
        }
        std::string_view attributes = text_.substr(i, gt - i);
        std::size_t after = gt + 1;
        switch (classify(text_, name_at, name_len)) {
            case Tag::space: space(); break;
            case Tag::tr:
                if (closing) {
                    CORVANE_STATEMENT_TRY(end_row());
                    flush_loose();
                } else {
                    flush_loose();
                    CORVANE_STATEMENT_TRY(end_row());
                    doc_.begin_row();
                    row_open_ = true;
                }
                break;
            case Tag::cell:
                if (closing) {
                    end_cell();
                } else {
                    flush_loose();
                    end_cell();
                    if (!row_open_) {
                        doc_.begin_row();
                        row_open_ = true;
                    }
                    cell_open_ = true;
                    raw_.clear();
                    colspan_ = read_colspan(attributes);
                    auto title = html_attribute(attributes, "title");
                    cell_title_ = title ? std::move(*title) : std::string();
                }
                break;
            case Tag::table:
                CORVANE_STATEMENT_TRY(end_row());
                flush_loose();
                break;
            case Tag::title:
                if (!closing) {
                    std::size_t close = ifind(text_, after, "</title");
                    std::size_t end = close == std::string_view::npos ? n : close;
                    doc_.title = decode_and_collapse(text_.substr(after, end - after));
                    return end;
                }
                break;
            case Tag::skip:
                if (!closing) {
                    bool style = iequal_at(text_, name_at, "style");
                    std::size_t close = ifind(text_, after, style ? "</style" : "</script");
                    if (close == std::string_view::npos) return n;
                    std::size_t close_gt = text_.find('>', close);
                    return close_gt == std::string_view::npos ? n : close_gt + 1;
                }
                break;
            case Tag::other: break;
        }
        return after;
    }

    void on_text(std::string_view run) {
        if (cell_open_) {
            if (raw_.size() < kHtmlCellRawBytes) raw_.append(run);
        } else if (!row_open_) {
            if (loose_.size() < kHtmlLooseBytes) loose_.append(run);
        }
    }

    void space() {
        if (cell_open_) {
            if (raw_.size() < kHtmlCellRawBytes) raw_.push_back(' ');
        } else if (!row_open_) {
            flush_loose();
        }
    }

    void flush_loose() {
        if (loose_.empty()) return;
        scratch_.clear();
        decode_entities(loose_, scratch_);
        loose_.clear();
        std::string collapsed;
        collapse_white_space(scratch_, collapsed);
        if (!collapsed.empty() && doc_.texts.size() < kHtmlLooseTexts)
            doc_.texts.push_back(text::truncate_chars(collapsed, kHtmlLooseTextChars));
    }

    void end_cell() {
        if (!cell_open_) return;
        cell_open_ = false;
        if (!row_open_) {
            doc_.begin_row();
            row_open_ = true;
        }
        if (doc_.open_row_cells() >= kHtmlCellsPerRow) return;
        std::string& arena = doc_.arena();
        std::size_t offset = arena.size();
        scratch_.clear();
        decode_entities(raw_, scratch_);
        collapse_white_space(scratch_, arena);
        std::size_t text_len = text::truncate_bytes(std::string_view(arena).substr(offset), kHtmlCellTextBytes).size();
        arena.resize(offset + text_len);
        collapse_white_space(cell_title_, arena);
        std::size_t title_len =
            text::truncate_bytes(std::string_view(arena).substr(offset + text_len), 0xFFFF).size();
        arena.resize(offset + text_len + title_len);
        doc_.add_cell_at(offset, text_len, title_len, colspan_);
    }

    Status end_row() {
        end_cell();
        if (!row_open_) return {};
        row_open_ = false;
        // The open row is already counted: more than the limit means the limit was full before it.
        if (doc_.open_row_cells() > 0 && doc_.row_count() > kHtmlRowLimit) return too_many_rows();
        doc_.end_row();
        return {};
    }

    static std::unexpected<StatementReadError> too_many_rows() {
        return read_error(StatementErrorKind::too_large,
                          fmt::format("That statement has more than {} rows; save a shorter period from MetaTrader and "
                                      "import each part.",
                                      kHtmlRowLimit));
    }

    std::string_view text_;
    const ProgressFn& progress_;
    HtmlDocument doc_;
    bool row_open_ = false;
    bool cell_open_ = false;
    std::string raw_;
    std::string cell_title_;
    unsigned colspan_ = 1;
    std::string loose_;
    std::string scratch_;
    std::size_t next_gt_ = std::string_view::npos;

    static constexpr std::size_t kScanRing = 2 * kHtmlTagBytes;
    struct ScanPath {
        std::size_t start = 0, end = 0;  // quote states known for positions [start, end)
        char end_state = 0;              // the state before `end`
        std::array<char, kScanRing> states{};  // the state before position x at x % kScanRing
    };
    std::array<ScanPath, 2> paths_{};
    std::size_t next_path_ = 0;
};

}  // namespace

StatementResult<HtmlDocument> read_html_document(std::string_view text, const ProgressFn& progress) {
    return Reader(text, progress).run();
}

std::string html_document_to_json(const HtmlDocument& doc, int indent) {
    JsonWriter w(indent);
    w.begin_object().field("title", doc.title);
    w.key("rows").begin_array();
    for (std::size_t r = 0; r < doc.row_count(); ++r) {
        HtmlRow row = doc.row(r);
        w.begin_array();
        for (std::size_t c = 0; c < row.size(); ++c) {
            w.begin_object()
                .field("text", row.text(c))
                .field("title", row.title(c))
                .field("colspan", row.colspan(c))
                .end_object();
        }
        w.end_array();
    }
    w.end_array();
    w.key("texts").strings(doc.texts);
    w.end_object();
    return w.take();
}

}  // namespace corvane::statement

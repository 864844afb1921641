#pragma once
// A forgiving single-pass reader of the tables of an HTML page: every row of every table in file
// order, each cell's visible text, its `title` attribute and its column span, plus the loose text
// outside rows. It never fails on malformed markup; every buffer is capped so that a hostile page
// cannot make it grow without bound. Cells are kept compactly: one text arena with 32-bit offsets.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/statement/statement.hpp"

namespace corvane::statement {

inline constexpr std::size_t kHtmlRowLimit = 200'000;
inline constexpr std::size_t kHtmlCellsPerRow = 64;
inline constexpr std::size_t kHtmlCellTextBytes = 4'096;
inline constexpr std::size_t kHtmlCellRawBytes = 8'192;
inline constexpr std::size_t kHtmlTagBytes = 8'192;
inline constexpr std::size_t kHtmlLooseBytes = 2'000;
inline constexpr std::size_t kHtmlLooseTexts = 200;
inline constexpr std::size_t kHtmlLooseTextChars = 500;

// One cell: its text and title stored one after the other in the document's arena.
struct HtmlCell {
    std::uint32_t offset = 0;
    std::uint16_t text_len = 0;   // at most 4,096
    std::uint16_t title_len = 0;  // bounded by the tag's 8,192 bytes
    std::uint8_t colspan = 1;     // 1 to 64
};

class HtmlDocument;

// A row as a view into its document.
class HtmlRow {
public:
    HtmlRow(const HtmlDocument* doc, std::span<const HtmlCell> cells) : doc_(doc), cells_(cells) {}
    std::size_t size() const { return cells_.size(); }
    std::string_view text(std::size_t i) const;
    std::string_view title(std::size_t i) const;
    unsigned colspan(std::size_t i) const { return cells_[i].colspan; }
    // The row expanded into column slots: each cell one slot followed by colspan - 1 empty ones.
    void slots(std::vector<std::string_view>& out) const;
    // Index of the cell behind a slot (the cell whose span covers it), or size() past the end.
    std::size_t cell_of_slot(std::size_t slot) const;

private:
    const HtmlDocument* doc_;
    std::span<const HtmlCell> cells_;
};

class HtmlDocument {
public:
    std::string title;               // the last <title>, decoded and collapsed
    std::vector<std::string> texts;  // loose text blocks, at most 200 of at most 500 characters

    std::size_t row_count() const { return rows_.size(); }
    HtmlRow row(std::size_t i) const;
    std::string_view cell_text(const HtmlCell& c) const { return {arena_.data() + c.offset, c.text_len}; }
    std::string_view cell_title(const HtmlCell& c) const {
        return {arena_.data() + c.offset + c.text_len, c.title_len};
    }
    // Bytes held by the document's cells (arena and records), for the memory bound.
    std::size_t byte_size() const;

    // Building (used by the reader and by tests that write a document by hand).
    void begin_row();
    // Appends a cell to the row begun last; false when the row already holds 64 cells.
    bool add_cell(std::string_view text, std::string_view title, unsigned colspan);
    // Drops the row begun last when it has no cells; tells whether it was kept.
    bool end_row();
    std::size_t open_row_cells() const;

    // Internal: the arena while a cell's text is written straight into it.
    std::string& arena() { return arena_; }
    void add_cell_at(std::size_t offset, std::size_t text_len, std::size_t title_len, unsigned colspan);

private:
    struct RowRef {
        std::uint32_t first = 0;
        std::uint8_t count = 0;
    };
    std::string arena_;
    std::vector<HtmlCell> cells_;
    std::vector<RowRef> rows_;
    bool row_open_ = false;
};

// Reads the decoded page. Fails with `too_large` past 200,000 non-empty rows, or `cancelled` when
// the progress callback says stop.
StatementResult<HtmlDocument> read_html_document(std::string_view text, const ProgressFn& progress);

// The value of a tag's attribute (entity-decoded, case kept), or nothing.
std::optional<std::string> html_attribute(std::string_view attributes, std::string_view name);
// Entities lt gt amp quot apos nbsp minus #39 and numeric ones decoded; others left as written.
void decode_entities(std::string_view text, std::string& out);
// Runs of Unicode white space become one space; leading and trailing white space removed.
void collapse_white_space(std::string_view text, std::string& out);
std::string decode_and_collapse(std::string_view text);

// The document as JSON: {"title", "rows": [[{"text","title","colspan"}]], "texts"}.
std::string html_document_to_json(const HtmlDocument& doc, int indent = -1);

}  // namespace corvane::statement

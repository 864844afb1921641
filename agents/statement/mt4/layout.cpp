#include "agents/statement/mt4/layout.hpp"

#include <fmt/format.h>

#include "agents/statement/values.hpp"
#include "core/text/text.hpp"

namespace corvane::statement {
namespace {

std::string_view drop_trailing_colons(std::string_view t) {
    while (!t.empty() && t.back() == ':') t.remove_suffix(1);
    return t;
}

std::string_view first_word(std::string_view s) {
    s = trim_cell(s);
    std::size_t end = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (text::is_unicode_space(text::next_char(s, i))) break;
        end = i;
    }
    return s.substr(0, end);
}

std::size_t word_count(std::string_view s) {
    std::size_t words = 0;
    bool in_word = false;
    for (std::size_t i = 0; i < s.size();) {
        bool space = text::is_unicode_space(text::next_char(s, i));
        if (!space && !in_word) ++words;
        in_word = !space;
    }
    return words;
}

bool has_ascii_digit(std::string_view s) {
    for (char c : s)
        if (c >= '0' && c <= '9') return true;
    return false;
}

bool all_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A row that titles a section: one non-empty cell ending in ':', with a letter, not a number.
std::optional<std::string> section_title(const HtmlRow& row) {
    std::optional<std::string_view> only;
    for (std::size_t c = 0; c < row.size(); ++c) {
        std::string_view t = trim_cell(row.text(c));
        if (t.empty()) continue;
        if (only) return std::nullopt;
        only = t;
    }
    if (!only || only->back() != ':' || !has_letter(*only)) return std::nullopt;
    std::string_view name = drop_trailing_colons(*only);
    if (parse_statement_number(name, '.')) return std::nullopt;
    return std::string(trim_cell(name));
}

}  // namespace

std::vector<SummaryPair> summary_pairs(const std::vector<std::string_view>& slots, char mark) {
    std::vector<SummaryPair> pairs;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        std::string_view t = trim_cell(slots[i]);
        if (t.size() < 2 || t.back() != ':' || text::char_count(t) < 2 || !has_letter(t)) continue;
        for (std::size_t k = i + 1; k < slots.size(); ++k) {
            std::string_view v = trim_cell(slots[k]);
            if (v.empty()) continue;
            if (auto n = parse_statement_number(v, mark))
                pairs.push_back(SummaryPair{std::string(trim_cell(t.substr(0, t.size() - 1))), *n});
            break;
        }
    }
    return pairs;
}

StatementResult<Mt4Layout> read_mt4_layout(const HtmlDocument& doc, std::string_view decimal_choice) {
    Mt4Layout L;
    L.header.platform = "MT4";
    const std::size_t rows = doc.row_count();

    // 1. The table title.
    std::size_t title_row = rows;
    for (std::size_t r = 0; r < rows && title_row == rows; ++r) {
        HtmlRow row = doc.row(r);
        for (std::size_t c = 0; c < row.size(); ++c) {
            std::string_view t = trim_cell(row.text(c));
            if (t.empty()) continue;
            if (text::iequals_ascii(drop_trailing_colons(t), "closed transactions")) title_row = r;
            break;
        }
    }
    if (title_row == rows)
        return read_error(StatementErrorKind::unreadable,
                          "This MetaTrader 4 statement has no \"Closed Transactions\" table.");

    // 2. The header.
    bool login_from_label = false;
    for (std::size_t r = 0; r < title_row; ++r) {
        HtmlRow row = doc.row(r);
        for (std::size_t c = 0; c < row.size(); ++c) {
            std::string_view t = trim_cell(row.text(c));
            if (t.empty()) continue;
            bool used = false;
            if (auto colon = t.find(':'); colon != std::string_view::npos) {
                std::string label = text::to_lower_ascii(trim_cell(t.substr(0, colon)));
                std::string_view value = trim_cell(t.substr(colon + 1));
                used = true;
                if (label == "name") L.header.name = std::string(value);
                else if (label == "account") {
                    L.header.login = std::string(first_word(value));
                    login_from_label = !L.header.login.empty();
                } else if (label == "currency") L.header.currency = std::string(value);
                else if (label != "leverage") used = false;
            }
            if (!used && has_ascii_digit(t) && word_count(t) >= 3) L.header.report_date = std::string(t);
        }
    }
    for (const auto& entry : doc.texts) {
        if (!text::to_lower_ascii(entry).starts_with("statement")) {
            L.header.company = entry;
            break;
        }
    }
    if (!login_from_label) {
        std::string_view title = doc.title;
        if (auto colon = title.find(':'); colon != std::string_view::npos) {
            std::string_view rest = title.substr(colon + 1);
            rest = rest.substr(0, rest.find(':'));
            L.header.login = std::string(first_word(rest));
        }
    }
    if (!all_digits(L.header.login)) L.header.login.clear();

    // 3-4. Column titles and the column map.
    std::vector<std::string_view> slots;
    std::size_t titles_row = rows;
    for (std::size_t r = title_row + 1; r < rows; ++r) {
        doc.row(r).slots(slots);
        bool ticket = false, item = false;
        for (auto s : slots) {
            std::string key = column_key(s);
            ticket = ticket || key == "ticket";
            item = item || key == "item";
        }
        if (ticket && item) {
            titles_row = r;
            break;
        }
    }
    if (titles_row == rows)
        return read_error(StatementErrorKind::unreadable,
                          "The \"Closed Transactions\" table has no column titles (Ticket, Open Time, Type, Size, Item, "
                          "\u2026).");
    for (std::size_t i = 0; i < slots.size(); ++i) {
        std::string key = column_key(slots[i]);
        if (key.empty()) continue;
        if (key == "price" && L.columns.has("price")) key = "closeprice";
        L.columns.add(std::move(key), i);
    }
    for (std::string_view key :
         {"ticket", "opentime", "type", "size", "item", "price", "closetime", "closeprice", "profit"}) {
        if (!L.columns.has(key))
            return read_error(StatementErrorKind::unreadable,
                              fmt::format("The \"Closed Transactions\" table has no \"{}\" column, so it can't be read.",
                                          key));
    }

    // 5. Sections, the end of the table and open trades.
    L.sections.push_back("Closed Transactions");
    L.first_row = titles_row + 1;
    L.end_row = rows;
    bool under_open_trades = false;
    for (std::size_t r = titles_row + 1; r < rows; ++r) {
        HtmlRow row = doc.row(r);
        if (auto name = section_title(row)) {
            if (L.end_row == rows) L.end_row = r;
            under_open_trades = text::iequals_ascii(*name, "open trades");
            L.sections.push_back(std::move(*name));
            continue;
        }
        if (under_open_trades) {
            row.slots(slots);
            if (!slots.empty() && parse_whole_i64(trim_cell(slots[0]))) ++L.open_trades;
        }
    }

    // 6. The decimal mark.
    DecimalVote vote;
    if (decimal_choice != "point" && decimal_choice != "comma") {
        for (std::size_t r = L.first_row; r < L.end_row; ++r) {
            HtmlRow row = doc.row(r);
            if (row.size() <= 3) continue;
            for (std::size_t c = 3; c < row.size(); ++c) vote.add(row.text(c));
        }
    }
    auto mark = decide_decimal_mark(
        decimal_choice, vote,
        "The numbers in this statement use both a decimal point and a decimal comma; choose which one in the preview.");
    if (!mark) return std::unexpected(mark.error());
    L.decimal = mark->mark;
    L.decimal_guessed = mark->guessed;
    L.decimal_text = std::string(mark_words(L.decimal));
    return L;
}

}  // namespace corvane::statement

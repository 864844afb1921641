#include "agents/statement/mt5/report.hpp"

#include <cmath>
#include <map>

#include <fmt/format.h>

#include "agents/statement/values.hpp"
#include "core/text/text.hpp"

namespace corvane::statement {

void DealsTableReader::add(std::span<const std::string_view> cells, std::string location) {
    DealRowResult r = read_deal_row(columns_, cells, mark_, location);
    switch (r.kind) {
        case DealRowResult::Kind::empty: return;
        case DealRowResult::Kind::totals: table_.totals = r.totals; return;
        case DealRowResult::Kind::rejected:
            table_.outcomes.push_back(RowOutcome{std::move(location), "rejected", std::move(r.message)});
            return;
        case DealRowResult::Kind::deal: break;
    }
    DealRow& d = r.deal;
    auto [it, fresh] = index_.try_emplace(d.deal, table_.deals.size());
    if (fresh) {
        table_.deals.push_back(std::move(d));
        return;
    }
    const DealRow& first = table_.deals[it->second];
    bool same = first.time_ms == d.time_ms && first.type == d.type &&
                std::fabs(first.volume - d.volume) <= 0.000001 && std::fabs(first.profit - d.profit) <= 0.005;
    if (same) {
        table_.outcomes.push_back(
            RowOutcome{d.location, "skipped", fmt::format("deal #{} is listed twice; counted once", d.deal)});
    } else {
        table_.outcomes.push_back(RowOutcome{
            d.location, "rejected",
            fmt::format("deal #{}: is listed twice with different figures; the first is kept", d.deal)});
    }
}

MarginDecision decide_margin_mode(std::string_view setting, std::string_view file_word) {
    if (setting == "netting") return {true, std::nullopt};
    if (setting == "hedging") return {false, std::nullopt};
    std::string word = text::to_lower_ascii(file_word);
    if (word.starts_with("netting") || (word.size() > 7 && word.starts_with("exchange"))) return {true, std::nullopt};
    if (word.starts_with("hedg")) return {false, std::nullopt};
    return {false, std::string("The file doesn't say whether the account nets positions; it is read as a hedging "
                               "account (choose netting in the preview if yours is).")};
}

namespace {

constexpr std::string_view kSectionTitles[] = {"Positions",      "Orders",  "Deals",  "Open Positions",
                                               "Working Orders", "Summary", "Results", "Report",
                                               "Trade History Report"};

std::string_view without_trailing_colons(std::string_view t) {
    t = trim_cell(t);
    while (!t.empty() && t.back() == ':') t.remove_suffix(1);
    return trim_cell(t);
}

// The only non-empty cell of a row, or nothing.
std::optional<std::string_view> single_cell(const HtmlRow& row) {
    std::optional<std::string_view> only;
    for (std::size_t c = 0; c < row.size(); ++c) {
        std::string_view t = trim_cell(row.text(c));
        if (t.empty()) continue;
        if (only) return std::nullopt;
        only = t;
    }
    return only;
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

void read_account_line(std::string_view value, StatementHeader& h) {
    std::string v;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\xC2' && i + 1 < value.size() && value[i + 1] == '\xA0') {
            v.push_back(' ');
            ++i;
        } else {
            v.push_back(value[i]);
        }
    }
    std::size_t paren = v.find('(');
    std::string_view before = trim_cell(std::string_view(v).substr(0, paren));
    // Its first white-space-separated word.
    std::size_t word_end = 0;
    for (std::size_t i = 0; i < before.size();) {
        if (text::is_unicode_space(text::next_char(before, i))) break;
        word_end = i;
    }
    h.login = std::string(before.substr(0, word_end));
    if (paren != std::string::npos) {
        std::size_t close = v.rfind(')');
        std::string_view inner = std::string_view(v).substr(
            paren + 1, close != std::string::npos && close > paren ? close - paren - 1 : std::string::npos);
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (start <= inner.size()) {
            std::size_t comma = inner.find(',', start);
            std::string_view part = trim_cell(inner.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                                  : comma - start));
            if (!part.empty()) parts.emplace_back(part);
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        if (!parts.empty()) {
            std::string last = text::to_lower_ascii(parts.back());
            if (last == "exchange" || last == "hedging" || last == "netting" || last == "hedge") {
                h.margin_text = parts.back();
                parts.pop_back();
            }
        }
        if (!parts.empty()) {
            std::string last = text::to_lower_ascii(parts.back());
            if (last == "preliminary" || last == "contest" || last == "demo" || last == "real") {
                h.account_type = last;
                parts.pop_back();
            }
        }
        if (!parts.empty()) {
            const std::string& first = parts.front();
            bool currency = first.size() == 3;
            for (char c : first) currency = currency && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
            if (currency) {
                h.currency = text::to_upper_ascii(first);
                parts.erase(parts.begin());
            }
        }
        h.server = text::strings_join(parts, ", ");
    }
    if (!all_digits(h.login)) h.login.clear();
}

// Label slots ("Text:") and the first non-empty slot after each.
template <class F>
void for_each_label(const std::vector<std::string_view>& slots, F on_label) {
    for (std::size_t i = 0; i < slots.size(); ++i) {
        std::string_view t = trim_cell(slots[i]);
        if (t.empty() || t.back() != ':') continue;
        std::string_view label = trim_cell(t.substr(0, t.size() - 1));
        std::string_view value;
        for (std::size_t k = i + 1; k < slots.size(); ++k) {
            std::string_view v = trim_cell(slots[k]);
            if (!v.empty()) {
                value = v;
                break;
            }
        }
        on_label(label, value);
    }
}

std::optional<double> summary_value(std::string_view value) {
    if (auto v = parse_statement_number(value, '.')) return v;
    std::size_t cut = value.find_first_of("(%");
    if (cut == std::string_view::npos) return std::nullopt;
    return parse_statement_number(trim_cell(value.substr(0, cut)), '.');
}

}  // namespace

StatementResult<ParsedStatement> parse_mt5_report(const HtmlDocument& doc, const StatementSettings& settings) {
    StatementHeader header;
    header.platform = "MT5";
    std::map<std::string, std::vector<std::size_t>, std::less<>> sections;
    std::vector<std::string> found;
    std::string_view current;  // the open section
    std::vector<std::string_view> slots;

    // 1. Sections and header rows.
    for (std::size_t r = 0; r < doc.row_count(); ++r) {
        HtmlRow row = doc.row(r);
        if (auto only = single_cell(row)) {
            std::string_view title = without_trailing_colons(*only);
            std::string_view matched;
            for (std::string_view t : kSectionTitles)
                if (text::iequals_ascii(title, t)) matched = t;
            if (matched == "Trade History Report") continue;
            if (!matched.empty()) {
                found.emplace_back(matched);
                current = matched;
                sections[std::string(matched)];
                continue;
            }
        }
        if (!current.empty()) {
            sections[std::string(current)].push_back(r);
            continue;
        }
        row.slots(slots);
        for_each_label(slots, [&](std::string_view label, std::string_view value) {
            std::string l = text::to_lower_ascii(label);
            if (l == "account") read_account_line(value, header);
            else if (l == "company") header.company = std::string(value);
            else if (l == "name") header.name = std::string(value);
            else if (l == "date") header.report_date = std::string(value);
        });
    }

    // 3. Login from the page title.
    if (header.login.empty()) {
        std::string_view t = doc.title;
        std::string_view before = trim_cell(t.substr(0, t.find(':')));
        if (all_digits(before)) header.login = std::string(before);
    }

    // 4. Summary pairs.
    SummaryPairs summary;
    for (std::string_view name : {"Summary", "Results"}) {
        auto it = sections.find(name);
        if (it == sections.end()) continue;
        for (std::size_t r : it->second) {
            doc.row(r).slots(slots);
            for_each_label(slots, [&](std::string_view label, std::string_view value) {
                if (auto v = summary_value(value)) summary.emplace_back(std::string(label), *v);
            });
        }
    }

    // 5-6. The Deals section and its column titles.
    auto deals_it = sections.find("Deals");
    if (deals_it == sections.end())
        return read_error(StatementErrorKind::unreadable,
                          "This MetaTrader 5 report has no Deals section; export it again with History \u2192 Report "
                          "\u2192 HTML.");
    const auto& deal_rows = deals_it->second;
    std::size_t title_at = deal_rows.size();
    ColumnMap columns;
    for (std::size_t k = 0; k < deal_rows.size(); ++k) {
        doc.row(deal_rows[k]).slots(slots);
        ColumnMap map = build_column_map(slots);
        if (has_deals_columns(map)) {
            columns = std::move(map);
            title_at = k;
            break;
        }
    }
    if (title_at == deal_rows.size())
        return read_error(StatementErrorKind::unreadable,
                          "The Deals section has no column titles (Time, Deal, Symbol, Type, Direction, Volume, Price, "
                          "\u2026).");

    // 7. The decimal mark.
    DecimalVote vote;
    if (settings.decimal != "point" && settings.decimal != "comma") {
        for (std::size_t k = title_at + 1; k < deal_rows.size(); ++k) {
            doc.row(deal_rows[k]).slots(slots);
            for (std::string_view key : kDecimalSampleColumns) {
                auto at = columns.find(key);
                if (at) vote.add(*at < slots.size() ? trim_cell(slots[*at]) : std::string_view());
            }
        }
    }
    auto mark = decide_decimal_mark(settings.decimal, vote);
    if (!mark) return std::unexpected(mark.error());

    // 8. The deals.
    DealsTableReader reader(columns, mark->mark);
    for (std::size_t k = title_at + 1; k < deal_rows.size(); ++k) {
        doc.row(deal_rows[k]).slots(slots);
        std::string location = fmt::format("Deals, row {}", k - title_at);
        reader.add(slots, location);
    }
    DealsTable table = reader.take();

    // 9. The Positions table.
    PositionsTable positions;
    if (auto pos_it = sections.find("Positions"); pos_it != sections.end()) {
        const auto& rows = pos_it->second;
        std::size_t k = 0;
        ColumnMap map;
        for (; k < rows.size(); ++k) {
            doc.row(rows[k]).slots(slots);
            ColumnMap keys = build_column_map(slots, false);
            if (keys.has("position") && keys.has("profit")) {
                for (std::size_t i = 0; i < slots.size(); ++i) {
                    std::string key = column_key(slots[i]);
                    if (key.empty()) continue;
                    if (key == "time" && map.has("time")) key = "closetime";
                    else if (key == "price" && map.has("price")) key = "closeprice";
                    map.add(std::move(key), i);
                }
                break;
            }
        }
        for (++k; k < rows.size(); ++k) {
            doc.row(rows[k]).slots(slots);
            auto number = parse_whole_i64(map.text(slots, "position"));
            if (!number) continue;
            PositionsRow p;
            p.profit = parse_statement_number(map.text(slots, "profit"), mark->mark);
            if (!p.profit) {
                for (std::size_t i = slots.size(); i-- > 0;) {
                    std::string_view t = trim_cell(slots[i]);
                    if (t.empty()) continue;
                    p.profit = parse_statement_number(t, mark->mark);
                    break;
                }
            }
            std::string_view volume = map.text(slots, "volume");
            p.volume = parse_statement_number(volume.substr(0, volume.find('/')), mark->mark);
            if (auto t = parse_statement_time(map.text(slots, "closetime"))) {
                p.close_ms = t->ms;
                p.close_has_seconds = t->has_seconds;
            }
            p.sl = parse_statement_number(map.text(slots, "sl"), mark->mark);
            p.tp = parse_statement_number(map.text(slots, "tp"), mark->mark);
            positions[*number] = p;
        }
    }

    // 10. Orders rows.
    std::size_t orders = 0;
    if (auto it = sections.find("Orders"); it != sections.end() && !it->second.empty()) orders = it->second.size() - 1;

    // 11-12. Margin mode and the builder.
    MarginDecision margin = decide_margin_mode(settings.margin_mode, header.margin_text);
    Mt5BuildInput in;
    in.source_kind = kSourceMt5Html;
    in.header = std::move(header);
    in.table = std::move(table);
    in.netting = margin.netting;
    in.extra_note = std::move(margin.note);
    in.positions = std::move(positions);
    in.summary = std::move(summary);
    in.decimal_mark = mark->mark;
    in.decimal_guessed = mark->guessed;
    ParsedStatement s = mt5_deals_to_trades(std::move(in));

    // 13. Notes and sections.
    if (orders > 0)
        s.notes.push_back(fmt::format("The Orders section ({} rows) is read as information only: orders aren't trades; "
                                      "the deals are what is imported.",
                                      orders));
    for (std::string_view expected : {"Positions", "Orders", "Deals"}) {
        bool present = false;
        for (const auto& f : found) present = present || f == expected;
        if (!present) s.missing_sections.emplace_back(expected);
    }
    s.sections = found;
    for (const auto& f : found) {
        if (f == "Open Positions" || f == "Working Orders") {
            s.notes.push_back("Open positions and working orders aren't imported: a trade is imported once it has closed.");
            break;
        }
    }
    return s;
}

StatementResult<ParsedStatement> read_deals_csv(const CsvRecords& records, char separator,
                                                const StatementSettings& settings) {
    std::vector<std::string_view> fields;
    const std::size_t window = std::min<std::size_t>(records.size(), 50);
    std::size_t title_at = window;
    ColumnMap columns;
    for (std::size_t r = 0; r < window; ++r) {
        records.fields(r, fields);
        ColumnMap map = build_column_map(fields);
        if (has_deals_columns(map)) {
            columns = std::move(map);
            title_at = r;
            break;
        }
    }
    if (title_at == window) {
        for (std::size_t r = 0; r < window; ++r) {
            records.fields(r, fields);
            ColumnMap keys = build_column_map(fields, false);
            if (keys.has("position") && keys.has("profit") && !keys.has("direction"))
                return not_a_statement(
                    "That CSV looks like MetaTrader 5's Positions table: positions add partial closes together, so "
                    "the Deals table is what's read. Save the report's Deals section as CSV instead.");
            if (keys.has("ticket") && keys.has("profit"))
                return not_a_statement(
                    "That CSV looks like a MetaTrader 4 export, which isn't read as CSV: use MetaTrader 4's Detailed "
                    "Statement (HTML) instead.");
        }
        return not_a_statement(
            "That file isn't a statement the app knows: no Deals columns (Time, Deal, Symbol, Type, Direction, "
            "Volume, Price, \u2026) were found.");
    }

    DecimalVote vote;
    if (settings.decimal != "point" && settings.decimal != "comma") {
        for (std::size_t r = title_at + 1; r < records.size(); ++r) {
            records.fields(r, fields);
            for (std::string_view key : kDecimalSampleColumns) {
                auto at = columns.find(key);
                if (at) vote.add(*at < fields.size() ? trim_cell(fields[*at]) : std::string_view());
            }
        }
    }
    auto mark = decide_decimal_mark(settings.decimal, vote);
    if (!mark) return std::unexpected(mark.error());
    if (mark->mark == separator)
        return read_error(StatementErrorKind::unreadable,
                          "The file separates its columns with the same character it uses as the decimal mark; choose "
                          "the other decimal mark or separator in the preview.");

    DealsTableReader reader(columns, mark->mark);
    for (std::size_t r = title_at + 1; r < records.size(); ++r) {
        records.fields(r, fields);
        reader.add(fields, fmt::format("line {}", records.line(r)));
    }

    MarginDecision margin = decide_margin_mode(settings.margin_mode, "");
    Mt5BuildInput in;
    in.source_kind = kSourceMt5Csv;
    in.header.platform = "MT5";
    in.table = reader.take();
    in.netting = margin.netting;
    in.extra_note = std::move(margin.note);
    in.decimal_mark = mark->mark;
    in.decimal_guessed = mark->guessed;
    ParsedStatement s = mt5_deals_to_trades(std::move(in));
    s.separator = std::string(separator_name(separator));
    s.sections = {"Deals"};
    s.notes.push_back(
        "A CSV of the Deals table doesn't name its account, currency or server: choose the account it belongs to.");
    return s;
}

}  // namespace corvane::statement

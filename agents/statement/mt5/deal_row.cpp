#include "agents/statement/mt5/deal_row.hpp"

#include <fmt/format.h>

#include "agents/statement/values.hpp"
#include "core/text/text.hpp"

namespace corvane::statement {
namespace {

DealRowResult rejected(std::string message) {
    DealRowResult r;
    r.kind = DealRowResult::Kind::rejected;
    r.message = std::move(message);
    return r;
}

}  // namespace

DealRowResult read_deal_row(const ColumnMap& columns, std::span<const std::string_view> cells, char decimal_mark,
                            std::string location) {
    auto cell = [&](std::string_view key) { return columns.text(cells, key); };
    std::string_view deal_text = cell("deal");

    if (deal_text.empty()) {
        std::optional<double> money[4];
        const std::string_view keys[4] = {"commission", "fee", "swap", "profit"};
        bool any = false;
        for (int k = 0; k < 4; ++k) {
            money[k] = parse_statement_number(cell(keys[k]), decimal_mark);
            any = any || money[k].has_value();
        }
        if (cell("time").empty() && any) {
            DealRowResult r;
            r.kind = DealRowResult::Kind::totals;
            r.totals = DealTotals{money[0].value_or(0), money[1].value_or(0), money[2].value_or(0),
                                  money[3].value_or(0)};
            return r;
        }
        std::string joined;
        for (auto c : cells) {
            std::string_view t = trim_cell(c);
            if (t.empty()) continue;
            if (!joined.empty()) joined.push_back(' ');
            joined.append(t);
        }
        if (joined.empty()) return DealRowResult{};
        return rejected(fmt::format("\"{}\" isn't a deal", text::truncate_chars(joined, 80)));
    }

    DealRow d;
    auto deal = parse_whole_i64(deal_text);
    if (!deal) return rejected(fmt::format("the deal number \"{}\" isn't a number", deal_text));
    d.deal = *deal;

    std::string_view time_text = cell("time");
    auto time = parse_statement_time(time_text);
    if (!time) return rejected(fmt::format("deal #{}: the time \"{}\" isn't a date and time", d.deal, time_text));
    d.time_ms = time->ms;

    d.type = lower_text(cell("type"));
    const bool trade = d.is_trade();

    d.direction = column_key(cell("direction"));
    if (!d.direction.empty() && d.direction != "in" && d.direction != "out" && d.direction != "inout" &&
        d.direction != "outby")
        return rejected(
            fmt::format("deal #{}: the direction \"{}\" isn't in, out, in/out or out by", d.deal, d.direction));

    d.symbol = upper_text(cell("symbol"));

    std::string bad;
    auto number = [&](std::string_view key, bool required, double& out) {
        std::string_view t = cell(key);
        if (t.empty() && !required) {
            out = 0;
            return true;
        }
        auto v = parse_statement_number(t, decimal_mark);
        if (!v) {
            bad = fmt::format("deal #{}: the {} \"{}\" isn't a number with {}", d.deal, key, t,
                              mark_words(decimal_mark));
            return false;
        }
        out = *v;
        return true;
    };
    if (!number("volume", trade, d.volume) || !number("price", trade, d.price)) return rejected(std::move(bad));

    auto positive = [&](std::string_view key) -> std::optional<std::int64_t> {
        auto v = parse_whole_i64(cell(key));
        if (v && *v > 0) return v;
        return std::nullopt;
    };
    d.order = positive("order").value_or(0);
    d.position = positive("position");

    if (!number("commission", false, d.commission) || !number("fee", false, d.fee) || !number("swap", false, d.swap) ||
        !number("profit", !trade, d.profit))
        return rejected(std::move(bad));

    d.balance = parse_statement_number(cell("balance"), decimal_mark);
    d.comment = std::string(cell("comment"));
    d.location = std::move(location);

    DealRowResult r;
    r.kind = DealRowResult::Kind::deal;
    r.deal = std::move(d);
    return r;
}

}  // namespace corvane::statement

#include "agents/market/positioning.hpp"

#include <array>
#include <cmath>
#include <sstream>

#include <date/date.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "agents/records_db/shared_db.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"
#include "core/time/time.hpp"

namespace corvane::market {
namespace {

constexpr std::array<CotDatasetInfo, 2> kDatasets{{
    {kCotFinancialDataset,
     "report_date_as_yyyy_mm_dd,open_interest_all,lev_money_positions_long,lev_money_positions_short,"
     "asset_mgr_positions_long,asset_mgr_positions_short",
     "lev_money_positions_long", "lev_money_positions_short", "leveraged funds"},
    {kCotDisaggregatedDataset,
     "report_date_as_yyyy_mm_dd,open_interest_all,m_money_positions_long_all,m_money_positions_short_all",
     "m_money_positions_long_all", "m_money_positions_short_all", "managed money"},
}};

struct MarketRow {
    std::string_view code;
    CotMarket market;
};
constexpr std::array<MarketRow, 10> kMarkets{{
    {"EUR", {"099741", kCotFinancialDataset}},
    {"GBP", {"096742", kCotFinancialDataset}},
    {"JPY", {"097741", kCotFinancialDataset}},
    {"CAD", {"090741", kCotFinancialDataset}},
    {"AUD", {"232741", kCotFinancialDataset}},
    {"NZD", {"112741", kCotFinancialDataset}},
    {"CHF", {"092741", kCotFinancialDataset}},
    {"XAU", {"088691", kCotDisaggregatedDataset}},
    {"XAG", {"084691", kCotDisaggregatedDataset}},
    {"OIL", {"067651", kCotDisaggregatedDataset}},
}};

constexpr std::array<std::string_view, 8> kMajors{"USD", "EUR", "GBP", "JPY", "CHF", "CAD", "AUD", "NZD"};

bool is_major(std::string_view c) {
    for (auto m : kMajors)
        if (m == c) return true;
    return false;
}

std::pair<std::string, std::string> usd(std::string_view base) { return {std::string(base), "USD"}; }

std::optional<double> member_number(const Json& obj, std::string_view key) {
    auto it = obj.find(key);
    if (it == obj.end()) return std::nullopt;
    return json_number_or_text(*it);
}

}  // namespace

std::optional<CotDatasetInfo> cot_dataset(std::string_view dataset) {
    for (const auto& d : kDatasets)
        if (d.dataset == dataset) return d;
    return std::nullopt;
}

std::optional<CotMarket> cot_market(std::string_view code) {
    if (code.size() != 3) return std::nullopt;
    for (const auto& m : kMarkets)
        if (m.code == code) return m.market;
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> flow_pair(std::string_view symbol) {
    std::string s;
    for (char c : text::to_upper_ascii(symbol))
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) s.push_back(c);
    const std::string_view v = s;
    if (v.size() < 3) return std::nullopt;
    if (v.starts_with("XAU")) return usd("XAU");
    if (v.size() == 3) {
        if (v == "XAG") return usd("XAG");
        if (v == "WTI" || v == "XTI") return usd("OIL");
        return std::nullopt;
    }
    if (v.starts_with("GOLD")) return usd("XAU");
    if (v.starts_with("XAG")) return usd("XAG");
    if (v.size() >= 6 && v.starts_with("SILVER")) return usd("XAG");
    if (v.size() >= 5 && v.starts_with("USOIL")) return usd("OIL");
    if (v.starts_with("WTI") || v.starts_with("XTI")) return usd("OIL");
    if (v.size() < 6) return std::nullopt;
    auto base = v.substr(0, 3), quote = v.substr(3, 3);
    if (!is_major(base) || !is_major(quote) || base == quote) return std::nullopt;
    return std::pair{std::string(base), std::string(quote)};
}

std::optional<double> json_number_or_text(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) return text::read_decimal(text::trim(v.get_ref<const std::string&>()));
    return std::nullopt;
}

// The date library's seconds reader (not used by these formats) trips a false "may be used
// uninitialized" at -O2.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
std::optional<std::string> read_day(std::string_view text, const char* format) {
    std::istringstream in{std::string(text)};
    date::year_month_day ymd{};
    date::from_stream(in, format, ymd);
    if (in.fail() || in.peek() != std::char_traits<char>::eof() || !ymd.ok()) return std::nullopt;
    return date::format("%Y-%m-%d", ymd);
}
#pragma GCC diagnostic pop

// Days are stored and compared as text, so only the canonical spelling "YYYY-MM-DD" counts (what
// the date reader writes back); checked by hand, as the flows read checks thousands of them.
bool is_iso_day(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    int v[3] = {0, 0, 0};
    const std::size_t starts[3] = {0, 5, 8}, lens[3] = {4, 2, 2};
    for (int f = 0; f < 3; ++f)
        for (std::size_t i = starts[f]; i < starts[f] + lens[f]; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            v[f] = v[f] * 10 + (text[i] - '0');
        }
    return is_valid_date(v[0], v[1], v[2]);
}

std::vector<CotReportRow> cot_report_rows(const Json& rows, std::string_view long_key, std::string_view short_key) {
    std::vector<CotReportRow> out;
    if (!rows.is_array()) return out;
    for (const auto& o : rows) {
        if (!o.is_object()) continue;
        auto date = o.find("report_date_as_yyyy_mm_dd");
        if (date == o.end() || !date->is_string()) continue;
        auto day = text::prefix_chars(date->get_ref<const std::string&>(), 10);
        if (!is_iso_day(day)) continue;
        auto oi = member_number(o, "open_interest_all");
        if (!oi || !std::isfinite(*oi) || !(*oi > 0)) continue;
        auto lg = member_number(o, long_key);
        auto sh = member_number(o, short_key);
        if (!lg || !sh || !std::isfinite(*lg) || !std::isfinite(*sh)) continue;
        CotReportRow row{std::string(day), *oi, *lg, *sh, member_number(o, "asset_mgr_positions_long"),
                         member_number(o, "asset_mgr_positions_short")};
        if (row.am_long && !std::isfinite(*row.am_long)) row.am_long.reset();
        if (row.am_short && !std::isfinite(*row.am_short)) row.am_short.reset();
        out.push_back(std::move(row));
    }
    return out;
}

Status store_cot_reports(records::SharedDb& shared, std::string_view market, const std::vector<CotReportRow>& rows) {
    auto g = shared.lock();
    auto& db = g.db();
    return sql::in_transaction(db, [&]() -> Status {
        CORVANE_TRY(st, db.prepare("INSERT OR REPLACE INTO cot_reports (market, day, oi, long, short, am_long, am_short) "
                                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
        for (const auto& r : rows) {
            st->reset();
            st->bind_all(market, r.day, r.oi, r.long_, r.short_, r.am_long, r.am_short);
            if (auto r = st->run(); !r) return r;
        }
        return {};
    });
}

std::vector<std::pair<std::string, double>> cot_net_series(records::SharedDb& shared, std::string_view market) {
    std::vector<std::pair<std::string, double>> out;
    auto g = shared.lock();
    auto st = g.db().prepare("SELECT day, (long - short) * 100.0 / oi FROM cot_reports WHERE market = ?1 AND oi > 0 "
                             "ORDER BY day");
    if (!st) return {};
    st->bind(1, market);
    while (true) {
        auto more = st->step();
        if (!more) return {};
        if (!*more) break;
        if (sqlite3_column_type(st->handle(), 0) != SQLITE_TEXT) return {};
        auto t = sqlite3_column_type(st->handle(), 1);
        if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) return {};
        out.emplace_back(st->text(0), st->real(1));
    }
    return out;
}

std::optional<std::string> latest_stored_day(records::SharedDb& shared, std::string_view query, std::string_view key) {
    auto g = shared.lock();
    auto st = g.db().prepare(query);
    if (!st) return std::nullopt;
    st->bind(1, key);
    auto row = st->step();
    if (!row || !*row) return std::nullopt;
    return st->text_or_null(0);
}

}  // namespace corvane::market

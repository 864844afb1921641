#include "agents/market/yields.hpp"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agents/market/positioning.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"
#include "platform/net/url.hpp"

namespace corvane::market {
namespace {

// Lines cut at line feeds, a carriage return at the end removed.
template <class F>
void for_each_line(std::string_view text, F&& fn) {
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        fn(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

std::vector<std::string_view> split_all(std::string_view line) {
    std::vector<std::string_view> out;
    while (true) {
        auto c = line.find(',');
        out.push_back(line.substr(0, c));
        if (c == std::string_view::npos) break;
        line.remove_prefix(c + 1);
    }
    return out;
}

std::string_view strip_quotes(std::string_view s) {
    s = text::trim(s);
    while (!s.empty() && s.front() == '"') s.remove_prefix(1);
    while (!s.empty() && s.back() == '"') s.remove_suffix(1);
    return s;
}

std::optional<double> read_value(std::string_view s) {
    auto v = text::read_decimal(text::trim(s));
    if (!v || !std::isfinite(*v) || !(std::fabs(*v) < 100)) return std::nullopt;
    return v;
}

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
           c == '.' || c == '_';
}

void form_encode(std::string& out, std::string_view s) {
    for (unsigned char c : s) {
        if (unreserved(c)) out.push_back(static_cast<char>(c));
        else if (c == ' ') out.push_back('+');
        else out += fmt::format("%{:02X}", c);
    }
}

}  // namespace

std::string yield_series_key(std::string_view currency, std::string_view tenor) {
    return fmt::format("{}.{}", currency, tenor);
}

Result<std::size_t> store_yields(records::SharedDb& shared, std::string_view series, const std::vector<YieldRow>& rows) {
    auto g = shared.lock();
    auto& db = g.db();
    return sql::in_transaction(db, [&]() -> Result<std::size_t> {
        CORVANE_TRY(st, db.prepare("INSERT OR REPLACE INTO yields (series, day, value) VALUES (?1, ?2, ?3)"));
        for (const auto& r : rows) {
            st->reset();
            st->bind_all(series, r.day, r.value);
            if (auto run = st->run(); !run) return std::unexpected(run.error());
        }
        return rows.size();
    });
}

std::vector<YieldRow> yield_series(records::SharedDb& shared, std::string_view series) {
    std::vector<YieldRow> out;
    auto g = shared.lock();
    auto st = g.db().prepare("SELECT day, value FROM yields WHERE series = ?1 ORDER BY day");
    if (!st) return {};
    st->bind(1, series);
    while (true) {
        auto more = st->step();
        if (!more) return {};
        if (!*more) break;
        out.push_back({st->text(0), st->real(1)});
    }
    return out;
}

std::vector<YieldRow> treasury_csv_rows(std::string_view text, std::size_t value_column) {
    std::vector<YieldRow> out;
    for_each_line(text, [&](std::string_view line) {
        auto f = split_all(line);
        auto day = read_day(strip_quotes(f[0]), "%m/%d/%Y");
        if (!day || value_column >= f.size()) return;
        if (auto v = read_value(strip_quotes(f[value_column]))) out.push_back({std::move(*day), *v});
    });
    return out;
}

std::optional<std::size_t> treasury_column(std::string_view header_line, std::string_view name) {
    if (!header_line.empty() && header_line.back() == '\r') header_line.remove_suffix(1);
    auto f = split_all(header_line);
    for (std::size_t i = 0; i < f.size(); ++i)
        if (text::iequals_ascii(strip_quotes(f[i]), name)) return i;
    return std::nullopt;
}

std::vector<YieldRow> column_csv_rows(std::string_view text, std::size_t day_column, std::size_t value_column) {
    std::vector<YieldRow> out;
    for_each_line(text, [&](std::string_view line) {
        auto f = split_all(line);
        if (day_column >= f.size() || value_column >= f.size()) return;
        auto day = text::trim(f[day_column]);
        if (!is_iso_day(day)) return;
        if (auto v = read_value(f[value_column])) out.push_back({std::string(day), *v});
    });
    return out;
}

std::optional<std::size_t> csv_header_column(std::string_view header_line, std::string_view name) {
    if (!header_line.empty() && header_line.back() == '\r') header_line.remove_suffix(1);
    auto f = split_all(header_line);
    for (std::size_t i = 0; i < f.size(); ++i)
        if (f[i] == name) return i;
    return std::nullopt;
}

std::vector<YieldRow> boe_csv_rows(std::string_view text) {
    std::vector<YieldRow> out;
    for_each_line(text, [&](std::string_view line) {
        auto c = line.find(',');
        if (c == std::string_view::npos) return;
        auto day = read_day(text::trim(line.substr(0, c)), "%d %b %Y");
        if (!day) return;
        if (auto v = read_value(line.substr(c + 1))) out.push_back({std::move(*day), *v});
    });
    return out;
}

std::vector<YieldRow> valet_observation_rows(const Json& observations, std::string_view series_code) {
    std::vector<YieldRow> out;
    if (!observations.is_array()) return out;
    for (const auto& o : observations) {
        if (!o.is_object()) continue;
        auto d = o.find("d");
        if (d == o.end() || !d->is_string() || !is_iso_day(d->get_ref<const std::string&>())) continue;
        auto s = o.find(series_code);
        if (s == o.end() || !s->is_object()) continue;
        auto v = s->find("v");
        if (v == s->end()) continue;
        std::optional<double> value;
        if (v->is_number()) value = v->get<double>();
        else if (v->is_string()) value = text::read_decimal(text::trim(v->get_ref<const std::string&>()));
        if (!value || !std::isfinite(*value) || !(std::fabs(*value) < 100)) continue;
        out.push_back({d->get<std::string>(), *value});
    }
    return out;
}

std::vector<JgbRow> jgb_csv_rows(std::string_view text) {
    std::vector<JgbRow> out;
    for_each_line(text, [&](std::string_view line) {
        auto f = split_all(line);
        auto day = read_day(text::trim(f[0]), "%Y/%m/%d");
        if (!day) return;
        JgbRow row{std::move(*day), {}, {}};
        if (f.size() >= 3) row.two_year = read_value(f[2]);
        if (f.size() >= 6) row.five_year = read_value(f[5]);
        out.push_back(std::move(row));
    });
    return out;
}

Result<std::string> url_with_query(std::string_view base,
                                   const std::vector<std::pair<std::string, std::string>>& pairs) {
    CORVANE_TRY(url, net::parse_url(base));
    std::string q = url->query.value_or("");
    for (const auto& [name, value] : pairs) {
        if (!q.empty()) q.push_back('&');
        form_encode(q, name);
        q.push_back('=');
        form_encode(q, value);
    }
    if (!pairs.empty() || url->query) url->query = std::move(q);
    return url->href();
}

}  // namespace corvane::market

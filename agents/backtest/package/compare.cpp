#include "agents/backtest/package/compare.hpp"

#include <set>
#include <unordered_map>
#include <unordered_set>

#include <sqlite3.h>

#include "agents/market/resample.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::backtest {
namespace {

struct CurrentBar {
    std::int64_t t;
    double o, h, l, c, v;
};

void widen(PackageDataDiff& d, std::int64_t t) {
    if (!d.from_t || t < *d.from_t) d.from_t = t;
    if (!d.to_t || t > *d.to_t) d.to_t = t;
}

Result<std::vector<CurrentBar>> current_bars(sql::Db& db, std::string_view symbol, std::string_view tf,
                                             std::int64_t from_t, std::int64_t to_t) {
    CORVANE_TRY(st, db.prepare("SELECT t, open, high, low, close, volume FROM bars WHERE symbol = ?1 AND tf = ?2 AND "
                               "t >= ?3 AND t <= ?4 ORDER BY t"));
    st->bind(1, symbol).bind(2, tf).bind(3, from_t).bind(4, to_t);
    std::vector<CurrentBar> out;
    for (;;) {
        CORVANE_TRY(has, st->step());
        if (!*has) break;
        sqlite3_stmt* h = st->handle();
        // The common row read straight; any other storage class goes through the typed reads for
        // their error.
        bool plain = sqlite3_column_type(h, 0) == SQLITE_INTEGER;
        for (int col = 1; col <= 5 && plain; ++col) plain = sqlite3_column_type(h, col) == SQLITE_FLOAT;
        if (plain) {
            out.push_back({sqlite3_column_int64(h, 0), sqlite3_column_double(h, 1), sqlite3_column_double(h, 2),
                           sqlite3_column_double(h, 3), sqlite3_column_double(h, 4), sqlite3_column_double(h, 5)});
            continue;
        }
        CORVANE_TRY(t, records::row_get_i64(*st, 0));
        CORVANE_TRY(o, records::row_get_f64(*st, 1));
        CORVANE_TRY(hi, records::row_get_f64(*st, 2));
        CORVANE_TRY(l, records::row_get_f64(*st, 3));
        CORVANE_TRY(c, records::row_get_f64(*st, 4));
        CORVANE_TRY(v, records::row_get_f64(*st, 5));
        out.push_back({*t, *o, *hi, *l, *c, *v});
    }
    return out;
}

}  // namespace

Result<PackageDataDiff> compare_package_with_bars(sql::Db& db, std::string_view symbol, const LoadedPackage& package) {
    const Header& header = package.header;
    const PriceSet& stored = package.prices;
    const std::string& main_name = header.config.timeframe;
    std::set<std::string> combined;
    for (const auto& s : header.sources)
        if (s.source.find("combined from") != std::string::npos) combined.insert(s.timeframe);

    PriceSet rebuilt;
    rebuilt.funds = stored.funds;
    rebuilt.rates = stored.rates;
    rebuilt.digits = stored.digits;
    PackageDataDiff diff;

    auto process = [&](const std::string& name, const std::vector<Bar>& bars, bool is_main) -> Status {
        if (!is_main && combined.contains(name)) {
            auto secs = market::timeframe_seconds(name);
            rebuilt.extra[name] = secs ? market::resample_bars(rebuilt.bars, *secs) : std::vector<Bar>{};
            return {};
        }
        std::vector<std::int64_t> times;
        std::vector<const Bar*> readable;
        times.reserve(bars.size());
        readable.reserve(bars.size());
        for (const Bar& b : bars) {
            if (auto t = market::parse_mt_time(b.time)) {
                times.push_back(*t);
                readable.push_back(&b);
            }
        }
        std::vector<Bar>& target = is_main ? rebuilt.bars : rebuilt.extra[name];
        if (times.empty()) {
            target.clear();
            return {};
        }
        CORVANE_TRY(now, current_bars(db, symbol, name, times.front(), times.back()));
        std::unordered_map<std::int64_t, std::size_t> by_time;
        by_time.reserve(now->size());
        for (std::size_t i = 0; i < now->size(); ++i) by_time.emplace((*now)[i].t, i);
        std::unordered_set<std::int64_t> stored_times(times.begin(), times.end());
        const std::uint64_t before = diff.changed + diff.missing + diff.added;
        for (std::size_t i = 0; i < times.size(); ++i) {
            const Bar& b = *readable[i];
            auto it = by_time.find(times[i]);
            if (it == by_time.end()) {
                ++diff.missing;
                widen(diff, times[i]);
                continue;
            }
            const CurrentBar& c = (*now)[it->second];
            // Floating-point equality: NaN never equals, 0 equals -0.
            if (!(c.o == b.open && c.h == b.high && c.l == b.low && c.c == b.close && c.v == b.volume)) {
                ++diff.changed;
                widen(diff, times[i]);
            }
        }
        for (const CurrentBar& c : *now) {
            if (!stored_times.contains(c.t)) {
                ++diff.added;
                widen(diff, c.t);
            }
        }
        if (diff.changed + diff.missing + diff.added != before) diff.series.push_back(std::string(symbol) + " " + name);
        target.clear();
        target.reserve(now->size());
        for (const CurrentBar& c : *now) target.push_back({market::format_mt_time(c.t), c.o, c.h, c.l, c.c, c.v});
        return {};
    };

    CORVANE_TRY(main_done, process(main_name, stored.bars, true));
    for (const auto& [name, bars] : stored.extra) {
        CORVANE_TRY(done, process(name, bars, false));
    }
    diff.hash_now = prices_data_hash(rebuilt, main_name);
    return diff;
}

std::string package_data_diff_json(const PackageDataDiff& d) {
    JsonWriter w;
    w.begin_object()
        .field("from_t", d.from_t)
        .field("to_t", d.to_t)
        .key("series")
        .strings(d.series)
        .field("hash_now", d.hash_now)
        .field("changed", static_cast<unsigned long long>(d.changed))
        .field("missing", static_cast<unsigned long long>(d.missing))
        .field("added", static_cast<unsigned long long>(d.added))
        .end_object();
    return w.take();
}

}  // namespace corvane::backtest

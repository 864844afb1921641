#include "agents/market/store.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "agents/records_db/shared_db.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

namespace corvane::market {
namespace {

constexpr std::string_view kSelectRange =
    "SELECT t, open, high, low, close, volume FROM bars WHERE symbol = ?1 AND tf = ?2 AND t >= ?3 AND t <= ?4";
constexpr std::string_view kSelectRangeOrdered =
    "SELECT t, open, high, low, close, volume FROM bars WHERE symbol = ?1 AND tf = ?2 AND t >= ?3 AND t <= ?4 "
    "ORDER BY t";
constexpr std::string_view kInsertBar =
    "INSERT OR REPLACE INTO bars (symbol, tf, t, open, high, low, close, volume) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
    "?8)";
constexpr std::string_view kUpsertSeries =
    "INSERT INTO bar_series (symbol, tf, digits, source, updated_at) VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(symbol, tf) DO UPDATE SET digits = max(digits, excluded.digits), source = excluded.source, "
    "updated_at = excluded.updated_at";
constexpr std::string_view kInsertLog =
    "INSERT INTO bar_ingest_log (at_ms, symbol, tf, source, received, duplicates, out_of_order, impossible, revised, "
    "deleted, from_t, to_t) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
constexpr std::string_view kTrimLog =
    "DELETE FROM bar_ingest_log WHERE id <= (SELECT MAX(id) FROM bar_ingest_log) - ?1";
constexpr std::string_view kCountBars = "SELECT count(*) FROM bars WHERE symbol = ?1 AND tf = ?2";
constexpr std::string_view kListSeries =
    "SELECT s.symbol, s.tf, s.digits, s.source, s.updated_at,"
    " (SELECT count(*) FROM bars b WHERE b.symbol = s.symbol AND b.tf = s.tf),"
    " (SELECT min(t) FROM bars b WHERE b.symbol = s.symbol AND b.tf = s.tf),"
    " (SELECT max(t) FROM bars b WHERE b.symbol = s.symbol AND b.tf = s.tf),"
    " (SELECT count(*) FROM (SELECT 1 FROM bars b WHERE b.symbol = s.symbol AND b.tf = s.tf AND b.volume > 0 LIMIT 1))"
    " FROM bar_series s ORDER BY s.symbol, s.tf";
constexpr std::string_view kSeriesDigits = "SELECT digits FROM bar_series WHERE symbol = ?1 AND tf = ?2";
constexpr std::int64_t kLogKept = 5000;

bool finite_prices(const Bar& b) {
    return std::isfinite(b.open) && std::isfinite(b.high) && std::isfinite(b.low) && std::isfinite(b.close);
}

// Exact comparison; a value that is not a number always differs.
bool differs(double a, double b) { return std::isnan(a) || std::isnan(b) || a != b; }

struct Stored {
    double open, high, low, close, volume;
};

Result<Bar> read_bar_row_at(const sql::Stmt& st, std::int64_t& t) {
    CORVANE_TRY(tt, records::row_get_i64(st, 0));
    CORVANE_TRY(o, records::row_get_f64(st, 1));
    CORVANE_TRY(h, records::row_get_f64(st, 2));
    CORVANE_TRY(l, records::row_get_f64(st, 3));
    CORVANE_TRY(c, records::row_get_f64(st, 4));
    CORVANE_TRY(v, records::row_get_f64(st, 5));
    t = *tt;
    return Bar{{}, *o, *h, *l, *c, *v};
}

}  // namespace

void write_bar_series(JsonWriter& w, const BarSeriesInfo& s) {
    w.begin_object()
        .field("symbol", s.symbol)
        .field("timeframe", s.timeframe)
        .field("count", static_cast<long long>(s.count))
        .field("first", s.first)
        .field("last", s.last)
        .field("digits", s.digits)
        .field("source", s.source)
        .field("has_volume", s.has_volume)
        .field("updated_at", static_cast<long long>(s.updated_at))
        .end_object();
}

std::string bar_series_list_json(const std::vector<BarSeriesInfo>& list) {
    JsonWriter w;
    w.begin_array();
    for (const auto& s : list) write_bar_series(w, s);
    w.end_array();
    return w.take();
}

bool is_impossible_bar(const Bar& b) {
    if (!finite_prices(b) || b.open <= 0 || b.high <= 0 || b.low <= 0 || b.close <= 0) return true;
    const double tol = b.high * 1e-9;
    return b.close + tol < b.low || b.close > b.high + tol || b.open + tol < b.low || b.high + tol < b.low ||
           b.open > b.high + tol;
}

Status log_bar_ingest(sql::Db& db, std::string_view symbol, std::string_view timeframe, std::string_view source,
                      const IngestReport& r, std::int64_t at_ms) {
    if (r.duplicates + r.out_of_order + r.impossible + r.revised + r.deleted == 0) return {};
    auto ins = db.prepare(kInsertLog);
    if (!ins) return std::unexpected(ins.error());
    ins->bind_all(at_ms, symbol, timeframe, source, static_cast<std::int64_t>(r.received),
                  static_cast<std::int64_t>(r.duplicates), static_cast<std::int64_t>(r.out_of_order),
                  static_cast<std::int64_t>(r.impossible), static_cast<std::int64_t>(r.revised),
                  static_cast<std::int64_t>(r.deleted), r.from_t, r.to_t);
    if (auto ok = ins->run(); !ok) return ok;
    return db.run(kTrimLog, kLogKept);
}

Result<std::int64_t> store_bars(records::SharedDb& shared, std::string_view symbol, std::string_view timeframe,
                                std::uint32_t digits, std::string_view source, std::span<const Bar> batch,
                                std::int64_t now_ms) {
    IngestReport report;
    report.received = batch.size();
    // Pre-pass: times, repeats, disorder, impossible prices.
    std::vector<std::optional<std::int64_t>> times(batch.size());
    std::unordered_set<std::int64_t> seen;
    seen.reserve(batch.size() * 2);
    std::optional<std::int64_t> latest, smallest;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        auto t = parse_mt_time(batch[i].time);
        times[i] = t;
        if (!t) continue;
        if (!seen.insert(*t).second) {
            ++report.duplicates;
        } else if (latest && *t < *latest) {
            ++report.out_of_order;
        }
        if (!latest || *t > *latest) latest = *t;
        if (!smallest || *t < *smallest) smallest = *t;
        if (is_impossible_bar(batch[i])) ++report.impossible;
    }

    auto guard = shared.lock();
    sql::Db& db = guard.db();
    return sql::in_transaction(db, [&]() -> Result<std::int64_t> {
        if (latest) {
            CORVANE_TRY(st, db.prepare(kSelectRange));
            st->bind_all(symbol, timeframe, *smallest, *latest);
            std::unordered_map<std::int64_t, Bar> stored;
            for (;;) {
                CORVANE_TRY(row, st->step());
                if (!*row) break;
                std::int64_t t = 0;
                CORVANE_TRY(bar, read_bar_row_at(*st, t));
                stored.emplace(t, std::move(*bar));
            }
            std::unordered_set<std::int64_t> revised;
            for (std::size_t i = 0; i < batch.size(); ++i) {
                if (!times[i]) continue;
                auto it = stored.find(*times[i]);
                if (it == stored.end()) continue;
                const Bar& s = it->second;
                const Bar& b = batch[i];
                if (differs(s.open, b.open) || differs(s.high, b.high) || differs(s.low, b.low) ||
                    differs(s.close, b.close) || differs(s.volume, b.volume)) {
                    if (revised.insert(*times[i]).second) {
                        if (!report.from_t || *times[i] < *report.from_t) report.from_t = *times[i];
                        if (!report.to_t || *times[i] > *report.to_t) report.to_t = *times[i];
                    }
                }
            }
            report.revised = revised.size();
        }
        std::int64_t written = 0;
        CORVANE_TRY(ins, db.prepare(kInsertBar));
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (!times[i]) continue;
            const Bar& b = batch[i];
            // SQLite would store a non-finite price as NULL and refuse the row (and with it the batch).
            if (!finite_prices(b)) continue;
            ins->reset();
            ins->bind_all(symbol, timeframe, *times[i], b.open, b.high, b.low, b.close,
                          std::isfinite(b.volume) ? b.volume : 0.0);
            CORVANE_TRY(done, ins->run());
            (void)done;
            written += db.changes();
        }
        CORVANE_TRY(series, db.run(kUpsertSeries, symbol, timeframe, static_cast<std::int64_t>(digits), source,
                                   std::max<std::int64_t>(now_ms, 0)));
        (void)series;
        CORVANE_TRY(logged, log_bar_ingest(db, symbol, timeframe, source, report, std::max<std::int64_t>(now_ms, 0)));
        (void)logged;
        return written;
    });
}

Result<std::int64_t> count_bars(records::SharedDb& shared, std::string_view symbol, std::string_view timeframe) {
    auto guard = shared.lock();
    CORVANE_TRY(n, guard.db().query_int(kCountBars, symbol, timeframe));
    return n->value_or(0);
}

Result<std::vector<BarSeriesInfo>> list_bar_series(records::SharedDb& shared) {
    auto guard = shared.lock();
    CORVANE_TRY(st, guard.db().prepare(kListSeries));
    std::vector<BarSeriesInfo> out;
    for (;;) {
        CORVANE_TRY(row, st->step());
        if (!*row) break;
        BarSeriesInfo s;
        CORVANE_TRY(symbol, records::row_get_string(*st, 0));
        CORVANE_TRY(tf, records::row_get_string(*st, 1));
        CORVANE_TRY(digits, records::row_get_u32(*st, 2));
        CORVANE_TRY(source, records::row_get_string(*st, 3));
        CORVANE_TRY(updated, records::row_get_i64(*st, 4));
        CORVANE_TRY(count, records::row_get_i64(*st, 5));
        CORVANE_TRY(first, records::row_get_opt_i64(*st, 6));
        CORVANE_TRY(last, records::row_get_opt_i64(*st, 7));
        CORVANE_TRY(vol, records::row_get_i64(*st, 8));
        s.symbol = std::move(*symbol);
        s.timeframe = std::move(*tf);
        s.digits = *digits;
        s.source = std::move(*source);
        s.updated_at = *updated;
        s.count = *count;
        s.first = *first ? format_mt_time(**first) : "";
        s.last = *last ? format_mt_time(**last) : "";
        s.has_volume = *vol > 0;
        out.push_back(std::move(s));
    }
    return out;
}

Result<std::vector<Bar>> load_bars_range(records::SharedDb& shared, std::string_view symbol,
                                         std::string_view timeframe, std::optional<std::int64_t> from_t,
                                         std::optional<std::int64_t> to_t) {
    auto guard = shared.lock();
    CORVANE_TRY(st, guard.db().prepare(kSelectRangeOrdered));
    st->bind_all(symbol, timeframe, from_t.value_or(std::numeric_limits<std::int64_t>::min()),
                 to_t.value_or(std::numeric_limits<std::int64_t>::max()));
    std::vector<Bar> out;
    for (;;) {
        CORVANE_TRY(row, st->step());
        if (!*row) break;
        std::int64_t t = 0;
        CORVANE_TRY(bar, read_bar_row_at(*st, t));
        bar->time = format_mt_time(t);
        if (bar->time.empty()) continue;
        out.push_back(std::move(*bar));
    }
    return out;
}

std::int32_t series_digits(records::SharedDb& shared, std::string_view symbol, std::string_view timeframe) {
    auto guard = shared.lock();
    auto d = guard.db().query_int(kSeriesDigits, symbol, timeframe);
    if (!d || !*d) return 5;
    return static_cast<std::int32_t>(**d);
}

std::string_view span_timeframe(std::int64_t span_ms) {
    static constexpr TimeframeInfo ladder[] = {{"M5", 300}, {"M15", 900}, {"H1", 3600}, {"H4", 14400}, {"D1", 86400}};
    const double hours = static_cast<double>(span_ms) / 3'600'000.0;
    const std::int64_t seconds = span_ms / 1000;
    std::size_t i = hours < 4 ? 0 : hours < 48 ? 1 : hours < 336 ? 2 : 3;
    while (i < 4 && seconds / ladder[i].seconds > 360) ++i;
    return ladder[i].label;
}

}  // namespace corvane::market

#include "agents/market/audit.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include "agents/market/bars.hpp"
#include "agents/market/store.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

namespace corvane::market {
namespace {

constexpr std::string_view kSeriesSql = "SELECT symbol, tf, source, updated_at FROM bar_series ORDER BY symbol, tf";
constexpr std::string_view kStatsSql =
    "SELECT symbol, tf, COUNT(*), SUM(duplicates), SUM(out_of_order), SUM(impossible), SUM(revised), MAX(at_ms) "
    "FROM bar_ingest_log WHERE deleted = 0 GROUP BY symbol, tf";
constexpr std::string_view kBacktestsSql =
    "SELECT b.id, b.name, b.symbol, b.tf, json_extract(b.result, '$.first'), json_extract(b.result, '$.last'), "
    "EXISTS(SELECT 1 FROM experiment_packages p WHERE p.kind = 'backtest' AND p.owner_id = b.id AND p.state = "
    "'stored') FROM backtests b WHERE json_valid(b.result)";
constexpr std::string_view kWalkForwardsSql =
    "SELECT w.id, w.name, w.symbol, w.tf, json_extract(w.result, '$.windows[0].train_from'), "
    "json_extract(w.result, '$.windows[#-1].test_to'), w.holdout_to_t, "
    "EXISTS(SELECT 1 FROM experiment_packages p WHERE p.kind = 'walk_forward' AND p.owner_id = w.id AND p.state = "
    "'stored') FROM walk_forwards w";
constexpr std::string_view kPortfolioSql =
    "SELECT r.id, r.name, r.symbols, r.tf, json_extract(r.result, '$.from'), json_extract(r.result, '$.to') FROM "
    "portfolio_runs r WHERE r.kind = 'backtest'";
constexpr std::string_view kPackageStoredSql =
    "SELECT EXISTS(SELECT 1 FROM experiment_packages WHERE kind = ?1 AND owner_id = ?2 AND state = 'stored')";
constexpr std::string_view kBarsSql = "SELECT t, open, high, low, close FROM bars WHERE symbol = ?1 AND tf = ?2 ORDER BY t";

struct Experiment {
    std::string kind;
    std::int64_t id = 0;
    std::string name;
    std::string symbol;
    std::string tf;
    std::optional<std::int64_t> from_t;
    std::optional<std::int64_t> to_t;
    bool stored = false;
};

struct SeriesRow {
    std::string symbol;
    std::string tf;
    std::string source;
    std::int64_t updated_at = 0;
};

std::string counted(std::uint64_t n, std::string_view one, std::string_view many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

std::optional<std::int64_t> time_of(const sql::Stmt& st, int col) {
    auto t = st.text_or_null(col);
    if (!t) return std::nullopt;
    return parse_mt_time(*t);
}

Status read_listing(sql::Db& db, std::vector<SeriesRow>& series, std::map<std::pair<std::string, std::string>, IngestStats>& stats,
                    std::vector<Experiment>& experiments) {
    {
        CORVANE_TRY(st, db.prepare(kSeriesSql));
        for (;;) {
            CORVANE_TRY(row, st->step());
            if (!*row) break;
            CORVANE_TRY(symbol, records::row_get_string(*st, 0));
            CORVANE_TRY(tf, records::row_get_string(*st, 1));
            CORVANE_TRY(source, records::row_get_string(*st, 2));
            CORVANE_TRY(updated, records::row_get_i64(*st, 3));
            series.push_back(SeriesRow{*symbol, *tf, *source, *updated});
        }
    }
    {
        CORVANE_TRY(st, db.prepare(kStatsSql));
        for (;;) {
            CORVANE_TRY(row, st->step());
            if (!*row) break;
            IngestStats s;
            CORVANE_TRY(symbol, records::row_get_string(*st, 0));
            CORVANE_TRY(tf, records::row_get_string(*st, 1));
            CORVANE_TRY(batches, records::row_get_i64(*st, 2));
            CORVANE_TRY(dup, records::row_get_i64(*st, 3));
            CORVANE_TRY(ooo, records::row_get_i64(*st, 4));
            CORVANE_TRY(imp, records::row_get_i64(*st, 5));
            CORVANE_TRY(rev, records::row_get_i64(*st, 6));
            CORVANE_TRY(last, records::row_get_opt_i64(*st, 7));
            s.batches = *batches;
            s.duplicates = *dup;
            s.out_of_order = *ooo;
            s.impossible = *imp;
            s.revised = *rev;
            s.last_ms = *last;
            stats[{*symbol, *tf}] = s;
        }
    }
    {
        CORVANE_TRY(st, db.prepare(kBacktestsSql));
        for (;;) {
            CORVANE_TRY(row, st->step());
            if (!*row) break;
            Experiment e;
            e.kind = "backtest";
            CORVANE_TRY(id, records::row_get_i64(*st, 0));
            CORVANE_TRY(name, records::row_get_string(*st, 1));
            CORVANE_TRY(symbol, records::row_get_string(*st, 2));
            CORVANE_TRY(tf, records::row_get_string(*st, 3));
            CORVANE_TRY(stored, records::row_get_bool(*st, 6));
            e.id = *id;
            e.name = *name;
            e.symbol = *symbol;
            e.tf = *tf;
            e.from_t = time_of(*st, 4);
            e.to_t = time_of(*st, 5);
            e.stored = *stored;
            experiments.push_back(std::move(e));
        }
    }
    {
        CORVANE_TRY(st, db.prepare(kWalkForwardsSql));
        for (;;) {
            CORVANE_TRY(row, st->step());
            if (!*row) break;
            Experiment e;
            e.kind = "walk_forward";
            CORVANE_TRY(id, records::row_get_i64(*st, 0));
            CORVANE_TRY(name, records::row_get_string(*st, 1));
            CORVANE_TRY(symbol, records::row_get_string(*st, 2));
            CORVANE_TRY(tf, records::row_get_string(*st, 3));
            CORVANE_TRY(holdout, records::row_get_opt_i64(*st, 6));
            CORVANE_TRY(stored, records::row_get_bool(*st, 7));
            e.id = *id;
            e.name = *name;
            e.symbol = *symbol;
            e.tf = *tf;
            e.from_t = time_of(*st, 4);
            auto test_to = time_of(*st, 5);
            if (test_to && *holdout) e.to_t = std::max(*test_to, **holdout);
            else if (test_to) e.to_t = test_to;
            else e.to_t = *holdout;
            e.stored = *stored;
            experiments.push_back(std::move(e));
        }
    }
    {
        CORVANE_TRY(st, db.prepare(kPortfolioSql));
        std::vector<Experiment> runs;
        for (;;) {
            CORVANE_TRY(row, st->step());
            if (!*row) break;
            CORVANE_TRY(id, records::row_get_i64(*st, 0));
            CORVANE_TRY(name, records::row_get_string(*st, 1));
            CORVANE_TRY(symbols, records::row_get_string(*st, 2));
            CORVANE_TRY(tf, records::row_get_string(*st, 3));
            auto from_t = time_of(*st, 4), to_t = time_of(*st, 5);
            std::string_view list = *symbols;
            std::size_t start = 0;
            for (;;) {
                std::size_t comma = list.find(',', start);
                std::string_view piece = text::trim(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
                if (!piece.empty()) {
                    Experiment e;
                    e.kind = "portfolio";
                    e.id = *id;
                    e.name = *name;
                    e.symbol = std::string(piece);
                    e.tf = *tf;
                    e.from_t = from_t;
                    e.to_t = to_t;
                    runs.push_back(std::move(e));
                }
                if (comma == std::string_view::npos) break;
                start = comma + 1;
            }
        }
        for (auto& e : runs) {
            CORVANE_TRY(stored, db.query_int(kPackageStoredSql, "portfolio:" + e.symbol, e.id));
            e.stored = stored->value_or(0) != 0;
            experiments.push_back(std::move(e));
        }
    }
    return {};
}

struct StoredBar {
    std::int64_t t;
    Bar bar;
};

Result<std::vector<StoredBar>> read_bars(records::SharedDb& shared, const std::string& symbol, const std::string& tf) {
    auto guard = shared.lock();
    CORVANE_TRY(st, guard.db().prepare(kBarsSql));
    st->bind_all(symbol, tf);
    std::vector<StoredBar> out;
    for (;;) {
        CORVANE_TRY(row, st->step());
        if (!*row) break;
        CORVANE_TRY(t, records::row_get_i64(*st, 0));
        CORVANE_TRY(o, records::row_get_f64(*st, 1));
        CORVANE_TRY(h, records::row_get_f64(*st, 2));
        CORVANE_TRY(l, records::row_get_f64(*st, 3));
        CORVANE_TRY(c, records::row_get_f64(*st, 4));
        out.push_back(StoredBar{*t, Bar{{}, *o, *h, *l, *c, 0}});
    }
    return out;
}

SeriesAudit audit_one(const SeriesRow& row, const std::vector<StoredBar>& bars, const IngestStats& stats,
                      const std::vector<Experiment>& experiments, bool clock_known, std::int64_t now) {
    SeriesAudit a;
    a.symbol = row.symbol;
    a.timeframe = row.tf;
    a.source = text::trim(row.source).empty() ? "source not recorded" : row.source;
    a.count = static_cast<std::int64_t>(bars.size());
    a.first = format_mt_time(bars.front().t);
    a.last = format_mt_time(bars.back().t);
    a.updated_ms = row.updated_at;
    a.arrivals = stats;
    const std::int64_t L = timeframe_seconds(row.tf).value_or(3600);
    std::vector<std::int64_t> times;
    times.reserve(bars.size());
    for (const auto& b : bars) times.push_back(b.t);
    const MarketHours hours = learn_market_hours(times, L);
    if (hours.every_bar) a.schedule = "every week expected";
    else if (hours.learned) a.schedule = fmt::format("market hours learned from {} weeks of its own bars", hours.weeks);
    else
        a.schedule = fmt::format("market hours estimated as an FX week (only {} week{} of bars to learn from)",
                                 hours.weeks, hours.weeks == 1 ? "" : "s");

    GapScan scan = scan_gaps(times, L, hours);
    a.gaps = scan.gaps.size();
    a.missing = scan.missing;
    a.holiday_missing = scan.holiday_missing;
    std::vector<Gap> largest = scan.gaps;
    std::sort(largest.begin(), largest.end(), [](const Gap& x, const Gap& y) {
        if (x.missing != y.missing) return x.missing > y.missing;
        return x.from_t > y.from_t;
    });
    if (largest.size() > 12) largest.resize(12);
    std::sort(largest.begin(), largest.end(), [](const Gap& x, const Gap& y) { return x.from_t > y.from_t; });
    a.largest_gaps = std::move(largest);

    for (const auto& b : bars) {
        const bool off = L <= 86400 && floor_mod(b.t, L) != 0;
        const bool bad = is_impossible_bar(b.bar);
        if (off) ++a.off_grid;
        if (bad) ++a.impossible;
        if ((off || bad) && a.examples.size() < 5) a.examples.push_back(format_mt_time(b.t));
    }

    if (clock_known) {
        const std::int64_t last = times.back();
        std::uint64_t behind = 0;
        if (now >= last + 2 * L) {
            std::uint64_t examined = 0;
            HolidayMemo holiday;
            for (std::int64_t s = last + L; s + L <= now; s += L) {
                if (examined >= kScanLimit) {
                    a.behind_at_least = true;
                    break;
                }
                ++examined;
                if (!hours.every_bar && in_closed_slot(hours, s)) continue;
                if (holiday(s)) continue;
                ++behind;
            }
        }
        a.behind = behind;
    }

    std::uint64_t not_covered = 0;
    for (const auto& e : experiments) {
        if (!text::iequals_ascii(e.symbol, row.symbol) || !text::iequals_ascii(e.tf, row.tf)) continue;
        if (!e.from_t || !e.to_t) continue;
        AuditExperiment x;
        x.kind = e.kind;
        x.id = e.id;
        x.name = e.name;
        x.from = format_mt_time(*e.from_t);
        x.to = format_mt_time(*e.to_t);
        x.stored = e.stored;
        if (*e.from_t < times.front() || *e.to_t > times.back()) {
            std::vector<std::string> parts;
            if (*e.from_t < times.front()) parts.push_back("the history now starts at " + a.first);
            if (*e.to_t > times.back()) parts.push_back("it now ends at " + a.last);
            x.coverage = "outside";
            x.note = fmt::format("Part of its period is no longer in the history ({})", text::strings_join(parts, ", "));
        } else {
            GapScan inside = scan_gaps(times, L, hours, *e.from_t, *e.to_t);
            if (inside.missing > 0) {
                x.coverage = "holes";
                x.missing = inside.missing;
                x.note = fmt::format("{} missing in its period", counted(inside.missing, "bar", "bars"));
            } else {
                x.coverage = "covered";
                x.note = "Its whole period is in the history";
            }
        }
        if (x.coverage != "covered") ++not_covered;
        a.experiments.push_back(std::move(x));
    }

    if (a.impossible > 0)
        a.problems.push_back(fmt::format(
            "{} with impossible prices (high under low, or open/close outside the range, or zero)",
            counted(a.impossible, "bar", "bars")));
    if (a.off_grid > 0)
        a.problems.push_back(fmt::format(
            "{} at times that don't fit {} (often a file in another time zone mixed with MetaTrader's bars)",
            counted(a.off_grid, "bar", "bars"), row.tf));
    if (a.missing > 0)
        a.problems.push_back(fmt::format("{} with {} missing while the market was open{}",
                                         counted(a.gaps, "gap", "gaps"), counted(a.missing, "bar", "bars"),
                                         scan.capped ? " (at least: a very long hole)" : ""));
    if (not_covered > 0)
        a.problems.push_back(fmt::format("{} saved experiment{} on it no longer {} its whole period in the history",
                                         not_covered, not_covered == 1 ? "" : "s", not_covered == 1 ? "has" : "have"));
    if (stats.duplicates + stats.out_of_order > 0)
        a.problems.push_back(fmt::format(
            "Arrived with {} and {} (kept once, in time order)",
            counted(static_cast<std::uint64_t>(stats.duplicates), "duplicate bar", "duplicate bars"),
            counted(static_cast<std::uint64_t>(stats.out_of_order), "bar out of order", "bars out of order")));
    if (stats.revised > 0)
        a.problems.push_back(fmt::format("{} stored earlier came again with different prices (revised by the source)",
                                         counted(static_cast<std::uint64_t>(stats.revised), "bar", "bars")));
    bool behind_problem = false;
    if (clock_known) {
        const std::uint64_t threshold = L <= 60 ? 15 : L <= 300 ? 3 : 2;
        if (*a.behind >= threshold) {
            behind_problem = true;
            a.problems.push_back(fmt::format("Behind: {}{} should have closed since the last one ({})",
                                             a.behind_at_least ? "at least " : "", counted(*a.behind, "bar", "bars"),
                                             a.last));
        }
    }
    if (not_covered > 0 || a.off_grid + a.impossible + a.missing > 0) a.quality = SourceQuality::Partial;
    else if (behind_problem) a.quality = SourceQuality::Stale;
    else a.quality = SourceQuality::Ok;
    if (!a.problems.empty()) a.summary = a.problems.front();
    else if (!clock_known) a.summary = "Complete; how current it is can't be told until MetaTrader has reported its clock";
    else a.summary = "Complete and up to date for the market's hours";
    return a;
}

void write_gap(JsonWriter& w, const Gap& g) {
    w.begin_object()
        .field("from", g.from)
        .field("to", g.to)
        .field("from_t", static_cast<long long>(g.from_t))
        .field("to_t", static_cast<long long>(g.to_t))
        .field("missing", static_cast<unsigned long long>(g.missing))
        .end_object();
}

}  // namespace

std::string_view source_quality_word(SourceQuality q) {
    switch (q) {
    case SourceQuality::Ok: return "ok";
    case SourceQuality::VerifiedEmpty: return "verified_empty";
    case SourceQuality::Stale: return "stale";
    case SourceQuality::Partial: return "partial";
    case SourceQuality::Unavailable: return "unavailable";
    }
    return "unavailable";
}

SeriesAuditResult audit_bar_series(records::SharedDb& shared, bool clock_known, std::int64_t now) {
    SeriesAuditResult result;
    std::vector<SeriesRow> series;
    std::map<std::pair<std::string, std::string>, IngestStats> stats;
    std::vector<Experiment> experiments;
    {
        auto guard = shared.lock();
        if (auto listed = read_listing(guard.db(), series, stats, experiments); !listed) {
            result.error = listed.error().message;
            return result;
        }
    }
    for (const auto& row : series) {
        auto bars = read_bars(shared, row.symbol, row.tf);
        if (!bars) {
            result.error = fmt::format("{} {}: {}", row.symbol, row.tf, bars.error().message);
            continue;
        }
        if (bars->empty()) continue;
        auto it = stats.find({row.symbol, row.tf});
        result.series.push_back(
            audit_one(row, *bars, it == stats.end() ? IngestStats{} : it->second, experiments, clock_known, now));
    }
    return result;
}

void write_series_audit(JsonWriter& w, const SeriesAudit& a) {
    w.begin_object()
        .field("symbol", a.symbol)
        .field("timeframe", a.timeframe)
        .field("source", a.source)
        .field("count", static_cast<long long>(a.count))
        .field("first", a.first)
        .field("last", a.last)
        .field("updated_ms", static_cast<long long>(a.updated_ms))
        .field("quality", source_quality_word(a.quality))
        .field("summary", a.summary)
        .field("schedule", a.schedule)
        .key("behind");
    if (a.behind) w.value(static_cast<unsigned long long>(*a.behind));
    else w.null();
    w.field("behind_at_least", a.behind_at_least)
        .field("gaps", static_cast<unsigned long long>(a.gaps))
        .field("missing", static_cast<unsigned long long>(a.missing))
        .field("holiday_missing", static_cast<unsigned long long>(a.holiday_missing))
        .key("largest_gaps")
        .begin_array();
    for (const auto& g : a.largest_gaps) write_gap(w, g);
    w.end_array()
        .field("off_grid", static_cast<unsigned long long>(a.off_grid))
        .field("impossible", static_cast<unsigned long long>(a.impossible))
        .key("examples")
        .strings(a.examples)
        .key("arrivals")
        .begin_object()
        .field("batches", static_cast<long long>(a.arrivals.batches))
        .field("duplicates", static_cast<long long>(a.arrivals.duplicates))
        .field("out_of_order", static_cast<long long>(a.arrivals.out_of_order))
        .field("impossible", static_cast<long long>(a.arrivals.impossible))
        .field("revised", static_cast<long long>(a.arrivals.revised))
        .key("last_ms");
    if (a.arrivals.last_ms) w.value(static_cast<long long>(*a.arrivals.last_ms));
    else w.null();
    w.end_object().key("experiments").begin_array();
    for (const auto& e : a.experiments) {
        w.begin_object()
            .field("kind", e.kind)
            .field("id", static_cast<long long>(e.id))
            .field("name", e.name)
            .field("from", e.from)
            .field("to", e.to)
            .field("stored", e.stored)
            .field("coverage", e.coverage)
            .field("missing", static_cast<unsigned long long>(e.missing))
            .field("note", e.note)
            .end_object();
    }
    w.end_array().key("problems").strings(a.problems).end_object();
}

std::string series_audit_result_json(const SeriesAuditResult& r) {
    JsonWriter w;
    w.begin_object().key("series").begin_array();
    for (const auto& s : r.series) write_series_audit(w, s);
    w.end_array().field("error", r.error).end_object();
    return w.take();
}

}  // namespace corvane::market

#include "agents/exec_quality/spread_samples.hpp"

#include <algorithm>
#include <cmath>

#include "agents/records_db/shared_db.hpp"
#include "agents/trade_records/spread_rows.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"

namespace corvane::exec_quality {

namespace {

constexpr std::string_view kUpsert =
    "INSERT INTO spread_samples (symbol, how, n, sum, max, updated_at) VALUES (?1, ?2, 1, ?3, ?3, ?4)\n"
    "ON CONFLICT (symbol, how) DO UPDATE SET n = n + 1, sum = sum + ?3, max = MAX(max, ?3), updated_at = ?4";

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

bool recordable(double spread) { return std::isfinite(spread) && !(spread < 0); }

Status upsert(sql::Db& db, const std::string& symbol, std::int64_t at_ms, double spread) {
    return db.run(kUpsert, symbol, hour_of_week(at_ms), spread, at_ms);
}

}  // namespace

std::int64_t hour_of_week(std::int64_t utc_ms) {
    const std::int64_t seconds = floor_div(utc_ms, 1000);
    const std::int64_t days = floor_div(seconds, 86'400);
    const std::int64_t weekday = ((days + 3) % 7 + 7) % 7;
    const std::int64_t in_day = seconds - days * 86'400;
    return weekday * 24 + in_day / 3'600;
}

std::string spread_symbol_key(std::string_view symbol) { return text::to_upper_unicode(text::trim(symbol)); }

void record_spread_sample(records::SharedDb& shared, std::string_view symbol, std::int64_t at_ms, double spread) {
    if (!recordable(spread)) return;
    const std::string key = spread_symbol_key(symbol);
    auto g = shared.lock();
    (void)upsert(g.db(), key, at_ms, spread);
}

void record_spread_samples(records::SharedDb& shared, std::span<const SpreadSample> samples) {
    std::vector<std::pair<std::string, const SpreadSample*>> todo;
    todo.reserve(samples.size());
    for (const auto& s : samples)
        if (recordable(s.spread)) todo.emplace_back(spread_symbol_key(s.symbol), &s);
    if (todo.empty()) return;
    auto g = shared.lock();
    (void)sql::in_transaction(g.db(), [&]() -> Status {
        for (const auto& [key, s] : todo)
            if (auto r = upsert(g.db(), key, s->at_ms, s->spread); !r) return r;
        return {};
    });
}

Result<SpreadProfile> read_spread_profile(records::SharedDb& shared, std::string_view symbol, std::int64_t now_ms) {
    SpreadProfile p;
    p.symbol = spread_symbol_key(symbol);
    {
        auto g = shared.lock();
        auto lent = g->lease(trade_records::kSpreadHourRowsSql);
        if (!lent) return std::unexpected(lent.error());
        sql::Stmt& st = lent->stmt();
        st.bind(1, p.symbol);
        trade_records::SpreadHourRows rows(st);
        while (auto row = rows.next()) p.rows.push_back(SpreadHour{row->hour_of_week, row->mean, row->max, row->n});
        if (rows.failure()) return std::unexpected(*rows.failure());
    }
    double weighted = 0;
    double worst = 0;
    const std::int64_t current = hour_of_week(now_ms);
    for (const auto& r : p.rows) {
        p.samples += r.n;
        weighted += r.mean * r.n;
        worst = std::max(worst, r.mean);
        if (r.how == current) p.now = text::round_dp(r.mean, 1);
    }
    p.typical = p.samples > 0 ? text::round_dp(weighted / p.samples, 1) : 0.0;
    p.worst_routine = text::round_dp(worst, 1);
    return p;
}

SpreadProfile spread_profile_impl(records::SharedDb& shared, std::string_view symbol, std::int64_t now_ms) {
    auto p = read_spread_profile(shared, symbol, now_ms);
    if (p) return std::move(*p);
    SpreadProfile empty;
    empty.symbol = spread_symbol_key(symbol);
    return empty;
}

std::string spread_profile_json(const SpreadProfile& p) {
    JsonWriter w;
    w.begin_object();
    w.field("symbol", p.symbol).field("samples", p.samples).field("typical", p.typical);
    w.field("worst_routine", p.worst_routine).field("now", p.now);
    w.key("by_hour").begin_array();
    for (const auto& r : p.rows) {
        w.begin_object();
        w.field("hour_of_week", static_cast<long long>(r.how)).field("n", r.n).field("mean", r.mean).field("max", r.max);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return w.take();
}

}  // namespace corvane::exec_quality

#include "agents/shadow/shadow.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "agents/backtest/keep_open_io.hpp"
#include "agents/backtest_model/model_io.hpp"
#include "agents/records/record_helpers.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/json/record_io.hpp"
#include "core/sqlite/sqlite.hpp"

using corvane::shadow::Expectation;
using corvane::shadow::LaneState;

namespace corvane::json_io {

template <>
struct RecordDef<Expectation> {
    static constexpr std::string_view name = "Expectation";
    static Expectation defaults() { return {}; }
    static std::span<const FieldDef<Expectation>> fields() {
        using E = Expectation;
        static const std::array<FieldDef<E>, 14> f{
            CORVANE_FIELD(E, kind),          CORVANE_FIELD(E, id),         CORVANE_FIELD(E, source),
            CORVANE_FIELD(E, trades),        CORVANE_FIELD(E, expectancy_r), CORVANE_FIELD(E, sd_r),
            CORVANE_FIELD(E, win_rate),      CORVANE_FIELD(E, trades_per_year), CORVANE_FIELD(E, max_dd_r),
            CORVANE_FIELD(E, yearly_return_pct), CORVANE_FIELD(E, vol_pct), CORVANE_FIELD(E, sharpe),
            CORVANE_FIELD(E, max_dd_pct),    CORVANE_FIELD(E, notes),
        };
        return f;
    }
};

template <>
struct RecordDef<LaneState> {
    static constexpr std::string_view name = "LaneState";
    static LaneState defaults() { return {}; }
    static std::span<const FieldDef<LaneState>> fields() {
        using L = LaneState;
        static const std::array<FieldDef<L>, 14> f{
            CORVANE_FIELD(L, open),      CORVANE_FIELD(L, open_caught_up), CORVANE_FIELD(L, queued),
            CORVANE_FIELD(L, equity),    CORVANE_FIELD(L, bars_read),      CORVANE_FIELD(L, waiting),
            CORVANE_FIELD(L, revised),   CORVANE_FIELD(L, error),          CORVANE_FIELD(L, positions),
            CORVANE_FIELD(L, queued_rebalances), CORVANE_FIELD(L, rebalances), CORVANE_FIELD(L, costs),
            CORVANE_FIELD(L, swaps),     CORVANE_FIELD(L, left_out),
        };
        return f;
    }
};

}  // namespace corvane::json_io

namespace corvane::shadow {

namespace {

const std::string kListRunsSql = fmt::format("SELECT {} FROM shadow_runs ORDER BY id DESC", kShadowRunColumns);
const std::string kRunByIdSql = fmt::format("SELECT {} FROM shadow_runs WHERE id = ?1", kShadowRunColumns);
constexpr std::string_view kLanesSql =
    "SELECT symbol, state, last_bar, last_step_ms FROM shadow_lanes WHERE run_id = ?1 ORDER BY symbol";
constexpr std::string_view kTradesSql = "SELECT COUNT(*), COALESCE(SUM(r), 0) FROM shadow_trades WHERE run_id = ?1";
constexpr std::string_view kGapsSql =
    "SELECT COALESCE(SUM(CASE WHEN kind = 'missing' THEN bars END), 0), "
    "COALESCE(SUM(CASE WHEN kind = 'caught_up' THEN bars END), 0) FROM shadow_gaps WHERE run_id = ?1";

std::uint32_t saturate_u32(std::int64_t v) {
    if (v < 0) return 0;
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

std::uint32_t add_sat(std::uint32_t a, std::uint32_t b) {
    std::uint64_t s = std::uint64_t{a} + b;
    return s > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(s);
}

std::vector<std::string> string_list_or_empty(std::string_view text) {
    auto list = json_io::read_text<std::vector<std::string>>(text);
    return list ? std::move(*list) : std::vector<std::string>{};
}

double round2(double v) { return std::round(v * 100) / 100; }

}  // namespace

Result<Expectation> expectation_from_json(std::string_view text) { return json_io::read_text<Expectation>(text); }

std::string expectation_to_json(const Expectation& e) { return json_io::write_text(e, false, NumberForm::Stored); }

std::optional<std::vector<exec_quality::MarketCosts>> market_costs_from_json(std::string_view text) {
    auto list = exec_quality::read_market_costs(text);
    if (!list) return std::nullopt;
    return std::move(*list);
}

Result<ShadowRun> shadow_run_from_row(const sql::Stmt& row) {
    using namespace records;
    ShadowRun r;
    CORVANE_TRY_ASSIGN(r.id, row_get_i64(row, 0));
    CORVANE_TRY_ASSIGN(r.kind, row_get_string(row, 1));
    CORVANE_TRY_ASSIGN(r.name, row_get_string(row, 2));
    CORVANE_TRY_ASSIGN(r.rule_id, row_get_opt_i64(row, 3));
    CORVANE_TRY_ASSIGN(r.version_id, row_get_opt_i64(row, 4));
    CORVANE_TRY(config, row_get_string(row, 5));
    CORVANE_TRY_ASSIGN(r.config_hash, row_get_string(row, 6));
    CORVANE_TRY(symbols, row_get_string(row, 7));
    CORVANE_TRY_ASSIGN(r.timeframe, row_get_string(row, 8));
    CORVANE_TRY_ASSIGN(r.start_time, row_get_i64(row, 9));
    CORVANE_TRY_ASSIGN(r.start_note, row_get_string(row, 10));
    CORVANE_TRY(expect, row_get_string(row, 11));
    CORVANE_TRY_ASSIGN(r.created_ms, row_get_i64(row, 12));
    CORVANE_TRY_ASSIGN(r.app_version, row_get_string(row, 13));
    CORVANE_TRY_ASSIGN(r.sim_version, row_get_i64(row, 14));
    CORVANE_TRY_ASSIGN(r.stopped_ms, row_get_opt_i64(row, 15));
    CORVANE_TRY(costs, row_get_opt_string(row, 16));

    auto parsed = parse_json(*config);
    r.config = parsed ? std::move(*parsed) : Json(nullptr);
    r.symbols = string_list_or_empty(*symbols);
    r.start = format_mt_time(r.start_time);
    if (auto e = expectation_from_json(*expect)) r.expect = std::move(*e);
    if (*costs) {
        if (auto list = market_costs_from_json(**costs)) r.market_costs = std::move(*list);
    }
    return r;
}

Result<std::vector<ShadowRun>> list_shadow_runs(sql::Db& db) {
    CORVANE_TRY(lent, db.lease(kListRunsSql));
    sql::Stmt& st = lent->stmt();
    std::vector<ShadowRun> out;
    for (;;) {
        CORVANE_TRY(has, st.step());
        if (!*has) break;
        CORVANE_TRY(run, shadow_run_from_row(st));
        out.push_back(std::move(*run));
    }
    return out;
}

Result<std::optional<ShadowRun>> shadow_run_by_id(sql::Db& db, std::int64_t id) {
    CORVANE_TRY(lent, db.lease(kRunByIdSql));
    sql::Stmt& st = lent->stmt();
    st.bind(1, id);
    CORVANE_TRY(has, st.step());
    if (!*has) return std::optional<ShadowRun>{};
    CORVANE_TRY(run, shadow_run_from_row(st));
    return std::optional<ShadowRun>{std::move(*run)};
}

// ---- lanes ----

Result<LaneState> lane_state_from_json(std::string_view text) { return json_io::read_text<LaneState>(text); }

std::string lane_state_to_json(const LaneState& s) { return json_io::write_text(s, false, NumberForm::Stored); }

Result<std::optional<backtest::OpenTrade>> open_trade_from_json(std::string_view text) {
    return json_io::read_text<std::optional<backtest::OpenTrade>>(text);
}

Result<std::optional<backtest::QueuedEntry>> queued_entry_from_json(std::string_view text) {
    return json_io::read_text<std::optional<backtest::QueuedEntry>>(text);
}

Result<std::vector<ShadowLane>> list_shadow_lanes(sql::Db& db, std::int64_t run_id) {
    using namespace records;
    CORVANE_TRY(lent, db.lease(kLanesSql));
    sql::Stmt& st = lent->stmt();
    st.bind(1, run_id);
    std::vector<ShadowLane> out;
    for (;;) {
        CORVANE_TRY(has, st.step());
        if (!*has) break;
        ShadowLane lane;
        CORVANE_TRY_ASSIGN(lane.symbol, row_get_string(st, 0));
        CORVANE_TRY(state, row_get_string(st, 1));
        CORVANE_TRY_ASSIGN(lane.last_bar, row_get_opt_i64(st, 2));
        CORVANE_TRY_ASSIGN(lane.last_step_ms, row_get_opt_i64(st, 3));
        if (auto s = lane_state_from_json(*state)) lane.state = std::move(*s);
        if (lane.last_bar) lane.last_bar_text = format_mt_time(*lane.last_bar);
        out.push_back(std::move(lane));
    }
    return out;
}

std::optional<std::string> first_waiting_note(const std::vector<ShadowLane>& lanes) {
    for (const auto& l : lanes)
        if (!l.state.waiting.empty()) return l.state.waiting;
    return std::nullopt;
}

// ---- summary ----

Result<ShadowSummary> summarize_shadow_run(sql::Db& db, ShadowRun run) {
    using namespace records;
    CORVANE_TRY(lanes, list_shadow_lanes(db, run.id));
    ShadowSummary s;
    double sum_r = 0;
    {
        CORVANE_TRY(lent, db.lease(kTradesSql));
        sql::Stmt& st = lent->stmt();
        st.bind(1, run.id);
        CORVANE_TRY(has, st.step());
        if (*has) {
            CORVANE_TRY(count, row_get_i64(st, 0));
            CORVANE_TRY(sum, row_get_f64(st, 1));
            s.trades = saturate_u32(*count);
            sum_r = *sum;
        }
    }
    {
        CORVANE_TRY(lent, db.lease(kGapsSql));
        sql::Stmt& st = lent->stmt();
        st.bind(1, run.id);
        CORVANE_TRY(has, st.step());
        if (*has) {
            CORVANE_TRY(missing, row_get_i64(st, 0));
            CORVANE_TRY(caught_up, row_get_i64(st, 1));
            s.missing_bars = saturate_u32(*missing);
            s.caught_up_bars = saturate_u32(*caught_up);
        }
    }

    std::vector<std::string> errors;
    std::optional<std::int64_t> newest_bar;
    for (const auto& lane : *lanes) {
        const LaneState& ls = lane.state;
        if (ls.open) s.open = add_sat(s.open, 1);
        if (lane.symbol == "*") {
            for (const auto& [sym, pos] : ls.positions)
                if (std::fabs(pos) > 1e-9) s.open = add_sat(s.open, 1);
        }
        s.revised = add_sat(s.revised, ls.revised);
        if (!ls.error.empty()) errors.push_back(lane.symbol == "*" ? ls.error : fmt::format("{}: {}", lane.symbol, ls.error));
        if (lane.last_bar && (!newest_bar || *lane.last_bar > *newest_bar)) newest_bar = lane.last_bar;
        if (lane.last_step_ms && (!s.last_step_ms || *lane.last_step_ms > *s.last_step_ms)) s.last_step_ms = lane.last_step_ms;
    }

    if (run.stopped_ms) {
        s.status = "stopped";
        s.status_text = "Stopped: kept as a record.";
    } else if (!newest_bar && !errors.empty()) {
        s.status = "error";
        s.status_text = strings_join(errors, "; ");
    } else if (!newest_bar) {
        s.status = "waiting";
        auto note = first_waiting_note(*lanes);
        s.status_text = note ? *note : fmt::format("Waiting for the first {} bar after {}.", run.timeframe, run.start);
    } else if (!errors.empty()) {
        s.status = "running";
        s.status_text = "Running; " + strings_join(errors, "; ");
    } else {
        s.status = "running";
        s.status_text = fmt::format("Running: last bar read {}.", format_mt_time(*newest_bar));
    }
    if (newest_bar) s.last_bar = format_mt_time(*newest_bar);
    s.net_r = round2(sum_r);
    s.run = std::move(run);
    return s;
}

Result<std::vector<ShadowSummary>> list_shadow_summaries(records::SharedDb& shared) {
    records::assert_lock_free(shared);
    auto guard = shared.lock();
    CORVANE_TRY(runs, list_shadow_runs(guard.db()));
    std::vector<ShadowSummary> out;
    out.reserve(runs->size());
    for (auto& run : *runs) {
        CORVANE_TRY(s, summarize_shadow_run(guard.db(), std::move(run)));
        out.push_back(std::move(*s));
    }
    return out;
}

// ---- JSON ----

namespace {

void write_market_costs(JsonWriter& w, const exec_quality::MarketCosts& m) {
    w.begin_object()
        .field("symbol", m.symbol)
        .key("costs")
        .raw(json_io::write_text(m.costs, false, NumberForm::Stored))
        .field("source", m.source)
        .key("unknown")
        .strings(m.unknown)
        .end_object();
}

}  // namespace

void write_shadow_run(JsonWriter& w, const ShadowRun& r) {
    w.begin_object()
        .field("id", r.id)
        .field("kind", r.kind)
        .field("name", r.name)
        .field("rule_id", r.rule_id)
        .field("version_id", r.version_id)
        .field("config", r.config)
        .field("config_hash", r.config_hash)
        .key("symbols")
        .strings(r.symbols)
        .field("timeframe", r.timeframe)
        .field("start_time", r.start_time)
        .field("start", r.start)
        .field("start_note", r.start_note)
        .key("expect")
        .raw(expectation_to_json(r.expect))
        .field("created_ms", r.created_ms)
        .field("app_version", r.app_version)
        .field("sim_version", r.sim_version)
        .field("stopped_ms", r.stopped_ms)
        .key("market_costs")
        .begin_array();
    for (const auto& m : r.market_costs) write_market_costs(w, m);
    w.end_array().end_object();
}

void write_shadow_lane(JsonWriter& w, const ShadowLane& l) {
    w.begin_object()
        .field("symbol", l.symbol)
        .key("state")
        .raw(lane_state_to_json(l.state))
        .field("last_bar", l.last_bar)
        .field("last_bar_text", l.last_bar_text)
        .field("last_step_ms", l.last_step_ms)
        .end_object();
}

void write_shadow_summary(JsonWriter& w, const ShadowSummary& s) {
    w.begin_object().key("run");
    write_shadow_run(w, s.run);
    w.field("status", s.status)
        .field("status_text", s.status_text)
        .field("trades", s.trades)
        .field("net_r", s.net_r)
        .field("open", s.open)
        .field("missing_bars", s.missing_bars)
        .field("caught_up_bars", s.caught_up_bars)
        .field("revised", s.revised)
        .field("last_bar", s.last_bar)
        .field("last_step_ms", s.last_step_ms)
        .end_object();
}

std::string shadow_summaries_json(const std::vector<ShadowSummary>& list) {
    JsonWriter w;
    w.begin_array();
    for (const auto& s : list) write_shadow_summary(w, s);
    w.end_array();
    return w.take();
}

}  // namespace corvane::shadow

#include "agents/earnings/status.hpp"

#include <array>

#include "agents/market/positioning.hpp"  // is_iso_day
#include "agents/records_db/shared_db.hpp"
#include "core/json/record_io.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::json_io {

template <>
struct RecordDef<earnings::EarnState> {
    using R = earnings::EarnState;
    static constexpr std::string_view name = "EarnState";
    static std::span<const FieldDef<R>> fields() {
        static const FieldDef<R> f[] = {
            CORVANE_FIELD(R, readiness),
            CORVANE_FIELD(R, readiness_ms),
            CORVANE_FIELD(R, detail),
            CORVANE_FIELD(R, last_pass_ms),
        };
        return f;
    }
    static R defaults() { return R{}; }
};

}  // namespace corvane::json_io

namespace corvane::earnings {
namespace {

constexpr std::array<std::string_view, 6> kReadiness = {"not_configured", "ok",           "invalid_key",
                                                        "not_in_plan",    "rate_limited", "unavailable"};
constexpr std::array<std::string_view, 6> kCoverage = {"current",     "partial",     "stale",
                                                       "unavailable", "unsupported", "not_configured"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& words, std::string_view w) {
    for (auto x : words)
        if (x == w) return true;
    return false;
}

std::optional<std::string> stored_day(const sql::Stmt& st, int col) {
    auto v = st.text_or_null(col);
    if (!v || v->size() != 10 || !market::is_iso_day(*v)) return std::nullopt;
    return v;
}

}  // namespace

bool is_earn_readiness(std::string_view word) { return one_of(kReadiness, word); }
bool is_coverage_state(std::string_view word) { return one_of(kCoverage, word); }

Result<EarnState> read_earn_state(std::string_view text) {
    CORVANE_TRY(state, json_io::read_text<EarnState>(text));
    if (state->readiness && !is_earn_readiness(*state->readiness))
        return fail(fmt::format("unknown EarnReadiness value: {}", *state->readiness));
    return std::move(*state);
}

EarnState load_earn_status(records::SharedDb& shared) {
    std::optional<std::string> text;
    {
        auto g = shared.lock();
        auto v = g.db().query_text("SELECT v FROM app_kv WHERE k = ?1", "earn.status");
        if (!v || !*v) return {};
        text = std::move(**v);
    }
    auto state = read_earn_state(*text);
    return state ? std::move(*state) : EarnState{};
}

Result<std::optional<CoverageRow>> load_earn_coverage(sql::Db& db, std::int64_t instrument_id) {
    CORVANE_TRY(st, db.prepare("SELECT instrument_id, source, window_from, window_to, state, last_attempt_ms, "
                               "last_verified_ms, detail FROM earn_coverage WHERE instrument_id = ?1 AND source = ?2"));
    st->bind(1, instrument_id).bind(2, "finnhub");
    CORVANE_TRY(row, st->step());
    if (!*row) return std::optional<CoverageRow>{};
    CoverageRow c;
    c.instrument_id = st->int64(0);
    c.source = st->text(1);
    if (c.source != "finnhub" && c.source != "manual") return fail(fmt::format("unknown Source value: {}", c.source));
    c.window_from = stored_day(*st, 2);
    c.window_to = stored_day(*st, 3);
    c.state = st->text(4);
    if (!is_coverage_state(c.state)) return fail(fmt::format("unknown CoverageState value: {}", c.state));
    c.last_attempt_ms = st->int64(5);
    c.last_verified_ms = st->int64_or_null(6);
    c.detail = st->text(7);
    return std::optional<CoverageRow>{std::move(c)};
}

}  // namespace corvane::earnings

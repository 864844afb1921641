#include "agents/trading_day/radar_candidate.hpp"

#include <limits>

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "agents/trading_day/plan_check.hpp"

namespace corvane::trading_day {

const char* const kRadarCandidateColumns =
    "c.id, c.event_key, c.setup_id, c.revision_id, r.revision, r.name, c.fingerprint, c.scan_id, c.trigger, "
    "c.account_id, c.login, c.server, c.platform, c.source, c.symbol, c.requested_symbol, c.timeframe, c.bar_secs, "
    "c.bar_time, c.observed_ms, c.initial, c.after_gap, c.notify, c.evidence, c.playbook, c.state, c.state_ms, "
    "c.dismiss_reason, c.note, c.note_ms, c.last_reassessed_ms, c.still_matching, c.reassess_note, c.review_rev, "
    "c.instrument_id, c.session_date, c.evidence_removed_ms";
const char* const kRadarCandidateFrom = "radar_candidates c LEFT JOIN radar_revisions r ON r.id = c.revision_id";

namespace {

std::optional<Json> json_or_absent(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto v = parse_json_strict(*text);
    if (!v || v->is_null()) return std::nullopt;
    return std::move(*v);
}

}  // namespace

Result<RadarCandidate> read_radar_candidate_row(const sql::Stmt& st) {
    using namespace records;
    RadarCandidate c;
    int col = 0;
    auto i64 = [&](std::int64_t& into) -> Status {
        CORVANE_TRY(v, row_get_i64(st, col++));
        into = *v;
        return {};
    };
    auto str = [&](std::string& into) -> Status {
        CORVANE_TRY(v, row_get_string(st, col++));
        into = std::move(*v);
        return {};
    };
    auto opt_i64 = [&](std::optional<std::int64_t>& into) -> Status {
        CORVANE_TRY(v, row_get_opt_i64(st, col++));
        into = *v;
        return {};
    };
    auto opt_str = [&](std::optional<std::string>& into) -> Status {
        CORVANE_TRY(v, row_get_opt_string(st, col++));
        into = std::move(*v);
        return {};
    };
    auto flag = [&](bool& into) -> Status {
        std::int64_t v = 0;
        CORVANE_TRY(ok, i64(v));
        into = v != 0;
        return {};
    };
    CORVANE_TRY(a1, i64(c.id));
    CORVANE_TRY(a2, str(c.event_key));
    CORVANE_TRY(a3, i64(c.setup_id));
    CORVANE_TRY(a4, i64(c.revision_id));
    {
        std::optional<std::int64_t> revision;
        CORVANE_TRY(ok, opt_i64(revision));
        if (revision && (*revision < std::numeric_limits<std::int32_t>::min() ||
                         *revision > std::numeric_limits<std::int32_t>::max()))
            return fail(fmt::format("Integer {} out of range at index {}", *revision, col - 1));
        c.revision = static_cast<std::int32_t>(revision.value_or(0));
        std::optional<std::string> name;
        CORVANE_TRY(ok2, opt_str(name));
        c.setup_name = name.value_or("");
    }
    CORVANE_TRY(a5, str(c.fingerprint));
    CORVANE_TRY(a6, opt_i64(c.scan_id));
    CORVANE_TRY(a7, str(c.trigger));
    CORVANE_TRY(a8, opt_i64(c.account_id));
    CORVANE_TRY(a9, str(c.login));
    CORVANE_TRY(a10, str(c.server));
    CORVANE_TRY(a11, str(c.platform));
    CORVANE_TRY(a12, str(c.source));
    CORVANE_TRY(a13, str(c.symbol));
    CORVANE_TRY(a14, str(c.requested_symbol));
    CORVANE_TRY(a15, str(c.timeframe));
    CORVANE_TRY(a16, i64(c.bar_secs));
    CORVANE_TRY(a17, str(c.bar_time));
    CORVANE_TRY(a18, i64(c.observed_ms));
    CORVANE_TRY(a19, flag(c.initial));
    CORVANE_TRY(a20, flag(c.after_gap));
    CORVANE_TRY(a21, flag(c.notify));
    {
        std::optional<std::string> evidence, playbook;
        CORVANE_TRY(e, opt_str(evidence));
        CORVANE_TRY(p, opt_str(playbook));
        c.evidence = json_or_absent(evidence);
        c.playbook = json_or_absent(playbook);
    }
    CORVANE_TRY(a22, str(c.state));
    CORVANE_TRY(a23, i64(c.state_ms));
    CORVANE_TRY(a24, opt_str(c.dismiss_reason));
    CORVANE_TRY(a25, opt_str(c.note));
    CORVANE_TRY(a26, opt_i64(c.note_ms));
    CORVANE_TRY(a27, opt_i64(c.last_reassessed_ms));
    {
        std::optional<std::int64_t> still;
        CORVANE_TRY(ok, opt_i64(still));
        c.still_matching = !still ? "unknown" : (*still != 0 ? "yes" : "no");
    }
    CORVANE_TRY(a28, opt_str(c.reassess_note));
    CORVANE_TRY(a29, i64(c.review_rev));
    CORVANE_TRY(a30, opt_i64(c.instrument_id));
    CORVANE_TRY(a31, opt_str(c.session_date));
    CORVANE_TRY(a32, opt_i64(c.evidence_removed_ms));
    c.ref = candidate_ref(c.event_key, c.fingerprint);
    if (c.research())
        c.capabilities = {"thesis_link"};
    else
        c.capabilities = {"plan_add", "trade_link"};
    return c;
}

Result<std::optional<RadarCandidate>> get_radar_candidate(sql::Db& db, std::int64_t candidate_id) {
    CORVANE_TRY(st, db.prepare(fmt::format("SELECT {} FROM {} WHERE c.id = ?1", kRadarCandidateColumns,
                                           kRadarCandidateFrom)));
    st->bind(1, candidate_id);
    CORVANE_TRY(row, st->step());
    if (!*row) return std::optional<RadarCandidate>{};
    CORVANE_TRY(c, read_radar_candidate_row(*st));
    return std::optional<RadarCandidate>{std::move(*c)};
}

}  // namespace corvane::trading_day

#pragma once
// One Setup Radar candidate (a match of a radar setup on one market and bar) as every candidate
// query reads it: the fixed 37-column row over radar_candidates joined to its setup revision, and
// the single-candidate read. The day plan relies on its existence, its reference and its source.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::trading_day {

// The select list and source every candidate query uses; the row reader expects exactly these.
extern const char* const kRadarCandidateColumns;
extern const char* const kRadarCandidateFrom;

struct RadarCandidate {
    std::int64_t id = 0;
    std::string event_key;
    std::int64_t setup_id = 0;
    std::int64_t revision_id = 0;
    std::int32_t revision = 0;  // 0 when the revision row is gone
    std::string setup_name;     // empty when the revision row is gone
    std::string fingerprint;
    std::optional<std::int64_t> scan_id;
    std::string trigger;
    std::optional<std::int64_t> account_id;
    std::string login;
    std::string server;
    std::string platform;
    std::string source;  // "broker" or "research"
    std::string symbol;
    std::string requested_symbol;
    std::string timeframe;
    std::int64_t bar_secs = 0;
    std::string bar_time;
    std::int64_t observed_ms = 0;
    bool initial = false;
    bool after_gap = false;
    bool notify = false;
    // The stored evidence and playbook snapshot as JSON values; absent when the text is not JSON or
    // is null.
    std::optional<Json> evidence;
    std::optional<Json> playbook;
    std::string state;
    std::int64_t state_ms = 0;
    std::optional<std::string> dismiss_reason;
    std::optional<std::string> note;
    std::optional<std::int64_t> note_ms;
    std::optional<std::int64_t> last_reassessed_ms;
    std::string still_matching;  // "yes", "no" or "unknown"
    std::optional<std::string> reassess_note;
    std::int64_t review_rev = 0;
    std::optional<std::int64_t> instrument_id;
    std::optional<std::string> session_date;
    std::optional<std::int64_t> evidence_removed_ms;
    std::string ref;  // candidate_ref(event_key, fingerprint)
    std::vector<std::string> capabilities;

    bool research() const { return source == "research"; }
};

// The current row of a statement selecting kRadarCandidateColumns; a column of the wrong storage
// class is that column's error.
Result<RadarCandidate> read_radar_candidate_row(const sql::Stmt& st);

// One candidate by id on a connection the caller holds; none when there is no such row.
Result<std::optional<RadarCandidate>> get_radar_candidate(sql::Db& db, std::int64_t candidate_id);

}  // namespace corvane::trading_day

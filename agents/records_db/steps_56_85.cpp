// Upgrade steps 56..85 of history.db, one SQL batch per step.
#include "agents/records_db/schema_steps.hpp"

namespace corvane::records {

namespace {

constexpr std::string_view kStep56 = R"sql(
CREATE TABLE radar_setups (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    archived INTEGER NOT NULL DEFAULT 0,
    current_revision_id INTEGER,
    monitor_enabled INTEGER NOT NULL DEFAULT 0,
    notify INTEGER NOT NULL DEFAULT 1,
    notify_phone INTEGER NOT NULL DEFAULT 0,
    notify_chat INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE radar_revisions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    setup_id INTEGER NOT NULL REFERENCES radar_setups(id),
    revision INTEGER NOT NULL,
    schema_v INTEGER NOT NULL DEFAULT 1,
    created_ms INTEGER NOT NULL,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    timeframe TEXT NOT NULL,
    conditions TEXT NOT NULL,
    scope TEXT NOT NULL,
    playbook_version_id INTEGER REFERENCES playbook_versions(id),
    playbook TEXT,
    fingerprint TEXT NOT NULL,
    UNIQUE (setup_id, revision)
);
CREATE INDEX radar_revisions_playbook ON radar_revisions (playbook_version_id);
CREATE TRIGGER radar_revisions_immutable BEFORE UPDATE ON radar_revisions
BEGIN
    SELECT RAISE(ABORT, 'radar setup revisions are immutable');
END;
CREATE TRIGGER radar_revisions_kept BEFORE DELETE ON radar_revisions
BEGIN
    SELECT RAISE(ABORT, 'radar setup revisions are kept');
END;
CREATE TABLE radar_scans (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    setup_id INTEGER NOT NULL REFERENCES radar_setups(id),
    revision_id INTEGER NOT NULL REFERENCES radar_revisions(id),
    trigger TEXT NOT NULL,
    started_ms INTEGER NOT NULL,
    finished_ms INTEGER NOT NULL,
    source TEXT NOT NULL DEFAULT 'broker' CHECK (source IN ('broker', 'research')),
    account_id INTEGER NOT NULL,
    login TEXT NOT NULL DEFAULT '',
    server TEXT NOT NULL DEFAULT '',
    platform TEXT NOT NULL DEFAULT '',
    symbols TEXT NOT NULL DEFAULT '[]',
    status TEXT NOT NULL,
    summary TEXT NOT NULL DEFAULT '{}',
    error TEXT
);
CREATE INDEX radar_scans_setup ON radar_scans (setup_id, started_ms);
CREATE TABLE radar_symbol_state (
    setup_id INTEGER NOT NULL,
    revision_id INTEGER NOT NULL,
    account_id INTEGER NOT NULL,
    source TEXT NOT NULL DEFAULT 'broker',
    requested_symbol TEXT NOT NULL,
    symbol TEXT NOT NULL DEFAULT '',
    timeframe TEXT NOT NULL,
    last_bar_secs INTEGER,
    last_outcome TEXT NOT NULL,
    last_reason TEXT NOT NULL DEFAULT '',
    last_eval TEXT,
    scan_id INTEGER,
    updated_ms INTEGER NOT NULL,
    PRIMARY KEY (setup_id, revision_id, account_id, requested_symbol)
) WITHOUT ROWID;
)sql";

constexpr std::string_view kStep57 = R"sql(
ALTER TABLE radar_symbol_state ADD COLUMN baseline_done INTEGER NOT NULL DEFAULT 0;
ALTER TABLE radar_symbol_state ADD COLUMN armed INTEGER NOT NULL DEFAULT 0;
ALTER TABLE radar_symbol_state ADD COLUMN retry_after_ms INTEGER;
ALTER TABLE radar_symbol_state ADD COLUMN fail_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE radar_symbol_state ADD COLUMN last_ok_ms INTEGER;
ALTER TABLE radar_symbol_state ADD COLUMN last_attempt_ms INTEGER;
CREATE TABLE radar_candidates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    event_key TEXT NOT NULL UNIQUE,
    setup_id INTEGER NOT NULL REFERENCES radar_setups(id),
    revision_id INTEGER NOT NULL REFERENCES radar_revisions(id),
    fingerprint TEXT NOT NULL,
    scan_id INTEGER,
    trigger TEXT NOT NULL,
    account_id INTEGER NOT NULL,
    login TEXT NOT NULL DEFAULT '',
    server TEXT NOT NULL DEFAULT '',
    platform TEXT NOT NULL DEFAULT '',
    source TEXT NOT NULL DEFAULT 'broker' CHECK (source IN ('broker', 'research')),
    symbol TEXT NOT NULL,
    requested_symbol TEXT NOT NULL,
    timeframe TEXT NOT NULL,
    bar_secs INTEGER NOT NULL,
    bar_time TEXT NOT NULL,
    observed_ms INTEGER NOT NULL,
    initial INTEGER NOT NULL DEFAULT 0,
    after_gap INTEGER NOT NULL DEFAULT 0,
    notify INTEGER NOT NULL DEFAULT 0,
    evidence TEXT NOT NULL,
    playbook TEXT,
    state TEXT NOT NULL DEFAULT 'new',
    state_ms INTEGER NOT NULL,
    dismiss_reason TEXT,
    note TEXT,
    note_ms INTEGER,
    last_reassessed_ms INTEGER,
    still_matching INTEGER,
    reassess_note TEXT
);
CREATE INDEX radar_candidates_setup ON radar_candidates (setup_id, observed_ms);
CREATE INDEX radar_candidates_symbol ON radar_candidates (revision_id, account_id, requested_symbol, bar_secs);
CREATE INDEX radar_candidates_scan ON radar_candidates (scan_id);
CREATE TRIGGER radar_candidates_evidence_immutable BEFORE UPDATE OF event_key, setup_id, revision_id, fingerprint, scan_id, trigger, account_id, login, server, platform, source, symbol, requested_symbol, timeframe, bar_secs, bar_time, observed_ms, initial, after_gap, notify, evidence, playbook ON radar_candidates
BEGIN
    SELECT RAISE(ABORT, 'radar candidate evidence is immutable');
END;
CREATE TABLE radar_candidate_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    candidate_id INTEGER NOT NULL REFERENCES radar_candidates(id),
    at_ms INTEGER NOT NULL,
    kind TEXT NOT NULL,
    detail TEXT NOT NULL DEFAULT '{}'
);
CREATE INDEX radar_candidate_events_candidate ON radar_candidate_events (candidate_id, at_ms);
CREATE INDEX radar_candidate_events_kind ON radar_candidate_events (kind, at_ms);
)sql";

constexpr std::string_view kStep58 = R"sql(
CREATE TABLE radar_candidate_plans (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    candidate_id INTEGER NOT NULL REFERENCES radar_candidates(id),
    account_id INTEGER NOT NULL,
    day TEXT NOT NULL,
    plan_version INTEGER NOT NULL,
    request_key TEXT NOT NULL UNIQUE,
    at_ms INTEGER NOT NULL
);
CREATE INDEX radar_candidate_plans_candidate ON radar_candidate_plans (candidate_id);
CREATE INDEX radar_candidate_plans_day ON radar_candidate_plans (account_id, day);
CREATE TABLE radar_candidate_trades (
    candidate_id INTEGER NOT NULL REFERENCES radar_candidates(id),
    trade_id INTEGER NOT NULL,
    account_id INTEGER NOT NULL,
    linked_ms INTEGER NOT NULL,
    PRIMARY KEY (candidate_id, trade_id)
) WITHOUT ROWID;
)sql";

constexpr std::string_view kStep59 = R"sql(
ALTER TABLE radar_candidates ADD COLUMN review_rev INTEGER NOT NULL DEFAULT 0;
CREATE TABLE phone_ops (
    pairing TEXT NOT NULL,
    op_id TEXT NOT NULL,
    kind TEXT NOT NULL,
    payload_hash TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('done', 'refused', 'abandoned')),
    code TEXT,
    message TEXT NOT NULL DEFAULT '',
    result TEXT NOT NULL DEFAULT '{}',
    created_ms INTEGER NOT NULL,
    PRIMARY KEY (pairing, op_id)
) WITHOUT ROWID;
CREATE INDEX phone_ops_created ON phone_ops (created_ms);
)sql";

constexpr std::string_view kStep60 = R"sql(
ALTER TABLE research_series ADD COLUMN revision INTEGER NOT NULL DEFAULT 1;
)sql";

constexpr std::string_view kStep61 = R"sql(
CREATE TEMP TABLE radar_v61_seq AS
    SELECT name, seq FROM sqlite_sequence WHERE name IN ('radar_scans', 'radar_candidates');
ALTER TABLE radar_setups ADD COLUMN source TEXT NOT NULL DEFAULT 'broker' CHECK (source IN ('broker', 'research'));
CREATE TRIGGER radar_setups_source_fixed BEFORE UPDATE OF source ON radar_setups
BEGIN
    SELECT RAISE(ABORT, 'a radar setup''s source is fixed when it is created');
END;
CREATE TABLE radar_scans_v61 (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    setup_id INTEGER NOT NULL REFERENCES radar_setups(id),
    revision_id INTEGER NOT NULL REFERENCES radar_revisions(id),
    trigger TEXT NOT NULL,
    started_ms INTEGER NOT NULL,
    finished_ms INTEGER NOT NULL,
    source TEXT NOT NULL DEFAULT 'broker' CHECK (source IN ('broker', 'research')),
    account_id INTEGER,
    login TEXT NOT NULL DEFAULT '',
    server TEXT NOT NULL DEFAULT '',
    platform TEXT NOT NULL DEFAULT '',
    symbols TEXT NOT NULL DEFAULT '[]',
    status TEXT NOT NULL,
    summary TEXT NOT NULL DEFAULT '{}',
    error TEXT,
    CHECK ((source = 'broker' AND account_id IS NOT NULL) OR (source = 'research' AND account_id IS NULL))
);
INSERT INTO radar_scans_v61 (id, setup_id, revision_id, trigger, started_ms, finished_ms, source, account_id, login, server, platform, symbols, status, summary, error)
    SELECT id, setup_id, revision_id, trigger, started_ms, finished_ms, source, account_id, login, server, platform, symbols, status, summary, error FROM radar_scans;
DROP TABLE radar_scans;
ALTER TABLE radar_scans_v61 RENAME TO radar_scans;
CREATE INDEX radar_scans_setup ON radar_scans (setup_id, started_ms);
CREATE TABLE radar_candidates_v61 (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    event_key TEXT NOT NULL UNIQUE,
    setup_id INTEGER NOT NULL REFERENCES radar_setups(id),
    revision_id INTEGER NOT NULL REFERENCES radar_revisions(id),
    fingerprint TEXT NOT NULL,
    scan_id INTEGER,
    trigger TEXT NOT NULL,
    account_id INTEGER,
    login TEXT NOT NULL DEFAULT '',
    server TEXT NOT NULL DEFAULT '',
    platform TEXT NOT NULL DEFAULT '',
    source TEXT NOT NULL DEFAULT 'broker' CHECK (source IN ('broker', 'research')),
    instrument_id INTEGER REFERENCES research_instruments(id),
    session_date TEXT,
    symbol TEXT NOT NULL,
    requested_symbol TEXT NOT NULL,
    timeframe TEXT NOT NULL,
    bar_secs INTEGER NOT NULL,
    bar_time TEXT NOT NULL,
    observed_ms INTEGER NOT NULL,
    initial INTEGER NOT NULL DEFAULT 0,
    after_gap INTEGER NOT NULL DEFAULT 0,
    notify INTEGER NOT NULL DEFAULT 0,
    evidence TEXT NOT NULL,
    playbook TEXT,
    state TEXT NOT NULL DEFAULT 'new',
    state_ms INTEGER NOT NULL,
    dismiss_reason TEXT,
    note TEXT,
    note_ms INTEGER,
    last_reassessed_ms INTEGER,
    still_matching INTEGER,
    reassess_note TEXT,
    review_rev INTEGER NOT NULL DEFAULT 0,
    evidence_removed_ms INTEGER,
    CHECK (source <> 'broker' OR (account_id IS NOT NULL AND instrument_id IS NULL AND session_date IS NULL)),
    CHECK (source <> 'research' OR (instrument_id IS NOT NULL AND session_date IS NOT NULL AND account_id IS NULL)),
    CHECK (source <> 'research' OR state <> 'planned')
);
INSERT INTO radar_candidates_v61 (id, event_key, setup_id, revision_id, fingerprint, scan_id, trigger, account_id, login, server, platform, source, symbol, requested_symbol, timeframe, bar_secs, bar_time, observed_ms, initial, after_gap, notify, evidence, playbook, state, state_ms, dismiss_reason, note, note_ms, last_reassessed_ms, still_matching, reassess_note, review_rev)
    SELECT id, event_key, setup_id, revision_id, fingerprint, scan_id, trigger, account_id, login, server, platform, source, symbol, requested_symbol, timeframe, bar_secs, bar_time, observed_ms, initial, after_gap, notify, evidence, playbook, state, state_ms, dismiss_reason, note, note_ms, last_reassessed_ms, still_matching, reassess_note, review_rev FROM radar_candidates;
DROP TABLE radar_candidates;
ALTER TABLE radar_candidates_v61 RENAME TO radar_candidates;
CREATE INDEX radar_candidates_setup ON radar_candidates (setup_id, observed_ms);
CREATE INDEX radar_candidates_symbol ON radar_candidates (revision_id, account_id, requested_symbol, bar_secs);
CREATE INDEX radar_candidates_scan ON radar_candidates (scan_id);
CREATE INDEX radar_candidates_instrument ON radar_candidates (revision_id, instrument_id, bar_secs);
CREATE TRIGGER radar_candidates_evidence_immutable
BEFORE UPDATE OF event_key, setup_id, revision_id, fingerprint, scan_id, trigger, account_id, login, server, platform, source, instrument_id, session_date, symbol, requested_symbol, timeframe, bar_secs, bar_time, observed_ms, initial, after_gap, notify, evidence, playbook ON radar_candidates
    WHEN NOT (OLD.source = 'research' AND OLD.evidence IS NOT 'null' AND NEW.evidence IS 'null'
              AND NEW.event_key IS OLD.event_key AND NEW.setup_id IS OLD.setup_id AND NEW.revision_id IS OLD.revision_id AND NEW.fingerprint IS OLD.fingerprint AND NEW.scan_id IS OLD.scan_id AND NEW.trigger IS OLD.trigger AND NEW.account_id IS OLD.account_id AND NEW.login IS OLD.login AND NEW.server IS OLD.server AND NEW.platform IS OLD.platform AND NEW.source IS OLD.source AND NEW.instrument_id IS OLD.instrument_id AND NEW.session_date IS OLD.session_date AND NEW.symbol IS OLD.symbol AND NEW.requested_symbol IS OLD.requested_symbol AND NEW.timeframe IS OLD.timeframe AND NEW.bar_secs IS OLD.bar_secs AND NEW.bar_time IS OLD.bar_time AND NEW.observed_ms IS OLD.observed_ms AND NEW.initial IS OLD.initial AND NEW.after_gap IS OLD.after_gap AND NEW.notify IS OLD.notify AND NEW.playbook IS OLD.playbook)
BEGIN
    SELECT RAISE(ABORT, 'radar candidate evidence is immutable');
END;
UPDATE sqlite_sequence SET seq = MAX(seq, (SELECT s.seq FROM temp.radar_v61_seq s WHERE s.name = sqlite_sequence.name))
    WHERE name IN (SELECT name FROM temp.radar_v61_seq);
INSERT INTO sqlite_sequence (name, seq)
    SELECT s.name, s.seq FROM temp.radar_v61_seq s
    WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence q WHERE q.name = s.name);
DROP TABLE temp.radar_v61_seq;
CREATE TABLE radar_research_state (
    setup_id INTEGER NOT NULL REFERENCES radar_setups(id),
    revision_id INTEGER NOT NULL REFERENCES radar_revisions(id),
    instrument_id INTEGER NOT NULL REFERENCES research_instruments(id),
    baseline_done INTEGER NOT NULL DEFAULT 0,
    armed INTEGER NOT NULL DEFAULT 0,
    last_session_key INTEGER,
    last_session_date TEXT,
    last_outcome TEXT NOT NULL DEFAULT 'unavailable',
    last_reason TEXT NOT NULL DEFAULT '',
    last_eval TEXT,
    series_rev INTEGER,
    retry_after_ms INTEGER,
    fail_count INTEGER NOT NULL DEFAULT 0,
    last_ok_ms INTEGER,
    last_attempt_ms INTEGER,
    scan_id INTEGER,
    updated_ms INTEGER NOT NULL,
    PRIMARY KEY (setup_id, revision_id, instrument_id)
) WITHOUT ROWID;
CREATE TABLE radar_thesis_links (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    candidate_id INTEGER NOT NULL REFERENCES radar_candidates(id),
    instrument_id INTEGER NOT NULL REFERENCES research_instruments(id),
    thesis_revision_id INTEGER NOT NULL REFERENCES research_thesis_revisions(id),
    linked_ms INTEGER NOT NULL,
    source TEXT NOT NULL CHECK (source IN ('desktop', 'phone')),
    unlinked_ms INTEGER,
    UNIQUE (candidate_id, thesis_revision_id)
);
CREATE INDEX radar_thesis_links_revision ON radar_thesis_links (thesis_revision_id);
)sql";

constexpr std::string_view kStep62 = R"sql(
CREATE TABLE earn_identity (
    instrument_id INTEGER PRIMARY KEY REFERENCES research_instruments(id),
    issuer_key TEXT NOT NULL,
    basis TEXT NOT NULL CHECK (basis IN ('cik', 'instrument')),
    status TEXT NOT NULL CHECK (status IN ('mapped', 'instrument_only', 'ambiguous', 'unsupported')),
    provider_symbol TEXT,
    note TEXT,
    checked_ms INTEGER NOT NULL,
    CHECK ((basis = 'cik' AND substr(issuer_key, 1, 4) = 'cik:' AND status = 'mapped') OR (basis = 'instrument' AND issuer_key = 'inst:' || instrument_id AND status <> 'mapped'))
);
CREATE INDEX earn_identity_issuer ON earn_identity (issuer_key);
CREATE TABLE earn_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    issuer_key TEXT NOT NULL CHECK (substr(issuer_key, 1, 4) = 'cik:' OR substr(issuer_key, 1, 5) = 'inst:'),
    source TEXT NOT NULL CHECK (source IN ('finnhub', 'manual')),
    source_event_key TEXT NOT NULL CHECK (substr(source_event_key, 1, length(source) + 1) = source || ':'),
    event_type TEXT NOT NULL CHECK (event_type IN ('earnings_release', 'earnings_call')),
    fiscal_year INTEGER,
    fiscal_quarter INTEGER CHECK (fiscal_quarter IS NULL OR fiscal_quarter BETWEEN 1 AND 4),
    fiscal_basis TEXT,
    weak_key INTEGER NOT NULL DEFAULT 0 CHECK (weak_key IN (0, 1)),
    first_observed_ms INTEGER NOT NULL,
    last_returned_ms INTEGER,
    not_returned_since_ms INTEGER,
    baseline_ms INTEGER,
    removed_ms INTEGER,
    CHECK ((fiscal_year IS NULL) = (fiscal_quarter IS NULL)),
    CHECK (removed_ms IS NULL OR source = 'manual'),
    CHECK (not_returned_since_ms IS NULL OR source <> 'manual'),
    UNIQUE (source, source_event_key)
);
CREATE INDEX earn_events_issuer ON earn_events (issuer_key);
CREATE TRIGGER earn_events_identity_fixed BEFORE UPDATE ON earn_events
    WHEN NEW.issuer_key IS NOT OLD.issuer_key OR NEW.source IS NOT OLD.source OR NEW.source_event_key IS NOT OLD.source_event_key OR NEW.event_type IS NOT OLD.event_type OR NEW.fiscal_year IS NOT OLD.fiscal_year OR NEW.fiscal_quarter IS NOT OLD.fiscal_quarter OR NEW.fiscal_basis IS NOT OLD.fiscal_basis OR NEW.weak_key IS NOT OLD.weak_key OR NEW.first_observed_ms IS NOT OLD.first_observed_ms
BEGIN
    SELECT RAISE(ABORT, 'an earnings event''s identity is fixed when it is created');
END;
CREATE TRIGGER earn_events_removed_kept BEFORE UPDATE OF removed_ms ON earn_events
    WHEN OLD.removed_ms IS NOT NULL AND NEW.removed_ms IS NOT OLD.removed_ms
BEGIN
    SELECT RAISE(ABORT, 'a removed earnings entry stays removed (its history is kept)');
END;
CREATE TRIGGER earn_events_manual_kept BEFORE DELETE ON earn_events
    WHEN OLD.source = 'manual'
BEGIN
    SELECT RAISE(ABORT, 'a person''s own earnings entries are never deleted (removing one sets removed_ms)');
END;
CREATE TABLE earn_event_instruments (
    event_id INTEGER NOT NULL REFERENCES earn_events(id),
    instrument_id INTEGER NOT NULL REFERENCES research_instruments(id),
    added_ms INTEGER NOT NULL,
    PRIMARY KEY (event_id, instrument_id)
) WITHOUT ROWID;
CREATE INDEX earn_event_instruments_instrument ON earn_event_instruments (instrument_id);
CREATE TABLE earn_event_revisions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    event_id INTEGER NOT NULL REFERENCES earn_events(id),
    rev INTEGER NOT NULL CHECK (rev >= 1),
    observed_ms INTEGER NOT NULL,
    fetched_ms INTEGER,
    published_ms INTEGER,
    scheduled_date TEXT NOT NULL CHECK (scheduled_date GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'),
    source_tz TEXT,
    tz_assumed INTEGER NOT NULL DEFAULT 0 CHECK (tz_assumed IN (0, 1)),
    exact_utc_ms INTEGER,
    time_precision TEXT NOT NULL CHECK (time_precision IN ('exact', 'before_open', 'after_close', 'during_session', 'date_only', 'unknown')),
    certainty TEXT NOT NULL CHECK (certainty IN ('confirmed', 'estimated', 'user_confirmed', 'unverified')),
    provider_confirmation TEXT,
    status TEXT NOT NULL CHECK (status IN ('scheduled', 'cancelled')),
    actual_present INTEGER NOT NULL DEFAULT 0 CHECK (actual_present IN (0, 1)),
    source_url TEXT,
    source_note TEXT,
    author TEXT NOT NULL CHECK (author IN ('provider', 'user')),
    user_note TEXT,
    changes TEXT NOT NULL DEFAULT '[]',
    payload_removed_ms INTEGER,
    CHECK (exact_utc_ms IS NULL OR time_precision = 'exact'),
    CHECK (time_precision <> 'exact' OR exact_utc_ms IS NOT NULL OR payload_removed_ms IS NOT NULL),
    CHECK (status <> 'cancelled' OR author = 'user'),
    CHECK (certainty <> 'user_confirmed' OR author = 'user'),
    CHECK (payload_removed_ms IS NULL OR author = 'provider'),
    UNIQUE (event_id, rev)
);
CREATE INDEX earn_event_revisions_event ON earn_event_revisions (event_id, rev);
CREATE TRIGGER earn_event_revisions_append BEFORE INSERT ON earn_event_revisions
BEGIN
    SELECT RAISE(ABORT, 'an earnings revision''s author must match its event''s source')
        WHERE NOT ((NEW.author = 'user' AND (SELECT source FROM earn_events WHERE id = NEW.event_id) = 'manual')
                OR (NEW.author = 'provider' AND (SELECT source FROM earn_events WHERE id = NEW.event_id) = 'finnhub'));
    SELECT RAISE(ABORT, 'earnings revisions are numbered one after another per event')
        WHERE NEW.rev IS NOT COALESCE((SELECT MAX(rev) FROM earn_event_revisions WHERE event_id = NEW.event_id), 0) + 1;
    SELECT RAISE(ABORT, 'an earnings revision is never backdated')
        WHERE NEW.observed_ms < (SELECT MAX(observed_ms) FROM earn_event_revisions WHERE event_id = NEW.event_id);
    SELECT RAISE(ABORT, 'a new earnings revision carries its data') WHERE NEW.payload_removed_ms IS NOT NULL;
END;
CREATE TRIGGER earn_event_revisions_kept BEFORE UPDATE ON earn_event_revisions
    WHEN NOT (OLD.author = 'provider' AND OLD.payload_removed_ms IS NULL AND NEW.payload_removed_ms IS NOT NULL
         AND NEW.id IS OLD.id AND NEW.event_id IS OLD.event_id AND NEW.rev IS OLD.rev AND NEW.observed_ms IS OLD.observed_ms AND NEW.scheduled_date IS OLD.scheduled_date AND NEW.tz_assumed IS OLD.tz_assumed AND NEW.time_precision IS OLD.time_precision AND NEW.certainty IS OLD.certainty AND NEW.status IS OLD.status AND NEW.actual_present IS OLD.actual_present AND NEW.author IS OLD.author AND NEW.user_note IS OLD.user_note
         AND (NEW.fetched_ms IS OLD.fetched_ms OR NEW.fetched_ms IS NULL) AND (NEW.published_ms IS OLD.published_ms OR NEW.published_ms IS NULL) AND (NEW.source_tz IS OLD.source_tz OR NEW.source_tz IS NULL) AND (NEW.exact_utc_ms IS OLD.exact_utc_ms OR NEW.exact_utc_ms IS NULL) AND (NEW.provider_confirmation IS OLD.provider_confirmation OR NEW.provider_confirmation IS NULL) AND (NEW.source_url IS OLD.source_url OR NEW.source_url IS NULL) AND (NEW.source_note IS OLD.source_note OR NEW.source_note IS NULL)
         AND (NEW.changes IS OLD.changes OR NEW.changes = '[]'))
BEGIN
    SELECT RAISE(ABORT, 'earnings revisions are append-only');
END;
CREATE TRIGGER earn_event_revisions_no_delete BEFORE DELETE ON earn_event_revisions
    WHEN OLD.payload_removed_ms IS NULL
BEGIN
    SELECT RAISE(ABORT, 'earnings revisions are append-only (only provider data marked removed is deleted)');
END;
CREATE TABLE earn_event_marks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    event_id INTEGER NOT NULL REFERENCES earn_events(id),
    kind TEXT NOT NULL CHECK (kind IN ('no_longer_returned', 'returned_again')),
    at_ms INTEGER NOT NULL,
    window_from TEXT,
    window_to TEXT
);
CREATE INDEX earn_event_marks_event ON earn_event_marks (event_id, at_ms);
CREATE TRIGGER earn_event_marks_kept BEFORE UPDATE ON earn_event_marks
BEGIN
    SELECT RAISE(ABORT, 'earnings marks are append-only');
END;
CREATE TABLE earn_source_choice (
    issuer_key TEXT NOT NULL,
    fiscal_key TEXT NOT NULL,
    followed_event_id INTEGER NOT NULL REFERENCES earn_events(id),
    chosen_ms INTEGER NOT NULL,
    PRIMARY KEY (issuer_key, fiscal_key)
) WITHOUT ROWID;
CREATE TABLE earn_coverage (
    instrument_id INTEGER NOT NULL REFERENCES research_instruments(id),
    source TEXT NOT NULL CHECK (source IN ('finnhub', 'manual')),
    window_from TEXT,
    window_to TEXT,
    state TEXT NOT NULL CHECK (state IN ('current', 'partial', 'stale', 'unavailable', 'unsupported', 'not_configured')),
    last_attempt_ms INTEGER NOT NULL,
    last_verified_ms INTEGER,
    detail TEXT NOT NULL DEFAULT '' CHECK (length(detail) <= 64),
    PRIMARY KEY (instrument_id, source)
) WITHOUT ROWID;
CREATE TABLE earn_subscriptions (
    instrument_id INTEGER PRIMARY KEY REFERENCES research_instruments(id),
    reminders INTEGER NOT NULL DEFAULT 0 CHECK (reminders IN (0, 1)),
    changes INTEGER NOT NULL DEFAULT 0 CHECK (changes IN (0, 1)),
    reminder_sessions INTEGER NOT NULL DEFAULT 1 CHECK (reminder_sessions BETWEEN 1 AND 20),
    updated_ms INTEGER NOT NULL
);
CREATE TABLE earn_notices (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    dedup_key TEXT NOT NULL UNIQUE,
    event_id INTEGER NOT NULL REFERENCES earn_events(id),
    revision_id INTEGER REFERENCES earn_event_revisions(id),
    kind TEXT NOT NULL CHECK (kind IN ('reminder', 'date_changed', 'timing_changed', 'confirmed', 'cancelled', 'no_longer_returned')),
    destination TEXT NOT NULL CHECK (destination IN ('desktop', 'phone')),
    window TEXT,
    at_ms INTEGER NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('sent', 'skipped')),
    reason TEXT
);
CREATE INDEX earn_notices_event ON earn_notices (event_id);
CREATE INDEX earn_notices_at ON earn_notices (at_ms);
CREATE TABLE earn_snapshots (
    candidate_id INTEGER PRIMARY KEY REFERENCES radar_candidates(id),
    captured_ms INTEGER NOT NULL,
    horizon_sessions INTEGER NOT NULL CHECK (horizon_sessions BETWEEN 1 AND 20),
    policy_id TEXT NOT NULL,
    context TEXT NOT NULL CHECK (json_valid(context)),
    payload_removed_ms INTEGER
);
CREATE TRIGGER earn_snapshots_no_delete BEFORE DELETE ON earn_snapshots
BEGIN
    SELECT RAISE(ABORT, 'event snapshots are append-only');
END;
CREATE TRIGGER earn_snapshots_kept BEFORE UPDATE ON earn_snapshots
    WHEN NOT (OLD.payload_removed_ms IS NULL AND NEW.payload_removed_ms IS NOT NULL AND NEW.candidate_id IS OLD.candidate_id AND NEW.captured_ms IS OLD.captured_ms AND NEW.horizon_sessions IS OLD.horizon_sessions AND NEW.policy_id IS OLD.policy_id)
BEGIN
    SELECT RAISE(ABORT, 'event snapshots are append-only');
END;
)sql";

constexpr std::string_view kStep63 = R"sql(
CREATE TABLE prac_datasets (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    fingerprint TEXT NOT NULL UNIQUE,
    symbol TEXT NOT NULL,
    tf TEXT NOT NULL,
    digits INTEGER NOT NULL,
    source TEXT NOT NULL,
    provenance_note TEXT NOT NULL,
    first_t INTEGER NOT NULL,
    last_t INTEGER NOT NULL,
    bar_count INTEGER NOT NULL CHECK (bar_count BETWEEN 1 AND 1300),
    candles TEXT NOT NULL CHECK (json_valid(candles)),
    created_ms INTEGER NOT NULL
);
CREATE TRIGGER prac_datasets_kept BEFORE UPDATE ON prac_datasets
BEGIN
    SELECT RAISE(ABORT, 'a saved practice price copy never changes');
END;
CREATE TRIGGER prac_datasets_in_use BEFORE DELETE ON prac_datasets
    WHEN EXISTS (SELECT 1 FROM prac_specs WHERE dataset_id = OLD.id)
BEGIN
    SELECT RAISE(ABORT, 'a saved practice price copy is deleted only when no practice session uses it');
END;
CREATE TABLE prac_specs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_ms INTEGER NOT NULL,
    focus_kind TEXT NOT NULL CHECK (focus_kind IN ('playbook', 'lesson', 'objective')),
    focus_label TEXT NOT NULL CHECK (length(focus_label) BETWEEN 1 AND 200),
    playbook_version_id INTEGER REFERENCES playbook_versions(id),
    playbook_snapshot TEXT CHECK (playbook_snapshot IS NULL OR json_valid(playbook_snapshot)),
    selected_rule_ids TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(selected_rule_ids)),
    lesson_day_id INTEGER,
    lesson_ms INTEGER,
    lesson_text TEXT CHECK (lesson_text IS NULL OR length(lesson_text) <= 500),
    lesson_account TEXT,
    objectives TEXT NOT NULL CHECK (json_valid(objectives)),
    scoring_version INTEGER NOT NULL,
    sim TEXT NOT NULL CHECK (json_valid(sim)),
    symbol TEXT NOT NULL,
    tf TEXT NOT NULL,
    dataset_id INTEGER REFERENCES prac_datasets(id),
    dataset_fingerprint TEXT NOT NULL,
    start_i INTEGER NOT NULL CHECK (start_i >= 1),
    exercise_bars INTEGER NOT NULL CHECK (exercise_bars BETWEEN 1 AND 1000),
    warmup_bars INTEGER NOT NULL CHECK (warmup_bars BETWEEN 1 AND 300),
    first_t INTEGER NOT NULL,
    start_t INTEGER NOT NULL,
    end_t INTEGER NOT NULL,
    selection TEXT NOT NULL CHECK (selection IN ('chosen', 'random')),
    seed TEXT,
    eligible_from_t INTEGER,
    eligible_to_t INTEGER,
    eligible_count INTEGER,
    overlap_count INTEGER NOT NULL DEFAULT 0,
    time_target_min INTEGER NOT NULL CHECK (time_target_min BETWEEN 5 AND 120),
    compat_key TEXT NOT NULL,
    CHECK (focus_kind <> 'playbook' OR (playbook_version_id IS NOT NULL AND playbook_snapshot IS NOT NULL)),
    CHECK (focus_kind <> 'lesson' OR (lesson_text IS NOT NULL AND lesson_ms IS NOT NULL)),
    CHECK (selection <> 'random' OR seed IS NOT NULL),
    CHECK (start_i = warmup_bars)
);
CREATE INDEX prac_specs_dataset ON prac_specs (dataset_id);
CREATE INDEX prac_specs_playbook_version ON prac_specs (playbook_version_id);
CREATE INDEX prac_specs_market ON prac_specs (symbol, tf);
CREATE TRIGGER prac_specs_kept BEFORE UPDATE ON prac_specs
    WHEN NOT (OLD.dataset_id IS NOT NULL AND NEW.dataset_id IS NULL AND NEW.id IS OLD.id AND NEW.created_ms IS OLD.created_ms AND NEW.focus_kind IS OLD.focus_kind AND NEW.focus_label IS OLD.focus_label AND NEW.playbook_version_id IS OLD.playbook_version_id AND NEW.playbook_snapshot IS OLD.playbook_snapshot AND NEW.selected_rule_ids IS OLD.selected_rule_ids AND NEW.lesson_day_id IS OLD.lesson_day_id AND NEW.lesson_ms IS OLD.lesson_ms AND NEW.lesson_text IS OLD.lesson_text AND NEW.lesson_account IS OLD.lesson_account AND NEW.objectives IS OLD.objectives AND NEW.scoring_version IS OLD.scoring_version AND NEW.sim IS OLD.sim AND NEW.symbol IS OLD.symbol AND NEW.tf IS OLD.tf AND NEW.dataset_fingerprint IS OLD.dataset_fingerprint AND NEW.start_i IS OLD.start_i AND NEW.exercise_bars IS OLD.exercise_bars AND NEW.warmup_bars IS OLD.warmup_bars AND NEW.first_t IS OLD.first_t AND NEW.start_t IS OLD.start_t AND NEW.end_t IS OLD.end_t AND NEW.selection IS OLD.selection AND NEW.seed IS OLD.seed AND NEW.eligible_from_t IS OLD.eligible_from_t AND NEW.eligible_to_t IS OLD.eligible_to_t AND NEW.eligible_count IS OLD.eligible_count AND NEW.overlap_count IS OLD.overlap_count AND NEW.time_target_min IS OLD.time_target_min AND NEW.compat_key IS OLD.compat_key)
BEGIN
    SELECT RAISE(ABORT, 'a practice session''s specification never changes');
END;
CREATE TRIGGER prac_specs_removed AFTER DELETE ON prac_specs
BEGIN
    DELETE FROM prac_attempts WHERE spec_id = OLD.id;
END;
CREATE TABLE prac_attempts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    spec_id INTEGER NOT NULL REFERENCES prac_specs(id),
    repeat_of INTEGER REFERENCES prac_attempts(id),
    attempt_no INTEGER NOT NULL CHECK (attempt_no >= 1),
    status TEXT NOT NULL CHECK (status IN ('running', 'paused', 'interrupted', 'completed', 'abandoned')),
    cursor_i INTEGER NOT NULL,
    highest_i INTEGER NOT NULL,
    revision INTEGER NOT NULL DEFAULT 0,
    active_ms INTEGER NOT NULL DEFAULT 0 CHECK (active_ms >= 0),
    last_tick_ms INTEGER,
    created_ms INTEGER NOT NULL,
    ended_ms INTEGER,
    prior_exposure TEXT CHECK (prior_exposure IS NULL OR json_valid(prior_exposure)),
    summary TEXT CHECK (summary IS NULL OR json_valid(summary)),
    CHECK (highest_i >= cursor_i),
    UNIQUE (spec_id, attempt_no)
);
CREATE INDEX prac_attempts_status ON prac_attempts (status);
CREATE TRIGGER prac_attempts_final BEFORE UPDATE ON prac_attempts
    WHEN OLD.status IN ('completed', 'abandoned')
BEGIN
    SELECT RAISE(ABORT, 'a finished practice attempt never changes');
END;
CREATE TRIGGER prac_attempts_forward BEFORE UPDATE ON prac_attempts
    WHEN NEW.id IS NOT OLD.id OR NEW.spec_id IS NOT OLD.spec_id OR NEW.repeat_of IS NOT OLD.repeat_of OR NEW.attempt_no IS NOT OLD.attempt_no OR NEW.created_ms IS NOT OLD.created_ms OR NEW.prior_exposure IS NOT OLD.prior_exposure OR NEW.cursor_i < OLD.cursor_i OR NEW.highest_i < OLD.highest_i OR NEW.revision < OLD.revision OR NEW.active_ms < OLD.active_ms
BEGIN
    SELECT RAISE(ABORT, 'a practice attempt only moves forward');
END;
CREATE TRIGGER prac_attempts_removed AFTER DELETE ON prac_attempts
BEGIN
    DELETE FROM prac_events WHERE attempt_id = OLD.id;
    DELETE FROM prac_drafts WHERE attempt_id = OLD.id;
END;
CREATE TABLE prac_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    attempt_id INTEGER NOT NULL REFERENCES prac_attempts(id),
    seq INTEGER NOT NULL CHECK (seq >= 1),
    op_id TEXT NOT NULL CHECK (length(op_id) BETWEEN 1 AND 64),
    kind TEXT NOT NULL CHECK (kind IN ('start', 'advance', 'pause', 'resume', 'interrupted', 'enter', 'skip', 'close', 'blocked', 'violation_continued', 'draft_abandoned', 'auto_exit', 'complete', 'abandon', 'reflection')),
    cursor_i INTEGER NOT NULL,
    as_of_t INTEGER NOT NULL,
    bar_t INTEGER NOT NULL,
    revealed_fp TEXT NOT NULL,
    capture_ms INTEGER NOT NULL,
    payload TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(payload)),
    UNIQUE (attempt_id, seq),
    UNIQUE (attempt_id, op_id)
);
CREATE TRIGGER prac_events_append BEFORE INSERT ON prac_events
BEGIN
    SELECT RAISE(ABORT, 'a practice event belongs to an attempt')
        WHERE NOT EXISTS (SELECT 1 FROM prac_attempts WHERE id = NEW.attempt_id);
    SELECT RAISE(ABORT, 'practice events are numbered one after another per attempt')
        WHERE NEW.seq IS NOT COALESCE((SELECT MAX(seq) FROM prac_events WHERE attempt_id = NEW.attempt_id), 0) + 1;
    SELECT RAISE(ABORT, 'a finished practice attempt only takes reflections')
        WHERE NEW.kind <> 'reflection'
          AND (SELECT status FROM prac_attempts WHERE id = NEW.attempt_id) IN ('completed', 'abandoned');
END;
CREATE TRIGGER prac_events_kept BEFORE UPDATE ON prac_events
BEGIN
    SELECT RAISE(ABORT, 'practice events are append-only');
END;
CREATE TRIGGER prac_events_no_delete BEFORE DELETE ON prac_events
    WHEN EXISTS (SELECT 1 FROM prac_attempts WHERE id = OLD.attempt_id)
BEGIN
    SELECT RAISE(ABORT, 'practice events are deleted only with their attempt');
END;
CREATE TABLE prac_drafts (
    attempt_id INTEGER PRIMARY KEY REFERENCES prac_attempts(id),
    cursor_i INTEGER NOT NULL,
    payload TEXT NOT NULL CHECK (json_valid(payload) AND length(payload) <= 20000),
    updated_ms INTEGER NOT NULL
);
)sql";

constexpr std::string_view kStep64 = R"sql(
ALTER TABLE closed_trades ADD COLUMN pos_state TEXT CHECK (pos_state IN ('open', 'closed'));
ALTER TABLE closed_trades ADD COLUMN identity_src TEXT CHECK (identity_src IN ('hist2', 'import', 'legacy_sync', 'repair'));
UPDATE closed_trades
    SET identity_src = CASE WHEN source = 'import' THEN 'import' ELSE 'legacy_sync' END
    WHERE ext_kind IN ('mt4_ticket', 'mt5_close');
CREATE TABLE trade_identity_conflicts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('mt5_partial_dup', 'mt5_final_missing', 'key_mismatch', 'import_deal_on_conflict')),
    trade_ids TEXT NOT NULL CHECK (json_valid(trade_ids)),
    evidence TEXT NOT NULL CHECK (json_valid(evidence)),
    preview TEXT NOT NULL CHECK (json_valid(preview)),
    status TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'resolved', 'dismissed')),
    created_ms INTEGER NOT NULL,
    resolved_ms INTEGER,
    resolution TEXT CHECK (resolution IS NULL OR json_valid(resolution)),
    UNIQUE (account_id, kind, trade_ids)
);
CREATE INDEX idx_trade_identity_conflicts_open ON trade_identity_conflicts (status, account_id);
)sql";

constexpr std::string_view kStep65 = R"sql(
CREATE TABLE strat_refs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind TEXT NOT NULL CHECK (kind IN ('rule', 'playbook', 'plan', 'system')),
    source_id TEXT NOT NULL CHECK (length(source_id) BETWEEN 1 AND 100),
    version_id TEXT NOT NULL CHECK (length(version_id) BETWEEN 1 AND 100),
    version_label TEXT NOT NULL,
    name_at_ref TEXT NOT NULL,
    snapshot TEXT NOT NULL CHECK (json_valid(snapshot)),
    snapshot_hash TEXT NOT NULL CHECK (length(snapshot_hash) = 64),
    behaviour_fp TEXT,
    runtime_note TEXT,
    created_ms INTEGER NOT NULL,
    UNIQUE (kind, source_id, version_id, snapshot_hash)
);
CREATE TRIGGER strat_refs_kept BEFORE UPDATE ON strat_refs
BEGIN
    SELECT RAISE(ABORT, 'a strategy reference never changes');
END;
CREATE TRIGGER strat_refs_no_delete BEFORE DELETE ON strat_refs
BEGIN
    SELECT RAISE(ABORT, 'a strategy reference is never deleted');
END;
CREATE TABLE strat_plans (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    origin TEXT NOT NULL CHECK (origin IN ('manual', 'ai')),
    proposal_id INTEGER,
    model TEXT,
    prompt_version TEXT,
    symbol TEXT NOT NULL CHECK (length(symbol) BETWEEN 1 AND 40),
    side TEXT NOT NULL CHECK (side IN ('BUY', 'SELL')),
    rationale TEXT NOT NULL CHECK (length(rationale) <= 4000),
    invalidation TEXT NOT NULL DEFAULT '' CHECK (length(invalidation) <= 1000),
    params TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(params)),
    created_ms INTEGER NOT NULL,
    prev_id INTEGER REFERENCES strat_plans(id),
    CHECK (origin = 'manual' OR proposal_id IS NOT NULL)
);
CREATE INDEX strat_plans_proposal ON strat_plans (proposal_id);
CREATE TRIGGER strat_plans_kept BEFORE UPDATE ON strat_plans
BEGIN
    SELECT RAISE(ABORT, 'a trade plan never changes; an edit is a new plan');
END;
CREATE TRIGGER strat_plans_no_delete BEFORE DELETE ON strat_plans
BEGIN
    SELECT RAISE(ABORT, 'a trade plan is never deleted');
END;
CREATE TABLE strat_intents (
    id TEXT PRIMARY KEY CHECK (length(id) = 36),
    created_ms INTEGER NOT NULL,
    account_id INTEGER,
    channel TEXT NOT NULL CHECK (channel IN ('manual', 'rule', 'ai', 'system')),
    proposal_id INTEGER,
    command_id TEXT,
    symbol TEXT NOT NULL CHECK (length(symbol) BETWEEN 1 AND 40),
    side TEXT NOT NULL CHECK (side IN ('BUY', 'SELL')),
    requested TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(requested)),
    ref_id INTEGER REFERENCES strat_refs(id),
    plan_id INTEGER REFERENCES strat_plans(id),
    none_planned INTEGER NOT NULL DEFAULT 0 CHECK (none_planned IN (0, 1)),
    state TEXT NOT NULL CHECK (state IN ('prepared', 'submitted', 'filled', 'refused', 'unknown', 'abandoned')),
    ticket INTEGER,
    state_ms INTEGER NOT NULL,
    detail TEXT NOT NULL DEFAULT '',
    CHECK (none_planned = 0 OR (ref_id IS NULL AND plan_id IS NULL))
);
CREATE UNIQUE INDEX strat_intents_command ON strat_intents (command_id) WHERE command_id IS NOT NULL;
CREATE INDEX strat_intents_state ON strat_intents (state);
CREATE INDEX strat_intents_proposal ON strat_intents (proposal_id);
CREATE TRIGGER strat_intents_frozen BEFORE UPDATE ON strat_intents
    WHEN NEW.id IS NOT OLD.id OR NEW.created_ms IS NOT OLD.created_ms OR NEW.account_id IS NOT OLD.account_id OR NEW.channel IS NOT OLD.channel OR NEW.proposal_id IS NOT OLD.proposal_id OR NEW.symbol IS NOT OLD.symbol OR NEW.side IS NOT OLD.side OR NEW.requested IS NOT OLD.requested OR NEW.ref_id IS NOT OLD.ref_id OR NEW.plan_id IS NOT OLD.plan_id OR NEW.none_planned IS NOT OLD.none_planned OR (OLD.command_id IS NOT NULL AND NEW.command_id IS NOT OLD.command_id) OR (OLD.ticket IS NOT NULL AND NEW.ticket IS NOT OLD.ticket)
BEGIN
    SELECT RAISE(ABORT, 'an entry intent keeps what it was for; only its outcome changes');
END;
CREATE TRIGGER strat_intents_states BEFORE UPDATE OF state ON strat_intents
    WHEN NEW.state IS NOT OLD.state AND NOT (
        (OLD.state = 'prepared' AND NEW.state IN ('submitted', 'filled', 'refused', 'unknown'))
     OR (OLD.state = 'submitted' AND NEW.state IN ('filled', 'refused', 'unknown'))
     OR (OLD.state = 'unknown' AND NEW.state IN ('filled', 'abandoned')))
BEGIN
    SELECT RAISE(ABORT, 'an entry intent moves forward only');
END;
CREATE TRIGGER strat_intents_kept BEFORE DELETE ON strat_intents
BEGIN
    SELECT RAISE(ABORT, 'an entry intent is never deleted');
END;
CREATE TABLE strat_entries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL,
    ns TEXT NOT NULL CHECK (ns IN ('mt4_ticket', 'mt5_position')),
    open_ticket INTEGER NOT NULL CHECK (open_ticket > 0),
    opened_ms INTEGER NOT NULL,
    intent_id TEXT REFERENCES strat_intents(id),
    proposal_id INTEGER,
    channel TEXT NOT NULL CHECK (channel IN ('manual', 'rule', 'ai', 'system', 'external')),
    captured_ref_id INTEGER REFERENCES strat_refs(id),
    captured_plan_id INTEGER REFERENCES strat_plans(id),
    captured_state TEXT NOT NULL CHECK (captured_state IN ('captured', 'recovered', 'not_recorded', 'none_planned')),
    evidence TEXT CHECK (evidence IS NULL OR json_valid(evidence)),
    mgmt_snapshot TEXT CHECK (mgmt_snapshot IS NULL OR json_valid(mgmt_snapshot)),
    created_ms INTEGER NOT NULL,
    UNIQUE (account_id, ns, open_ticket)
);
CREATE UNIQUE INDEX strat_entries_intent ON strat_entries (intent_id) WHERE intent_id IS NOT NULL;
CREATE TRIGGER strat_entries_kept BEFORE UPDATE ON strat_entries
    WHEN NEW.id IS NOT OLD.id OR NEW.account_id IS NOT OLD.account_id OR NEW.ns IS NOT OLD.ns OR NEW.open_ticket IS NOT OLD.open_ticket OR NEW.opened_ms IS NOT OLD.opened_ms OR NEW.created_ms IS NOT OLD.created_ms
         OR (OLD.mgmt_snapshot IS NOT NULL AND NEW.mgmt_snapshot IS NOT OLD.mgmt_snapshot)
         OR ((NEW.intent_id IS NOT OLD.intent_id OR NEW.proposal_id IS NOT OLD.proposal_id OR NEW.channel IS NOT OLD.channel OR NEW.captured_ref_id IS NOT OLD.captured_ref_id OR NEW.captured_plan_id IS NOT OLD.captured_plan_id OR NEW.captured_state IS NOT OLD.captured_state OR NEW.evidence IS NOT OLD.evidence)
             AND NOT (OLD.captured_state = 'not_recorded' AND OLD.intent_id IS NULL AND OLD.captured_ref_id IS NULL
                      AND OLD.captured_plan_id IS NULL AND OLD.evidence IS NULL))
BEGIN
    SELECT RAISE(ABORT, 'what was captured at entry never changes');
END;
CREATE TRIGGER strat_entries_no_delete BEFORE DELETE ON strat_entries
BEGIN
    SELECT RAISE(ABORT, 'an entry record is never deleted');
END;
CREATE TABLE strat_assertions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    target TEXT NOT NULL CHECK (target IN ('entry', 'trade')),
    target_id INTEGER NOT NULL,
    state TEXT NOT NULL CHECK (state IN ('selected_after_entry', 'assigned_after_close', 'none_planned', 'mixed', 'not_recorded', 'cleared')),
    ref_id INTEGER REFERENCES strat_refs(id),
    plan_id INTEGER REFERENCES strat_plans(id),
    by TEXT NOT NULL CHECK (by IN ('user', 'phone', 'backfill', 'import')),
    at_ms INTEGER NOT NULL,
    reason TEXT CHECK (reason IS NULL OR length(reason) <= 1000),
    supersedes INTEGER REFERENCES strat_assertions(id),
    op_id TEXT UNIQUE CHECK (op_id IS NULL OR length(op_id) BETWEEN 1 AND 64),
    CHECK (state NOT IN ('selected_after_entry', 'assigned_after_close') OR ref_id IS NOT NULL OR plan_id IS NOT NULL),
    CHECK (state NOT IN ('none_planned', 'not_recorded', 'cleared') OR (ref_id IS NULL AND plan_id IS NULL))
);
CREATE INDEX strat_assertions_target ON strat_assertions (target, target_id);
CREATE TRIGGER strat_assertions_kept BEFORE UPDATE ON strat_assertions
BEGIN
    SELECT RAISE(ABORT, 'strategy assertions are append-only');
END;
CREATE TRIGGER strat_assertions_no_delete BEFORE DELETE ON strat_assertions
BEGIN
    SELECT RAISE(ABORT, 'strategy assertions are append-only');
END;
ALTER TABLE proposals ADD COLUMN strat_ref_id INTEGER;
CREATE TRIGGER proposals_strat_ref_once BEFORE UPDATE OF strat_ref_id ON proposals
    WHEN OLD.strat_ref_id IS NOT NULL AND NEW.strat_ref_id IS NOT OLD.strat_ref_id
BEGIN
    SELECT RAISE(ABORT, 'a proposal''s strategy reference is set once');
END;
)sql";

constexpr std::string_view kStep66 = R"sql(
CREATE TABLE strat_pieces (
    trade_id INTEGER PRIMARY KEY,
    entry_id INTEGER NOT NULL REFERENCES strat_entries(id),
    link TEXT NOT NULL CHECK (link IN ('own_ticket', 'position_id', 'mt4_chain')),
    linked_ms INTEGER NOT NULL
);
CREATE INDEX strat_pieces_entry ON strat_pieces (entry_id);
CREATE TRIGGER strat_pieces_kept BEFORE UPDATE ON strat_pieces
BEGIN
    SELECT RAISE(ABORT, 'a closing piece keeps the entry it was linked to');
END;
CREATE INDEX IF NOT EXISTS idx_closed_trades_position ON closed_trades (account_id, position_id) WHERE position_id IS NOT NULL;
)sql";

constexpr std::string_view kStep67 = R"sql(
CREATE TABLE strat_saved (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    ref_id INTEGER UNIQUE,
    plan_id INTEGER UNIQUE,
    label TEXT NOT NULL CHECK (length(trim(label, ' ')) BETWEEN 1 AND 120),
    note TEXT NOT NULL DEFAULT '' CHECK (length(note) <= 2000),
    source TEXT NOT NULL CHECK (source IN ('trade', 'rule', 'playbook', 'plan', 'system')),
    from_trade_id INTEGER,
    from_entry_id INTEGER,
    instead_of_ref_id INTEGER,
    saved_ms INTEGER NOT NULL,
    archived_ms INTEGER,
    CHECK ((ref_id IS NULL) <> (plan_id IS NULL))
);
CREATE TRIGGER strat_saved_fixed BEFORE UPDATE OF id, ref_id, plan_id, source, from_trade_id, from_entry_id, instead_of_ref_id, saved_ms ON strat_saved
BEGIN
    SELECT RAISE(ABORT, 'a saved strategy keeps what it points at');
END;
CREATE TRIGGER strat_saved_kept BEFORE DELETE ON strat_saved
BEGIN
    SELECT RAISE(ABORT, 'a saved strategy is archived, never deleted');
END;
ALTER TABLE backtests ADD COLUMN strat_ref_id INTEGER;
)sql";

constexpr std::string_view kStep68 = R"sql(
CREATE TABLE prac_spec_context (
    spec_id INTEGER PRIMARY KEY REFERENCES prac_specs(id),
    ref_id INTEGER,
    plan_id INTEGER,
    CHECK ((ref_id IS NULL) <> (plan_id IS NULL))
);
CREATE TRIGGER prac_spec_context_kept BEFORE UPDATE ON prac_spec_context
BEGIN
    SELECT RAISE(ABORT, 'a practice session''s strategy context never changes');
END;
CREATE TRIGGER prac_spec_context_removed AFTER DELETE ON prac_specs
BEGIN
    DELETE FROM prac_spec_context WHERE spec_id = OLD.id;
END;
)sql";

constexpr std::string_view kStep69 = R"sql(
CREATE TABLE phone_trade_receipts (
    pairing TEXT NOT NULL,
    req_id TEXT NOT NULL,
    kind TEXT NOT NULL,
    payload_hash TEXT NOT NULL,
    account TEXT,
    status TEXT NOT NULL CHECK (status IN ('received', 'dispatched', 'done', 'failed', 'unknown')),
    ok INTEGER NOT NULL DEFAULT 0,
    message TEXT NOT NULL DEFAULT '',
    boot TEXT NOT NULL,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    PRIMARY KEY (pairing, req_id)
) WITHOUT ROWID;
CREATE INDEX phone_trade_receipts_created ON phone_trade_receipts (created_ms);
)sql";

constexpr std::string_view kStep70 = R"sql(
CREATE TABLE experiment_packages (
    kind TEXT NOT NULL,
    owner_id INTEGER NOT NULL,
    format INTEGER NOT NULL,
    sim_version INTEGER NOT NULL,
    data_hash TEXT NOT NULL,
    bar_count INTEGER NOT NULL DEFAULT 0,
    bytes INTEGER NOT NULL DEFAULT 0,
    payload BLOB,
    state TEXT NOT NULL CHECK (state IN ('stored', 'skipped', 'deleted')),
    reason TEXT NOT NULL DEFAULT '',
    created_ms INTEGER NOT NULL,
    deleted_ms INTEGER,
    CHECK ((payload IS NOT NULL) = (state = 'stored')),
    PRIMARY KEY (kind, owner_id)
);
CREATE TRIGGER experiment_packages_run_deleted AFTER DELETE ON backtests
BEGIN
    DELETE FROM experiment_packages WHERE kind = 'backtest' AND owner_id = OLD.id;
END;
)sql";

constexpr std::string_view kStep71 = R"sql(
CREATE TABLE walk_forwards (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_ms INTEGER NOT NULL,
    name TEXT NOT NULL,
    symbol TEXT NOT NULL,
    tf TEXT NOT NULL,
    spec TEXT NOT NULL CHECK (json_valid(spec)),
    result TEXT NOT NULL CHECK (json_valid(result)),
    holdout TEXT CHECK (holdout IS NULL OR json_valid(holdout)),
    holdout_from_t INTEGER,
    holdout_to_t INTEGER,
    sim_version INTEGER NOT NULL,
    data_hash TEXT NOT NULL
);
CREATE TRIGGER walk_forwards_kept BEFORE UPDATE ON walk_forwards
BEGIN
    SELECT RAISE(ABORT, 'a walk-forward never changes');
END;
CREATE TRIGGER experiment_packages_wf_deleted AFTER DELETE ON walk_forwards
BEGIN
    DELETE FROM experiment_packages WHERE kind = 'walk_forward' AND owner_id = OLD.id;
END;
CREATE TABLE holdout_views (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    wf_id INTEGER NOT NULL,
    symbol TEXT NOT NULL,
    tf TEXT NOT NULL,
    from_t INTEGER NOT NULL,
    to_t INTEGER NOT NULL,
    viewed_ms INTEGER NOT NULL
);
CREATE INDEX holdout_views_market ON holdout_views (symbol, tf);
CREATE INDEX holdout_views_wf ON holdout_views (wf_id);
CREATE TRIGGER holdout_views_no_update BEFORE UPDATE ON holdout_views
BEGIN
    SELECT RAISE(ABORT, 'the holdout record is append-only');
END;
CREATE TRIGGER holdout_views_no_delete BEFORE DELETE ON holdout_views
BEGIN
    SELECT RAISE(ABORT, 'the holdout record is append-only');
END;
)sql";

constexpr std::string_view kStep72 = R"sql(
CREATE TABLE portfolio_runs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_ms INTEGER NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('backtest', 'walk_forward')),
    name TEXT NOT NULL,
    symbols TEXT NOT NULL,
    tf TEXT NOT NULL,
    spec TEXT NOT NULL CHECK (json_valid(spec)),
    result TEXT NOT NULL CHECK (json_valid(result)),
    sim_version INTEGER NOT NULL,
    data_hash TEXT NOT NULL
);
CREATE TRIGGER portfolio_runs_kept BEFORE UPDATE ON portfolio_runs
BEGIN
    SELECT RAISE(ABORT, 'a portfolio run never changes');
END;
CREATE TRIGGER experiment_packages_portfolio_deleted AFTER DELETE ON portfolio_runs
BEGIN
    DELETE FROM experiment_packages WHERE substr(kind, 1, 10) = 'portfolio:' AND owner_id = OLD.id;
END;
)sql";

constexpr std::string_view kStep73 = R"sql(
ALTER TABLE proposals ADD COLUMN plan_lots REAL;
)sql";

constexpr std::string_view kStep74 = R"sql(
CREATE TABLE shadow_runs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind TEXT NOT NULL CHECK (kind IN ('rule_version', 'portfolio')),
    name TEXT NOT NULL,
    rule_id INTEGER,
    version_id INTEGER,
    config TEXT NOT NULL CHECK (json_valid(config)),
    config_hash TEXT NOT NULL,
    symbols TEXT NOT NULL CHECK (json_valid(symbols)),
    tf TEXT NOT NULL,
    start_time INTEGER NOT NULL,
    start_note TEXT NOT NULL DEFAULT '',
    expect TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(expect)),
    created_ms INTEGER NOT NULL,
    app_version TEXT NOT NULL DEFAULT '',
    sim_version INTEGER NOT NULL,
    stopped_ms INTEGER
);
CREATE INDEX shadow_runs_version ON shadow_runs (version_id) WHERE version_id IS NOT NULL;
CREATE TRIGGER shadow_runs_defined BEFORE UPDATE OF kind, name, rule_id, version_id, config, config_hash, symbols, tf, start_time, start_note, expect, created_ms, app_version, sim_version ON shadow_runs
BEGIN
    SELECT RAISE(ABORT, 'a shadow run keeps what it was started with');
END;
CREATE TRIGGER shadow_runs_deleted AFTER DELETE ON shadow_runs
BEGIN
    DELETE FROM shadow_lanes WHERE run_id = OLD.id;
    DELETE FROM shadow_trades WHERE run_id = OLD.id;
    DELETE FROM shadow_points WHERE run_id = OLD.id;
    DELETE FROM shadow_gaps WHERE run_id = OLD.id;
END;
CREATE TABLE shadow_lanes (
    run_id INTEGER NOT NULL,
    symbol TEXT NOT NULL,
    state TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(state)),
    last_bar INTEGER,
    last_step_ms INTEGER,
    PRIMARY KEY (run_id, symbol)
);
CREATE TABLE shadow_trades (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    run_id INTEGER NOT NULL,
    symbol TEXT NOT NULL,
    side TEXT NOT NULL,
    entry_time INTEGER NOT NULL,
    exit_time INTEGER NOT NULL,
    entry REAL NOT NULL,
    exit REAL NOT NULL,
    stop REAL NOT NULL,
    target REAL NOT NULL,
    r REAL NOT NULL,
    pnl_pct REAL NOT NULL,
    bars INTEGER NOT NULL,
    reason TEXT NOT NULL,
    mfe_r REAL NOT NULL,
    mae_r REAL NOT NULL,
    caught_up INTEGER NOT NULL DEFAULT 0,
    recorded_ms INTEGER NOT NULL,
    UNIQUE (run_id, symbol, entry_time)
);
CREATE TRIGGER shadow_trades_kept BEFORE UPDATE ON shadow_trades
BEGIN
    SELECT RAISE(ABORT, 'a shadow trade is recorded once');
END;
CREATE TABLE shadow_points (
    run_id INTEGER NOT NULL,
    time INTEGER NOT NULL,
    equity REAL NOT NULL,
    caught_up INTEGER NOT NULL DEFAULT 0,
    recorded_ms INTEGER NOT NULL,
    PRIMARY KEY (run_id, time)
);
CREATE TRIGGER shadow_points_kept BEFORE UPDATE ON shadow_points
BEGIN
    SELECT RAISE(ABORT, 'a shadow point is recorded once');
END;
CREATE TABLE shadow_gaps (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    run_id INTEGER NOT NULL,
    symbol TEXT NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('missing', 'caught_up')),
    from_time INTEGER NOT NULL,
    to_time INTEGER NOT NULL,
    bars INTEGER NOT NULL,
    recorded_ms INTEGER NOT NULL,
    UNIQUE (run_id, symbol, kind, from_time)
);
)sql";

constexpr std::string_view kStep75 = R"sql(
CREATE TABLE strategy_criteria (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    key TEXT NOT NULL,
    criteria TEXT NOT NULL CHECK (json_valid(criteria)),
    holdout TEXT NOT NULL CHECK (json_valid(holdout)),
    created_ms INTEGER NOT NULL
);
CREATE INDEX strategy_criteria_key ON strategy_criteria (key, id);
CREATE TRIGGER strategy_criteria_no_update BEFORE UPDATE ON strategy_criteria
BEGIN
    SELECT RAISE(ABORT, 'criteria are frozen: set new ones instead');
END;
CREATE TRIGGER strategy_criteria_no_delete BEFORE DELETE ON strategy_criteria
BEGIN
    SELECT RAISE(ABORT, 'criteria are kept');
END;
CREATE TABLE strategy_lifecycle (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    key TEXT NOT NULL,
    name TEXT NOT NULL,
    state TEXT NOT NULL CHECK (state IN ('draft', 'tested', 'shadow', 'limited_live', 'live', 'suspended', 'retired')),
    prev_state TEXT,
    by_who TEXT NOT NULL CHECK (by_who IN ('user', 'auto')),
    reason TEXT NOT NULL DEFAULT '',
    cap TEXT CHECK (cap IS NULL OR json_valid(cap)),
    criteria_id INTEGER,
    evidence TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(evidence)),
    at_ms INTEGER NOT NULL,
    seen_ms INTEGER,
    CHECK (by_who = 'user' OR state = 'suspended')
);
CREATE INDEX strategy_lifecycle_key ON strategy_lifecycle (key, id);
CREATE TRIGGER strategy_lifecycle_kept BEFORE UPDATE ON strategy_lifecycle
    WHEN NEW.key IS NOT OLD.key OR NEW.name IS NOT OLD.name OR NEW.state IS NOT OLD.state OR NEW.prev_state IS NOT OLD.prev_state OR NEW.by_who IS NOT OLD.by_who OR NEW.reason IS NOT OLD.reason OR NEW.cap IS NOT OLD.cap OR NEW.criteria_id IS NOT OLD.criteria_id OR NEW.evidence IS NOT OLD.evidence OR NEW.at_ms IS NOT OLD.at_ms OR NEW.id IS NOT OLD.id
BEGIN
    SELECT RAISE(ABORT, 'a lifecycle change is recorded once');
END;
CREATE TRIGGER strategy_lifecycle_no_delete BEFORE DELETE ON strategy_lifecycle
BEGIN
    SELECT RAISE(ABORT, 'the lifecycle record is kept');
END;
ALTER TABLE proposals ADD COLUMN lifecycle_key TEXT;
)sql";

constexpr std::string_view kStep76 = R"sql(
ALTER TABLE holdout_views ADD COLUMN kind TEXT NOT NULL DEFAULT 'walk_forward';
CREATE INDEX holdout_views_kind ON holdout_views (kind, wf_id);
ALTER TABLE portfolio_runs ADD COLUMN holdout TEXT;
ALTER TABLE portfolio_runs ADD COLUMN holdout_from_t INTEGER;
ALTER TABLE portfolio_runs ADD COLUMN holdout_to_t INTEGER;
)sql";

constexpr std::string_view kStep77 = R"sql(
CREATE TABLE bar_ingest_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    at_ms INTEGER NOT NULL,
    symbol TEXT NOT NULL,
    tf TEXT NOT NULL,
    source TEXT NOT NULL DEFAULT '',
    received INTEGER NOT NULL DEFAULT 0,
    duplicates INTEGER NOT NULL DEFAULT 0,
    out_of_order INTEGER NOT NULL DEFAULT 0,
    impossible INTEGER NOT NULL DEFAULT 0,
    revised INTEGER NOT NULL DEFAULT 0,
    deleted INTEGER NOT NULL DEFAULT 0,
    from_t INTEGER,
    to_t INTEGER
);
CREATE INDEX bar_ingest_log_series ON bar_ingest_log (symbol, tf, id);
CREATE TABLE package_data_checks (
    kind TEXT NOT NULL,
    owner_id INTEGER NOT NULL,
    checked_ms INTEGER NOT NULL,
    log_id INTEGER NOT NULL,
    state TEXT NOT NULL CHECK (state IN ('same', 'changed', 'unreadable')),
    changed INTEGER NOT NULL DEFAULT 0,
    missing INTEGER NOT NULL DEFAULT 0,
    added INTEGER NOT NULL DEFAULT 0,
    from_t INTEGER,
    to_t INTEGER,
    series TEXT NOT NULL DEFAULT '',
    hash_now TEXT NOT NULL DEFAULT '',
    detail TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (kind, owner_id)
);
CREATE TRIGGER package_data_checks_gone AFTER DELETE ON experiment_packages
BEGIN
    DELETE FROM package_data_checks WHERE kind = OLD.kind AND owner_id = OLD.owner_id;
END;
CREATE TRIGGER package_data_checks_unstored AFTER UPDATE OF state ON experiment_packages
    WHEN NEW.state <> 'stored'
BEGIN
    DELETE FROM package_data_checks WHERE kind = NEW.kind AND owner_id = NEW.owner_id;
END;
)sql";

constexpr std::string_view kStep78 = R"sql(
ALTER TABLE proposals ADD COLUMN repeat_of INTEGER;
ALTER TABLE proposals ADD COLUMN repeat_note TEXT;
ALTER TABLE proposals ADD COLUMN regime TEXT;
ALTER TABLE proposals ADD COLUMN no_room TEXT;
CREATE INDEX idx_proposals_idea ON proposals (symbol, side, created_at);
CREATE TABLE desk_scan_skips (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    at_ms INTEGER NOT NULL,
    mode TEXT NOT NULL,
    summary TEXT NOT NULL DEFAULT ''
);
CREATE INDEX desk_scan_skips_at ON desk_scan_skips (at_ms);
)sql";

constexpr std::string_view kStep79 = R"sql(
CREATE TABLE desk_auto_versions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    key TEXT NOT NULL UNIQUE,
    version INTEGER NOT NULL UNIQUE,
    config TEXT NOT NULL CHECK (json_valid(config)),
    created_ms INTEGER NOT NULL,
    last_seen_ms INTEGER NOT NULL
);
CREATE TRIGGER desk_auto_versions_kept BEFORE UPDATE OF key, version, config, created_ms ON desk_auto_versions
BEGIN
    SELECT RAISE(ABORT, 'an auto mode version is recorded once');
END;
CREATE TRIGGER desk_auto_versions_no_delete BEFORE DELETE ON desk_auto_versions
BEGIN
    SELECT RAISE(ABORT, 'auto mode versions are kept');
END;
ALTER TABLE proposals ADD COLUMN desk_auto_version INTEGER;
CREATE INDEX proposals_desk_auto_version ON proposals (desk_auto_version);
)sql";

constexpr std::string_view kStep80 = R"sql(
CREATE TABLE exit_requests (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER,
    ticket INTEGER NOT NULL,
    symbol TEXT NOT NULL,
    side TEXT NOT NULL,
    kind TEXT NOT NULL,
    lots REAL NOT NULL,
    requested REAL NOT NULL,
    point REAL,
    quote_ms INTEGER NOT NULL,
    sent_ms INTEGER NOT NULL,
    source TEXT NOT NULL
);
CREATE INDEX exit_requests_ticket ON exit_requests (ticket);
)sql";

constexpr std::string_view kStep81 = R"sql(
ALTER TABLE shadow_runs ADD COLUMN market_costs TEXT CHECK (market_costs IS NULL OR json_valid(market_costs));
DROP TRIGGER shadow_runs_defined;
CREATE TRIGGER shadow_runs_defined BEFORE UPDATE OF kind, name, rule_id, version_id, config, config_hash, symbols, tf, start_time, start_note, expect, created_ms, app_version, sim_version, market_costs ON shadow_runs
BEGIN
    SELECT RAISE(ABORT, 'a shadow run keeps what it was started with');
END;
)sql";

constexpr std::string_view kStep82 = R"sql(
ALTER TABLE paper_signals ADD COLUMN exit_bt INTEGER;
ALTER TABLE paper_signals ADD COLUMN exit_why TEXT;
)sql";

constexpr std::string_view kStep83 = R"sql(
ALTER TABLE proposals ADD COLUMN plan_note TEXT;
ALTER TABLE proposals ADD COLUMN ev_r REAL;
ALTER TABLE proposals ADD COLUMN ev_note TEXT;
)sql";

constexpr std::string_view kStep84 = R"sql(
ALTER TABLE llm_usage ADD COLUMN cache_read INTEGER;
ALTER TABLE llm_usage ADD COLUMN cache_write INTEGER;
ALTER TABLE llm_usage ADD COLUMN num_turns INTEGER;
ALTER TABLE llm_usage ADD COLUMN models TEXT;
ALTER TABLE llm_usage ADD COLUMN turn_kind TEXT;
ALTER TABLE llm_usage ADD COLUMN turn_id TEXT;
ALTER TABLE llm_usage ADD COLUMN round INTEGER;
ALTER TABLE llm_usage ADD COLUMN prompt_chars INTEGER;
ALTER TABLE llm_usage ADD COLUMN requests TEXT;
CREATE INDEX llm_usage_turn ON llm_usage (turn_id) WHERE turn_id IS NOT NULL;
)sql";

constexpr std::string_view kStep85 = R"sql(
ALTER TABLE briefs ADD COLUMN mode TEXT;
ALTER TABLE briefs ADD COLUMN research_ms INTEGER;
ALTER TABLE briefs ADD COLUMN research_src TEXT;
CREATE TABLE ai_savings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    at_ms INTEGER NOT NULL,
    kind TEXT NOT NULL,
    n INTEGER NOT NULL DEFAULT 1,
    detail TEXT NOT NULL DEFAULT ''
);
CREATE INDEX idx_ai_savings_at ON ai_savings (at_ms);
CREATE TABLE research_answers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    at_ms INTEGER NOT NULL,
    question TEXT NOT NULL,
    qkey TEXT NOT NULL,
    answer TEXT NOT NULL
);
CREATE INDEX idx_research_answers_at ON research_answers (at_ms);
)sql";

constexpr std::string_view kSteps[] = {
    kStep56, kStep57, kStep58, kStep59, kStep60, kStep61, kStep62, kStep63, kStep64, kStep65, kStep66, kStep67, kStep68, kStep69, kStep70, kStep71, kStep72, kStep73, kStep74, kStep75, kStep76, kStep77, kStep78, kStep79, kStep80, kStep81, kStep82, kStep83, kStep84, kStep85,
};

}  // namespace

std::span<const std::string_view> steps_56_to_85() { return kSteps; }

}  // namespace corvane::records

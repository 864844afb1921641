// Upgrade steps 44..55 of history.db, one SQL batch per step.
#include "agents/records_db/schema_steps.hpp"

namespace corvane::records {

namespace {

constexpr std::string_view kStep44 = R"sql(
CREATE TABLE trading_accounts (
    id INTEGER PRIMARY KEY,
    platform TEXT NOT NULL DEFAULT '',
    server TEXT NOT NULL DEFAULT '',
    login TEXT NOT NULL DEFAULT '',
    currency TEXT NOT NULL DEFAULT '',
    broker TEXT NOT NULL DEFAULT '',
    name TEXT NOT NULL DEFAULT '',
    kind TEXT NOT NULL DEFAULT '',
    origin TEXT NOT NULL,
    created_ms INTEGER NOT NULL,
    last_seen_ms INTEGER,
    archived_ms INTEGER,
    UNIQUE (platform, server, login)
);
INSERT INTO trading_accounts (id, name, origin, created_ms) VALUES (1, 'Earlier history (no account)', 'legacy', (CAST(strftime('%s', 'now') AS INTEGER) * 1000 + CAST(substr(strftime('%f', 'now'), 4) AS INTEGER)));
CREATE TABLE trading_account_aliases (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES trading_accounts(id),
    platform TEXT NOT NULL,
    server TEXT NOT NULL,
    login TEXT NOT NULL,
    created_ms INTEGER NOT NULL,
    UNIQUE (platform, server, login)
);
CREATE TABLE trading_account_pending (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    platform TEXT NOT NULL,
    server TEXT NOT NULL,
    login TEXT NOT NULL,
    currency TEXT NOT NULL DEFAULT '',
    broker TEXT NOT NULL DEFAULT '',
    first_seen_ms INTEGER NOT NULL,
    last_seen_ms INTEGER NOT NULL,
    UNIQUE (platform, server, login)
);
CREATE TABLE account_mappings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_ms INTEGER NOT NULL,
    account_id INTEGER NOT NULL,
    mode TEXT NOT NULL,
    ext_kind TEXT NOT NULL,
    trades INTEGER NOT NULL,
    days INTEGER NOT NULL,
    live_rows INTEGER NOT NULL,
    reverted_ms INTEGER,
    note TEXT NOT NULL DEFAULT ''
);
CREATE TABLE account_mapping_items (
    mapping_id INTEGER NOT NULL REFERENCES account_mappings(id),
    tbl TEXT NOT NULL,
    row_id INTEGER NOT NULL,
    prev_account_id INTEGER,
    prev_ext_kind TEXT,
    PRIMARY KEY (mapping_id, tbl, row_id)
);
CREATE TABLE legacy_evidence (
    trade_id INTEGER NOT NULL,
    account_id INTEGER NOT NULL,
    fields_match INTEGER NOT NULL,
    detail TEXT NOT NULL DEFAULT '',
    seen_ms INTEGER NOT NULL,
    PRIMARY KEY (trade_id, account_id)
);
ALTER TABLE closed_trades RENAME TO closed_trades_v43;
DROP INDEX idx_closed_trades_close;
DROP INDEX idx_closed_trades_symbol;
DROP INDEX idx_closed_trades_open;
CREATE TABLE closed_trades (
    id INTEGER PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES trading_accounts(id),
    ext_kind TEXT NOT NULL,
    ext_id INTEGER NOT NULL,
    symbol TEXT NOT NULL,
    side TEXT NOT NULL,
    lots REAL NOT NULL,
    open_price REAL NOT NULL,
    close_price REAL NOT NULL,
    sl REAL NOT NULL DEFAULT 0,
    tp REAL NOT NULL DEFAULT 0,
    profit REAL NOT NULL,
    swap REAL NOT NULL DEFAULT 0,
    commission REAL NOT NULL DEFAULT 0,
    open_ms INTEGER NOT NULL,
    close_ms INTEGER NOT NULL,
    magic INTEGER NOT NULL DEFAULT 0,
    comment TEXT NOT NULL DEFAULT '',
    source TEXT NOT NULL DEFAULT '',
    seen_ms INTEGER NOT NULL,
    status TEXT NOT NULL DEFAULT 'active',
    position_id INTEGER,
    deal_id INTEGER,
    currency TEXT,
    UNIQUE (account_id, ext_kind, ext_id)
);
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, tp, profit,
                           swap, commission, open_ms, close_ms, magic, comment, source, seen_ms)
    SELECT ticket, 1, 'legacy', ticket, symbol, side, lots, open_price, close_price, sl, tp, profit,
           swap, commission, open_ms, close_ms, magic, comment, source, seen_ms
    FROM closed_trades_v43;
CREATE INDEX idx_closed_trades_account ON closed_trades (account_id, close_ms);
CREATE INDEX idx_closed_trades_close ON closed_trades (close_ms);
CREATE INDEX idx_closed_trades_ext ON closed_trades (ext_id);
CREATE INDEX idx_closed_trades_open ON closed_trades (open_ms);
CREATE INDEX idx_closed_trades_symbol ON closed_trades (symbol, close_ms);
ALTER TABLE journal_entries RENAME COLUMN ticket TO trade_id;
ALTER TABLE journal_entry_tags RENAME COLUMN ticket TO trade_id;
ALTER TABLE journal_images RENAME COLUMN ticket TO trade_id;
ALTER TABLE journal_trade_playbooks RENAME COLUMN ticket TO trade_id;
ALTER TABLE journal_rule_answers RENAME COLUMN ticket TO trade_id;
ALTER TABLE trade_category_values RENAME COLUMN ticket TO trade_id;
ALTER TABLE trade_review_progress RENAME COLUMN ticket TO trade_id;
ALTER TABLE managed_trades ADD COLUMN account_id INTEGER;
UPDATE managed_trades SET account_id = 1;
ALTER TABLE trade_rule_trades ADD COLUMN account_id INTEGER;
UPDATE trade_rule_trades SET account_id = 1;
ALTER TABLE pretrade_checks ADD COLUMN account_id INTEGER;
UPDATE pretrade_checks SET account_id = 1;
ALTER TABLE trade_fills ADD COLUMN account_id INTEGER;
UPDATE trade_fills SET account_id = 1;
ALTER TABLE proposals ADD COLUMN account_id INTEGER;
UPDATE proposals SET account_id = 1 WHERE ticket <> 0 OR result LIKE 'ticket #%';
CREATE TEMP TABLE trading_days_v44_seq AS SELECT seq FROM sqlite_sequence WHERE name = 'trading_days';
CREATE TABLE trading_days_v44 (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES trading_accounts(id),
    legacy_login TEXT NOT NULL DEFAULT '',
    day TEXT NOT NULL,
    offset_s INTEGER,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    lesson TEXT NOT NULL DEFAULT '',
    lesson_ms INTEGER
);
INSERT INTO trading_days_v44 (id, account_id, legacy_login, day, offset_s, created_ms, updated_ms, lesson, lesson_ms)
    SELECT id, 1, account, day, offset_s, created_ms, updated_ms, lesson, lesson_ms FROM trading_days;
DROP TABLE trading_days;
ALTER TABLE trading_days_v44 RENAME TO trading_days;
UPDATE sqlite_sequence SET seq = MAX(seq, (SELECT seq FROM temp.trading_days_v44_seq))
    WHERE name = 'trading_days' AND EXISTS (SELECT 1 FROM temp.trading_days_v44_seq);
INSERT INTO sqlite_sequence (name, seq)
    SELECT 'trading_days', seq FROM temp.trading_days_v44_seq
    WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'trading_days');
DROP TABLE temp.trading_days_v44_seq;
CREATE UNIQUE INDEX ux_trading_days_account ON trading_days (account_id, day) WHERE account_id <> 1;
CREATE UNIQUE INDEX ux_trading_days_legacy ON trading_days (legacy_login, day) WHERE account_id = 1;
)sql";

constexpr std::string_view kStep45 = R"sql(
ALTER TABLE trading_accounts ADD COLUMN offset_s INTEGER;
ALTER TABLE trading_accounts ADD COLUMN offset_ms INTEGER;
ALTER TABLE trading_accounts ADD COLUMN info TEXT;
-- The stored broker offset, when it holds a digit, goes to account 1 and to the active account.
UPDATE trading_accounts
    SET offset_s = (SELECT CAST(v AS INTEGER) FROM app_kv WHERE k = 'broker_offset_s')
    WHERE EXISTS (SELECT 1 FROM app_kv WHERE k = 'broker_offset_s' AND v GLOB '*[0-9]*')
      AND (id = 1 OR id = (SELECT json_extract(v, '$.id') FROM app_kv WHERE k = 'active_account' AND json_valid(v)));
-- The stored performance-account record goes to the non-legacy account with its login and server.
UPDATE trading_accounts
    SET info = (SELECT v FROM app_kv WHERE k = 'performance_account')
    WHERE origin <> 'legacy'
      AND EXISTS (SELECT 1 FROM app_kv p WHERE p.k = 'performance_account' AND json_valid(p.v)
                  AND CAST(json_extract(p.v, '$.login') AS TEXT) = trading_accounts.login
                  AND CAST(json_extract(p.v, '$.server') AS TEXT) = trading_accounts.server);
)sql";

constexpr std::string_view kStep46 = R"sql(
CREATE TABLE account_cash_flows (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES trading_accounts(id),
    batch_id INTEGER,
    ext_id INTEGER NOT NULL,
    kind TEXT NOT NULL,
    amount REAL NOT NULL,
    time_ms INTEGER NOT NULL,
    comment TEXT NOT NULL DEFAULT '',
    UNIQUE (account_id, ext_id, kind)
);
CREATE TABLE trade_observations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    trade_id INTEGER NOT NULL,
    source TEXT NOT NULL,
    batch_id INTEGER,
    symbol TEXT NOT NULL,
    side TEXT NOT NULL,
    lots REAL NOT NULL,
    open_price REAL NOT NULL,
    close_price REAL NOT NULL,
    sl REAL NOT NULL DEFAULT 0,
    tp REAL NOT NULL DEFAULT 0,
    profit REAL NOT NULL,
    swap REAL NOT NULL,
    commission REAL NOT NULL,
    fee REAL NOT NULL DEFAULT 0,
    open_ms INTEGER NOT NULL,
    close_ms INTEGER NOT NULL,
    position_id INTEGER,
    deal_id INTEGER,
    parent_ext_id INTEGER,
    row_ref TEXT NOT NULL DEFAULT '',
    observed_ms INTEGER NOT NULL
);
CREATE TABLE import_batches (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_ms INTEGER NOT NULL,
    account_id INTEGER NOT NULL REFERENCES trading_accounts(id),
    file_name TEXT NOT NULL,
    fingerprint TEXT NOT NULL,
    parser TEXT NOT NULL,
    settings TEXT NOT NULL DEFAULT '{}',
    coverage_from_ms INTEGER,
    coverage_to_ms INTEGER,
    closing_balance REAL,
    trades_added INTEGER NOT NULL DEFAULT 0,
    trades_matched INTEGER NOT NULL DEFAULT 0,
    trades_enriched INTEGER NOT NULL DEFAULT 0,
    conflicts INTEGER NOT NULL DEFAULT 0,
    legacy_confirmed INTEGER NOT NULL DEFAULT 0,
    cash_added INTEGER NOT NULL DEFAULT 0,
    cash_matched INTEGER NOT NULL DEFAULT 0,
    skipped INTEGER NOT NULL DEFAULT 0,
    rejected INTEGER NOT NULL DEFAULT 0,
    reconciliation TEXT NOT NULL DEFAULT '',
    summary TEXT,
    undone_ms INTEGER
);
CREATE TABLE import_changes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    batch_id INTEGER NOT NULL,
    trade_id INTEGER,
    cash_flow_id INTEGER,
    field TEXT NOT NULL,
    before TEXT,
    after TEXT,
    kind TEXT NOT NULL,
    at_ms INTEGER NOT NULL
);
CREATE TABLE import_conflicts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    batch_id INTEGER NOT NULL,
    trade_id INTEGER,
    cash_flow_id INTEGER,
    field TEXT NOT NULL,
    existing TEXT NOT NULL,
    incoming TEXT NOT NULL,
    resolved_ms INTEGER,
    resolution TEXT
);
ALTER TABLE trading_accounts ADD COLUMN currency_note TEXT NOT NULL DEFAULT '';
CREATE INDEX idx_account_cash_flows_time ON account_cash_flows (account_id, time_ms);
CREATE INDEX idx_trade_observations_batch ON trade_observations (batch_id);
CREATE INDEX idx_trade_observations_trade ON trade_observations (trade_id);
CREATE INDEX idx_import_conflicts_open ON import_conflicts (resolved_ms, batch_id);
UPDATE trading_accounts
    SET currency = (SELECT UPPER(TRIM(json_extract(v, '$.currency'))) FROM app_kv
                    WHERE k = 'performance_account' AND json_valid(v)),
        currency_note = 'recorded by the app before it told accounts apart'
    WHERE id = 1 AND currency = ''
      AND EXISTS (SELECT 1 FROM app_kv WHERE k = 'performance_account' AND json_valid(v)
                  AND json_type(v, '$.currency') = 'text' AND TRIM(json_extract(v, '$.currency')) <> '');
)sql";

constexpr std::string_view kStep47 = R"sql(
CREATE TABLE import_undo_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    batch_id INTEGER NOT NULL,
    at_ms INTEGER NOT NULL,
    summary TEXT NOT NULL,
    detail TEXT NOT NULL
);
CREATE TABLE import_cash_seen (
    batch_id INTEGER NOT NULL,
    cash_flow_id INTEGER NOT NULL,
    PRIMARY KEY (batch_id, cash_flow_id)
);
ALTER TABLE legacy_evidence ADD COLUMN by_sync INTEGER NOT NULL DEFAULT 0;
ALTER TABLE import_batches ADD COLUMN trades_reactivated INTEGER NOT NULL DEFAULT 0;
ALTER TABLE import_changes ADD COLUMN account_id INTEGER;
ALTER TABLE closed_trades ADD COLUMN withdrawn_batch INTEGER;
CREATE INDEX idx_closed_trades_withdrawn ON closed_trades (withdrawn_batch) WHERE withdrawn_batch IS NOT NULL;
UPDATE legacy_evidence SET by_sync = 1
    WHERE NOT EXISTS (SELECT 1 FROM trade_observations o JOIN import_batches b ON b.id = o.batch_id
                      WHERE o.trade_id = legacy_evidence.trade_id AND o.source = 'import'
                        AND b.account_id = legacy_evidence.account_id);
INSERT INTO import_cash_seen (batch_id, cash_flow_id)
    SELECT batch_id, id FROM account_cash_flows WHERE batch_id IS NOT NULL;
)sql";

constexpr std::string_view kStep48 = R"sql(
CREATE TABLE rules_deleted (
    rule_id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    config TEXT NOT NULL,
    symbols TEXT NOT NULL,
    mode TEXT NOT NULL,
    enabled INTEGER NOT NULL,
    backtest_id INTEGER,
    created_at INTEGER NOT NULL,
    deleted_ms INTEGER NOT NULL
);
CREATE TABLE rule_versions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    rule_id INTEGER NOT NULL,
    version INTEGER NOT NULL,
    config TEXT NOT NULL,
    full_hash TEXT NOT NULL,
    behaviour_fp TEXT NOT NULL,
    name_at_creation TEXT NOT NULL,
    created_ms INTEGER NOT NULL,
    app_version TEXT NOT NULL DEFAULT '',
    engine_note TEXT NOT NULL DEFAULT '',
    origin TEXT NOT NULL,
    created_at_upgrade INTEGER NOT NULL DEFAULT 0,
    UNIQUE (rule_id, version)
);
CREATE TABLE rule_deployments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    rule_id INTEGER NOT NULL,
    version_id INTEGER NOT NULL REFERENCES rule_versions(id),
    mode TEXT NOT NULL,
    symbols TEXT NOT NULL,
    enabled INTEGER NOT NULL,
    account_id INTEGER,
    from_ms INTEGER NOT NULL,
    to_ms INTEGER,
    reason TEXT NOT NULL DEFAULT ''
);
CREATE TABLE rule_evaluations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    rule_id INTEGER NOT NULL,
    version_id INTEGER NOT NULL,
    account_id INTEGER NOT NULL DEFAULT 0,
    symbol TEXT NOT NULL,
    timeframe TEXT NOT NULL,
    bar_time INTEGER NOT NULL,
    first_ms INTEGER NOT NULL,
    evaluated_ms INTEGER NOT NULL,
    runs INTEGER NOT NULL DEFAULT 1,
    mode TEXT NOT NULL,
    outcome TEXT NOT NULL,
    reason TEXT NOT NULL DEFAULT '',
    side TEXT NOT NULL DEFAULT '',
    detail TEXT NOT NULL DEFAULT '',
    proposal_id INTEGER,
    paper_id INTEGER,
    UNIQUE (version_id, account_id, symbol, bar_time)
);
CREATE TABLE rule_version_baselines (
    version_id INTEGER PRIMARY KEY REFERENCES rule_versions(id),
    backtest_id INTEGER NOT NULL,
    linked_ms INTEGER NOT NULL,
    origin TEXT NOT NULL,
    snapshot TEXT NOT NULL,
    compat TEXT NOT NULL,
    run_deleted_ms INTEGER
);
CREATE TABLE rule_baseline_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    version_id INTEGER NOT NULL,
    backtest_id INTEGER,
    action TEXT NOT NULL,
    at_ms INTEGER NOT NULL,
    detail TEXT NOT NULL DEFAULT ''
);
ALTER TABLE proposals ADD COLUMN rule_id INTEGER;
ALTER TABLE proposals ADD COLUMN rule_version_id INTEGER;
ALTER TABLE paper_signals ADD COLUMN rule_version_id INTEGER;
CREATE INDEX idx_proposals_rule_version ON proposals (rule_version_id) WHERE rule_version_id IS NOT NULL;
CREATE INDEX idx_paper_signals_rule_version ON paper_signals (rule_version_id) WHERE rule_version_id IS NOT NULL;
CREATE INDEX idx_rule_deployments_rule ON rule_deployments (rule_id, from_ms);
CREATE UNIQUE INDEX ux_rule_deployments_open ON rule_deployments (rule_id) WHERE to_ms IS NULL;
CREATE INDEX idx_rule_evaluations_rule ON rule_evaluations (rule_id, evaluated_ms);
CREATE INDEX idx_rule_version_baselines_run ON rule_version_baselines (backtest_id);
CREATE TRIGGER rule_versions_immutable BEFORE UPDATE ON rule_versions
BEGIN
    SELECT RAISE(ABORT, 'rule versions are immutable');
END;
CREATE TRIGGER rule_versions_kept BEFORE DELETE ON rule_versions
BEGIN
    SELECT RAISE(ABORT, 'rule versions are kept');
END;
)sql";

constexpr std::string_view kStep49 = R"sql(
CREATE TABLE health_errors (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    at_ms INTEGER NOT NULL,
    rule_id INTEGER NOT NULL,
    version_id INTEGER,
    what TEXT NOT NULL,
    message TEXT NOT NULL
);
CREATE INDEX idx_health_errors_rule ON health_errors (rule_id, at_ms);
)sql";

constexpr std::string_view kStep50 = R"sql(
CREATE TABLE health_alerts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    rule_id INTEGER NOT NULL,
    version_id INTEGER NOT NULL,
    account_id INTEGER NOT NULL DEFAULT 0,
    kind TEXT NOT NULL,
    condition_key TEXT NOT NULL,
    window TEXT NOT NULL,
    measured TEXT NOT NULL,
    reference TEXT NOT NULL,
    sample INTEGER NOT NULL,
    coverage REAL,
    evidence TEXT NOT NULL,
    opened_ms INTEGER NOT NULL,
    notify TEXT NOT NULL,
    last_measured TEXT NOT NULL,
    last_seen_ms INTEGER NOT NULL,
    notified_ms INTEGER,
    notified_via TEXT NOT NULL DEFAULT '',
    resolved_ms INTEGER,
    resolved_reason TEXT NOT NULL DEFAULT '',
    seen_ms INTEGER
);
CREATE TABLE rule_health_settings (
    rule_id INTEGER PRIMARY KEY,
    settings TEXT NOT NULL,
    updated_ms INTEGER NOT NULL
);
CREATE UNIQUE INDEX idx_health_alerts_open ON health_alerts (version_id, account_id, kind) WHERE resolved_ms IS NULL;
CREATE INDEX idx_health_alerts_rule ON health_alerts (rule_id, opened_ms);
CREATE TRIGGER health_alerts_evidence_kept
BEFORE UPDATE OF rule_id, version_id, account_id, kind, condition_key, window, measured, reference, sample, coverage,
                 evidence, opened_ms, notify ON health_alerts
BEGIN
    SELECT RAISE(ABORT, 'a health alert keeps the evidence it was opened with');
END;
)sql";

constexpr std::string_view kStep51 = R"sql(
CREATE TABLE research_bars (
    instrument_id INTEGER NOT NULL,
    interval TEXT NOT NULL,
    date TEXT NOT NULL,
    open REAL NOT NULL,
    high REAL NOT NULL,
    low REAL NOT NULL,
    close REAL NOT NULL,
    volume REAL NOT NULL,
    adj_open REAL NOT NULL,
    adj_high REAL NOT NULL,
    adj_low REAL NOT NULL,
    adj_close REAL NOT NULL,
    adj_volume REAL NOT NULL,
    div_cash REAL NOT NULL DEFAULT 0,
    split_factor REAL NOT NULL DEFAULT 1,
    source TEXT NOT NULL,
    fetched_ms INTEGER NOT NULL,
    PRIMARY KEY (instrument_id, interval, date)
) WITHOUT ROWID;
CREATE TABLE research_config (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    plan TEXT NOT NULL DEFAULT 'free',
    key_status TEXT NOT NULL DEFAULT 'unknown',
    key_checked_ms INTEGER
);
CREATE TABLE research_daily_metrics (
    instrument_id INTEGER NOT NULL,
    date TEXT NOT NULL,
    market_cap REAL,
    enterprise_val REAL,
    pe_ratio REAL,
    pb_ratio REAL,
    trailing_peg_1y REAL,
    fetched_ms INTEGER NOT NULL,
    PRIMARY KEY (instrument_id, date)
) WITHOUT ROWID;
CREATE TABLE research_definitions (
    data_code TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    statement_type TEXT NOT NULL DEFAULT '',
    units TEXT NOT NULL DEFAULT '',
    fetched_ms INTEGER NOT NULL
);
CREATE TABLE research_fetches (
    instrument_id INTEGER NOT NULL,
    kind TEXT NOT NULL,
    fetched_ms INTEGER NOT NULL,
    marker TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (instrument_id, kind)
);
CREATE TABLE research_instruments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    provider TEXT NOT NULL,
    provider_id TEXT NOT NULL,
    ticker TEXT NOT NULL,
    display_ticker TEXT NOT NULL,
    name TEXT NOT NULL DEFAULT '',
    exchange TEXT NOT NULL DEFAULT '',
    asset_type TEXT NOT NULL DEFAULT '',
    is_active INTEGER NOT NULL DEFAULT 1,
    listing_currency TEXT NOT NULL DEFAULT 'USD',
    timezone TEXT NOT NULL DEFAULT 'America/New_York',
    start_date TEXT,
    end_date TEXT,
    issuer_name TEXT,
    description TEXT,
    sector TEXT,
    industry TEXT,
    is_adr INTEGER,
    reporting_currency TEXT,
    source_meta TEXT NOT NULL DEFAULT '{}',
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    UNIQUE (provider, provider_id)
);
CREATE TABLE research_news (
    instrument_id INTEGER NOT NULL,
    news_id INTEGER NOT NULL,
    title TEXT NOT NULL,
    url TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    published TEXT NOT NULL,
    source TEXT NOT NULL DEFAULT '',
    fetched_ms INTEGER NOT NULL,
    PRIMARY KEY (instrument_id, news_id)
);
CREATE TABLE research_profiles (
    ticker TEXT PRIMARY KEY,
    perma_ticker TEXT,
    data TEXT NOT NULL,
    fetched_ms INTEGER NOT NULL
);
CREATE TABLE research_requests (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    at_ms INTEGER NOT NULL,
    endpoint_kind TEXT NOT NULL,
    status TEXT NOT NULL
);
CREATE TABLE research_revisions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    instrument_id INTEGER NOT NULL,
    kind TEXT NOT NULL,
    at_ms INTEGER NOT NULL,
    detail TEXT NOT NULL
);
CREATE TABLE research_series (
    instrument_id INTEGER NOT NULL,
    interval TEXT NOT NULL,
    source TEXT NOT NULL,
    basis TEXT NOT NULL,
    session TEXT NOT NULL,
    currency TEXT NOT NULL,
    first_date TEXT,
    last_date TEXT,
    full_fetched_ms INTEGER,
    fetched_ms INTEGER NOT NULL,
    PRIMARY KEY (instrument_id, interval, source, basis, session, currency)
);
CREATE TABLE research_statements (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    instrument_id INTEGER NOT NULL,
    year INTEGER NOT NULL,
    quarter INTEGER NOT NULL,
    release_date TEXT NOT NULL,
    fetched_ms INTEGER NOT NULL,
    data TEXT NOT NULL,
    basis TEXT NOT NULL,
    content_hash TEXT NOT NULL,
    revised_ms INTEGER,
    superseded_ms INTEGER
);
CREATE TABLE research_watchlist (
    instrument_id INTEGER PRIMARY KEY,
    position INTEGER NOT NULL,
    added_ms INTEGER NOT NULL
);
CREATE INDEX idx_research_instruments_ticker ON research_instruments (ticker);
CREATE INDEX idx_research_requests_at ON research_requests (at_ms);
CREATE INDEX idx_research_revisions ON research_revisions (instrument_id, at_ms);
CREATE INDEX idx_research_statements ON research_statements (instrument_id, year, quarter);
INSERT INTO research_config (id) VALUES (1);
)sql";

constexpr std::string_view kStep52 = R"sql(
CREATE TABLE research_analyses (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    instrument_id INTEGER NOT NULL,
    kind TEXT NOT NULL,
    snapshot_id INTEGER NOT NULL,
    base_snapshot_id INTEGER,
    created_ms INTEGER NOT NULL,
    provider TEXT NOT NULL,
    model TEXT NOT NULL,
    evidence_hash TEXT NOT NULL,
    response TEXT NOT NULL,
    flags TEXT NOT NULL DEFAULT '[]',
    attempts INTEGER NOT NULL DEFAULT 1,
    cost_usd REAL
);
CREATE TABLE research_briefs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_ms INTEGER NOT NULL,
    status TEXT NOT NULL,
    kind TEXT NOT NULL DEFAULT 'research',
    run_trigger TEXT NOT NULL,
    snapshot_ids TEXT NOT NULL DEFAULT '[]',
    evidence_key TEXT NOT NULL DEFAULT '',
    content TEXT NOT NULL DEFAULT '{}',
    ai TEXT,
    ai_note TEXT,
    provider TEXT,
    model TEXT,
    error TEXT
);
CREATE TABLE research_snapshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    instrument_id INTEGER NOT NULL,
    created_ms INTEGER NOT NULL,
    kind TEXT NOT NULL,
    evidence TEXT NOT NULL,
    evidence_hash TEXT NOT NULL
);
CREATE TABLE research_theses (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    instrument_id INTEGER NOT NULL UNIQUE,
    created_ms INTEGER NOT NULL
);
CREATE TABLE research_thesis_revisions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    thesis_id INTEGER NOT NULL,
    rev INTEGER NOT NULL,
    created_ms INTEGER NOT NULL,
    author TEXT NOT NULL,
    rationale TEXT NOT NULL DEFAULT '',
    bull TEXT NOT NULL DEFAULT '',
    bear TEXT NOT NULL DEFAULT '',
    assumptions TEXT NOT NULL DEFAULT '[]',
    metrics_watch TEXT NOT NULL DEFAULT '[]',
    notes TEXT NOT NULL DEFAULT '',
    snapshot_id INTEGER,
    evidence_removed_ms INTEGER,
    analysis_id INTEGER,
    UNIQUE (thesis_id, rev)
);
ALTER TABLE research_config ADD COLUMN brief_enabled INTEGER NOT NULL DEFAULT 0;
ALTER TABLE research_config ADD COLUMN brief_time TEXT NOT NULL DEFAULT '08:00';
ALTER TABLE research_config ADD COLUMN brief_days TEXT NOT NULL DEFAULT '1,2,3,4,5';
ALTER TABLE research_config ADD COLUMN brief_ai INTEGER NOT NULL DEFAULT 1;
ALTER TABLE research_config ADD COLUMN brief_last_scheduled_ms INTEGER;
CREATE INDEX idx_research_analyses ON research_analyses (instrument_id, kind, created_ms);
CREATE INDEX idx_research_snapshots ON research_snapshots (instrument_id, evidence_hash);
CREATE TRIGGER research_thesis_revisions_kept BEFORE DELETE ON research_thesis_revisions
BEGIN
    SELECT RAISE(ABORT, 'saved thesis revisions are kept');
END;
CREATE TRIGGER research_thesis_words_kept
BEFORE UPDATE OF thesis_id, rev, created_ms, author, rationale, bull, bear, assumptions, metrics_watch, notes,
                 analysis_id ON research_thesis_revisions
BEGIN
    SELECT RAISE(ABORT, 'a saved thesis revision is never rewritten');
END;
)sql";

constexpr std::string_view kStep53 = R"sql(
CREATE TABLE research_sec_companies (
    cik TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    entity_type TEXT NOT NULL DEFAULT '',
    sic TEXT NOT NULL DEFAULT '',
    sic_description TEXT NOT NULL DEFAULT '',
    fiscal_year_end TEXT NOT NULL DEFAULT '',
    tickers TEXT NOT NULL DEFAULT '[]',
    exchanges TEXT NOT NULL DEFAULT '[]',
    former_names TEXT NOT NULL DEFAULT '[]',
    filings TEXT NOT NULL DEFAULT '[]',
    fetched_ms INTEGER NOT NULL
);
CREATE TABLE research_sec_facts (
    cik TEXT NOT NULL,
    taxonomy TEXT NOT NULL,
    concept TEXT NOT NULL,
    unit TEXT NOT NULL,
    start_date TEXT NOT NULL DEFAULT '',
    end_date TEXT NOT NULL,
    val REAL NOT NULL,
    accn TEXT NOT NULL,
    fy INTEGER,
    fp TEXT,
    form TEXT NOT NULL DEFAULT '',
    filed TEXT NOT NULL DEFAULT '',
    frame TEXT,
    first_seen_ms INTEGER NOT NULL,
    PRIMARY KEY (cik, taxonomy, concept, unit, start_date, end_date, accn)
) WITHOUT ROWID;
CREATE TABLE research_sec_fetches (
    key TEXT PRIMARY KEY,
    fetched_ms INTEGER NOT NULL,
    marker TEXT NOT NULL DEFAULT ''
);
CREATE TABLE research_sec_tickers (
    ticker TEXT NOT NULL,
    cik TEXT NOT NULL,
    name TEXT NOT NULL,
    exchange TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (ticker, cik)
) WITHOUT ROWID;
ALTER TABLE research_config ADD COLUMN fundamentals_source TEXT NOT NULL DEFAULT 'sec_edgar';
ALTER TABLE research_instruments ADD COLUMN cik TEXT;
ALTER TABLE research_instruments ADD COLUMN cik_status TEXT NOT NULL DEFAULT 'unchecked';
ALTER TABLE research_instruments ADD COLUMN cik_note TEXT;
ALTER TABLE research_instruments ADD COLUMN cik_checked_ms INTEGER;
ALTER TABLE research_instruments ADD COLUMN fundamentals_source TEXT;
)sql";

constexpr std::string_view kStep54 = R"sql(
CREATE TABLE onboarding (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    schema_v INTEGER NOT NULL DEFAULT 1,
    path TEXT,
    dismissed_ms INTEGER,
    recognized_ms INTEGER,
    steps TEXT NOT NULL DEFAULT '{}',
    risk_ack_fp TEXT,
    risk_ack_ms INTEGER,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL
);
)sql";

constexpr std::string_view kStep55 = R"sql(
CREATE TABLE usage_events (
    id INTEGER PRIMARY KEY,
    schema_v INTEGER NOT NULL DEFAULT 1,
    name TEXT NOT NULL,
    props TEXT NOT NULL DEFAULT '{}',
    at_ms INTEGER NOT NULL,
    seq INTEGER NOT NULL,
    app_version TEXT NOT NULL,
    demo INTEGER NOT NULL DEFAULT 0,
    dedup_key TEXT NOT NULL UNIQUE
);
CREATE INDEX usage_events_seq ON usage_events (seq);
)sql";

constexpr std::string_view kSteps[] = {
    kStep44, kStep45, kStep46, kStep47, kStep48, kStep49, kStep50, kStep51, kStep52, kStep53, kStep54, kStep55,
};

}  // namespace

std::span<const std::string_view> steps_44_to_55() { return kSteps; }

}  // namespace corvane::records

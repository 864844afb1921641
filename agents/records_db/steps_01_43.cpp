// Upgrade steps 1..43 of history.db, one SQL batch per step.
#include "agents/records_db/schema_steps.hpp"

namespace corvane::records {

namespace {

constexpr std::string_view kStep01 = R"sql(
CREATE TABLE briefs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at INTEGER NOT NULL,
    finished_at INTEGER,
    day TEXT NOT NULL,
    status TEXT NOT NULL,
    trigger TEXT NOT NULL,
    provider TEXT NOT NULL,
    model TEXT NOT NULL DEFAULT '',
    symbols TEXT NOT NULL,
    technicals TEXT,
    research TEXT,
    sources TEXT,
    brief TEXT,
    error TEXT,
    cost_usd REAL,
    input_tokens INTEGER,
    output_tokens INTEGER
);
CREATE INDEX idx_briefs_day ON briefs (day);
)sql";

constexpr std::string_view kStep02 = R"sql(
CREATE TABLE feeds (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    url TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL,
    enabled INTEGER NOT NULL DEFAULT 1,
    builtin INTEGER NOT NULL DEFAULT 0,
    last_fetch_ms INTEGER,
    last_error TEXT,
    created_at INTEGER NOT NULL
);
CREATE TABLE news_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    feed_id INTEGER,
    guid TEXT NOT NULL UNIQUE,
    url TEXT NOT NULL DEFAULT '',
    title TEXT NOT NULL,
    summary TEXT NOT NULL DEFAULT '',
    published_ms INTEGER,
    fetched_ms INTEGER NOT NULL,
    status TEXT NOT NULL
);
CREATE TABLE news_analysis (
    item_id INTEGER PRIMARY KEY,
    analyzed_ms INTEGER NOT NULL,
    provider TEXT NOT NULL,
    relevant INTEGER NOT NULL,
    importance TEXT NOT NULL,
    summary TEXT NOT NULL,
    horizon TEXT NOT NULL,
    impacts TEXT NOT NULL
);
CREATE TABLE news_reactions (
    item_id INTEGER NOT NULL,
    symbol TEXT NOT NULL,
    horizon TEXT NOT NULL,
    at_ms INTEGER NOT NULL,
    price REAL NOT NULL,
    PRIMARY KEY (item_id, symbol, horizon)
);
CREATE INDEX idx_news_published ON news_items (published_ms);
CREATE INDEX idx_news_status ON news_items (status);
)sql";

constexpr std::string_view kStep03 = R"sql(
CREATE TABLE reviews (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at INTEGER NOT NULL,
    period_start_ms INTEGER NOT NULL,
    status TEXT NOT NULL,
    provider TEXT NOT NULL,
    review TEXT,
    error TEXT
);
)sql";

constexpr std::string_view kStep04 = R"sql(
CREATE TABLE chat_messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at INTEGER NOT NULL,
    role TEXT NOT NULL,
    content TEXT NOT NULL,
    kind TEXT NOT NULL DEFAULT 'chat',
    provider TEXT NOT NULL DEFAULT ''
);
CREATE TABLE proposals (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at INTEGER NOT NULL,
    message_id INTEGER,
    kind TEXT NOT NULL,
    symbol TEXT NOT NULL,
    side TEXT NOT NULL,
    ticket INTEGER NOT NULL DEFAULT 0,
    risk_pct REAL NOT NULL DEFAULT 0,
    sl_points INTEGER NOT NULL DEFAULT 0,
    tp_points INTEGER NOT NULL DEFAULT 0,
    confidence TEXT NOT NULL,
    rationale TEXT NOT NULL,
    expires_at INTEGER NOT NULL,
    status TEXT NOT NULL,
    decided_by TEXT,
    decided_at INTEGER,
    lots REAL,
    result TEXT
);
CREATE INDEX idx_proposals_status ON proposals (status);
)sql";

constexpr std::string_view kStep05 = R"sql(
ALTER TABLE proposals ADD COLUMN sl_price REAL NOT NULL DEFAULT 0;
ALTER TABLE proposals ADD COLUMN tp_price REAL NOT NULL DEFAULT 0;
)sql";

constexpr std::string_view kStep06 = R"sql(
CREATE TABLE deep_dives (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at INTEGER NOT NULL,
    symbol TEXT NOT NULL,
    provider TEXT NOT NULL,
    status TEXT NOT NULL,
    technicals TEXT,
    result TEXT,
    error TEXT
);
ALTER TABLE briefs ADD COLUMN market TEXT;
CREATE INDEX idx_deep_dives_symbol ON deep_dives (symbol, created_at);
)sql";

constexpr std::string_view kStep07 = R"sql(
CREATE TABLE memory (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind TEXT NOT NULL,
    ref_id INTEGER NOT NULL,
    chunk TEXT NOT NULL DEFAULT '',
    day TEXT NOT NULL,
    symbol TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL,
    text TEXT NOT NULL,
    model TEXT NOT NULL,
    embedding BLOB NOT NULL,
    UNIQUE (kind, ref_id, chunk)
);
CREATE INDEX idx_memory_symbol ON memory (symbol, day);
)sql";

constexpr std::string_view kStep08 = R"sql(
CREATE TABLE app_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    at_ms INTEGER NOT NULL,
    level TEXT NOT NULL,
    source TEXT NOT NULL,
    message TEXT NOT NULL
);
CREATE INDEX idx_app_log_level ON app_log (level, id);
)sql";

constexpr std::string_view kStep09 = R"sql(
CREATE TABLE bars (
    symbol TEXT NOT NULL,
    tf TEXT NOT NULL,
    t INTEGER NOT NULL,
    open REAL NOT NULL,
    high REAL NOT NULL,
    low REAL NOT NULL,
    close REAL NOT NULL,
    volume REAL NOT NULL DEFAULT 0,
    PRIMARY KEY (symbol, tf, t)
) WITHOUT ROWID;
CREATE TABLE bar_series (
    symbol TEXT NOT NULL,
    tf TEXT NOT NULL,
    digits INTEGER NOT NULL DEFAULT 5,
    source TEXT NOT NULL DEFAULT '',
    updated_at INTEGER NOT NULL,
    PRIMARY KEY (symbol, tf)
);
CREATE TABLE backtests (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at INTEGER NOT NULL,
    name TEXT NOT NULL,
    symbol TEXT NOT NULL,
    tf TEXT NOT NULL,
    config TEXT NOT NULL,
    summary TEXT NOT NULL,
    result TEXT NOT NULL,
    shared INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_backtests_symbol ON backtests (symbol, created_at);
)sql";

constexpr std::string_view kStep10 = R"sql(
CREATE TABLE calendar_events (
    at_ms INTEGER NOT NULL,
    currency TEXT NOT NULL,
    title TEXT NOT NULL,
    impact TEXT NOT NULL,
    forecast TEXT NOT NULL DEFAULT '',
    previous TEXT NOT NULL DEFAULT '',
    fetched_ms INTEGER NOT NULL,
    PRIMARY KEY (at_ms, currency, title)
) WITHOUT ROWID;
)sql";

constexpr std::string_view kStep11 = R"sql(
ALTER TABLE deep_dives ADD COLUMN research TEXT;
)sql";

constexpr std::string_view kStep12 = R"sql(
ALTER TABLE proposals ADD COLUMN auto_note TEXT;
)sql";

constexpr std::string_view kStep13 = R"sql(
CREATE TABLE llm_usage (
    id INTEGER PRIMARY KEY,
    at_ms INTEGER NOT NULL,
    task TEXT NOT NULL,
    provider TEXT NOT NULL,
    model TEXT NOT NULL,
    input_tokens INTEGER,
    output_tokens INTEGER,
    web_searches INTEGER,
    cost_usd REAL,
    ok INTEGER NOT NULL,
    ms INTEGER NOT NULL
);
CREATE INDEX llm_usage_at ON llm_usage (at_ms);
)sql";

constexpr std::string_view kStep14 = R"sql(
CREATE TABLE managed_trades (
    ticket INTEGER PRIMARY KEY,
    initial_sl REAL NOT NULL,
    initial_risk REAL NOT NULL,
    first_seen_ms INTEGER NOT NULL
);
)sql";

constexpr std::string_view kStep15 = R"sql(
CREATE TABLE closed_trades (
    ticket INTEGER PRIMARY KEY,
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
    seen_ms INTEGER NOT NULL
);
CREATE INDEX idx_closed_trades_close ON closed_trades (close_ms);
)sql";

constexpr std::string_view kStep16 = R"sql(
ALTER TABLE proposals ADD COLUMN quality INTEGER;
ALTER TABLE proposals ADD COLUMN quality_note TEXT;
ALTER TABLE proposals ADD COLUMN slippage_points REAL;
)sql";

constexpr std::string_view kStep17 = R"sql(
CREATE TABLE proposal_outcomes (
    proposal_id INTEGER PRIMARY KEY,
    scored_ms INTEGER NOT NULL,
    outcome TEXT NOT NULL,
    r REAL NOT NULL DEFAULT 0,
    entry REAL NOT NULL DEFAULT 0,
    exit_t INTEGER,
    mfe_r REAL,
    mae_r REAL
);
CREATE TABLE IF NOT EXISTS app_kv (
    k TEXT PRIMARY KEY,
    v TEXT NOT NULL
);
ALTER TABLE proposals ADD COLUMN entry_price REAL;
ALTER TABLE proposals ADD COLUMN entry_spread REAL;
ALTER TABLE proposals ADD COLUMN entry_bt INTEGER;
)sql";

constexpr std::string_view kStep18 = R"sql(
ALTER TABLE proposals ADD COLUMN probability REAL;
ALTER TABLE proposals ADD COLUMN hold_hours INTEGER;
ALTER TABLE proposals ADD COLUMN invalidation TEXT;
ALTER TABLE proposals ADD COLUMN cost_pct_r REAL;
ALTER TABLE proposals ADD COLUMN rule_fired INTEGER;
ALTER TABLE proposals ADD COLUMN rule_note TEXT;
ALTER TABLE proposals ADD COLUMN prompt_version TEXT;
ALTER TABLE proposals ADD COLUMN model TEXT;
)sql";

constexpr std::string_view kStep19 = R"sql(
CREATE TABLE backtest_trials (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at INTEGER NOT NULL,
    symbol TEXT NOT NULL,
    tf TEXT NOT NULL,
    name TEXT NOT NULL,
    config_hash TEXT NOT NULL,
    sharpe REAL,
    expectancy_r REAL NOT NULL DEFAULT 0,
    trades INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_backtest_trials_sym ON backtest_trials (symbol, tf);
)sql";

constexpr std::string_view kStep20 = R"sql(
CREATE TABLE spread_samples (
    symbol TEXT NOT NULL,
    how INTEGER NOT NULL,
    n INTEGER NOT NULL DEFAULT 0,
    sum REAL NOT NULL DEFAULT 0,
    max REAL NOT NULL DEFAULT 0,
    updated_at INTEGER NOT NULL,
    PRIMARY KEY (symbol, how)
);
ALTER TABLE proposals ADD COLUMN fill_price REAL;
ALTER TABLE proposals ADD COLUMN exec_spread_points REAL;
ALTER TABLE proposals ADD COLUMN shortfall_points REAL;
)sql";

constexpr std::string_view kStep21 = R"sql(
CREATE TABLE cot_reports (
    market TEXT NOT NULL,
    day TEXT NOT NULL,
    oi REAL NOT NULL,
    long REAL NOT NULL,
    short REAL NOT NULL,
    am_long REAL,
    am_short REAL,
    PRIMARY KEY (market, day)
) WITHOUT ROWID;
CREATE TABLE yields (
    series TEXT NOT NULL,
    day TEXT NOT NULL,
    value REAL NOT NULL,
    PRIMARY KEY (series, day)
) WITHOUT ROWID;
CREATE TABLE paper_signals (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at INTEGER NOT NULL,
    symbol TEXT NOT NULL,
    side TEXT NOT NULL,
    reason TEXT NOT NULL DEFAULT '',
    score INTEGER,
    regime TEXT NOT NULL DEFAULT '',
    quality INTEGER,
    sl_points INTEGER NOT NULL,
    tp_points INTEGER NOT NULL,
    entry_price REAL NOT NULL,
    entry_spread REAL NOT NULL DEFAULT 0,
    entry_bt INTEGER NOT NULL,
    funds_with INTEGER,
    funds_crowded INTEGER,
    rates_with INTEGER,
    outcome TEXT,
    r REAL,
    scored_ms INTEGER,
    exit_t INTEGER
);
CREATE TABLE price_watches (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at INTEGER NOT NULL,
    symbol TEXT NOT NULL,
    direction TEXT NOT NULL,
    price REAL NOT NULL,
    note TEXT NOT NULL DEFAULT '',
    expires_at INTEGER NOT NULL,
    status TEXT NOT NULL DEFAULT 'active',
    fired_at INTEGER
);
ALTER TABLE proposals ADD COLUMN probability_adjusted REAL;
CREATE INDEX idx_paper_open ON paper_signals (symbol, side) WHERE outcome IS NULL;
)sql";

constexpr std::string_view kStep22 = R"sql(
CREATE TABLE journal_entries (
    ticket INTEGER PRIMARY KEY,
    reason TEXT NOT NULL DEFAULT '',
    notes TEXT NOT NULL DEFAULT '',
    plan_score INTEGER,
    mood TEXT,
    reviewed_ms INTEGER,
    detected_ms INTEGER,
    updated_ms INTEGER NOT NULL
);
CREATE TABLE journal_entry_tags (
    ticket INTEGER NOT NULL,
    tag_id INTEGER NOT NULL REFERENCES journal_tags(id),
    state TEXT NOT NULL,
    origin TEXT NOT NULL,
    note TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (ticket, tag_id)
);
CREATE TABLE journal_tags (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind TEXT NOT NULL,
    name TEXT NOT NULL,
    archived INTEGER NOT NULL DEFAULT 0,
    builtin INTEGER NOT NULL DEFAULT 0,
    UNIQUE (kind, name)
);
INSERT INTO journal_tags (kind, name, archived, builtin) VALUES
    ('setup', 'breakout', 0, 1),
    ('setup', 'pullback in trend', 0, 1),
    ('setup', 'range fade', 0, 1),
    ('setup', 'reversal', 0, 1),
    ('setup', 'news trade', 0, 1),
    ('setup', 'carry or swing', 0, 1),
    ('setup', 'trend rule', 0, 1),
    ('mistake', 'entered early', 0, 1),
    ('mistake', 'chased the entry', 0, 1),
    ('mistake', 'no stop loss', 0, 1),
    ('mistake', 'moved the stop further', 0, 1),
    ('mistake', 'closed early', 0, 1),
    ('mistake', 'held too long', 0, 1),
    ('mistake', 'oversized', 0, 1),
    ('mistake', 'revenge trade', 0, 1),
    ('mistake', 'traded through news', 0, 1),
    ('mistake', 'outside my sessions', 0, 1),
    ('mistake', 'broke a rule', 0, 1);
)sql";

constexpr std::string_view kStep23 = R"sql(
CREATE TABLE journal_images (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    ticket INTEGER NOT NULL,
    file TEXT NOT NULL,
    caption TEXT NOT NULL DEFAULT '',
    added_ms INTEGER NOT NULL
);
ALTER TABLE journal_entries ADD COLUMN mfe_r REAL;
ALTER TABLE journal_entries ADD COLUMN mae_r REAL;
ALTER TABLE journal_entries ADD COLUMN picture_ms INTEGER;
CREATE INDEX idx_journal_images_ticket ON journal_images (ticket);
)sql";

constexpr std::string_view kStep24 = R"sql(
CREATE TABLE rules (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at INTEGER NOT NULL,
    name TEXT NOT NULL UNIQUE,
    config TEXT NOT NULL,
    symbols TEXT NOT NULL DEFAULT '[]',
    enabled INTEGER NOT NULL DEFAULT 0,
    mode TEXT NOT NULL DEFAULT 'paper',
    backtest_id INTEGER,
    last_run_ms INTEGER,
    last_run TEXT
);
ALTER TABLE paper_signals ADD COLUMN rule_id INTEGER;
)sql";

constexpr std::string_view kStep25 = R"sql(
CREATE TABLE chat_attachments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    message_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    media_type TEXT NOT NULL,
    size INTEGER NOT NULL,
    data BLOB NOT NULL
);
CREATE INDEX idx_chat_attachments_message ON chat_attachments (message_id);
)sql";

constexpr std::string_view kStep26 = R"sql(
ALTER TABLE proposals ADD COLUMN lead_view TEXT;
ALTER TABLE proposals ADD COLUMN lead_note TEXT;
)sql";

constexpr std::string_view kStep27 = R"sql(
CREATE TABLE support_tickets (
    id TEXT PRIMARY KEY,
    token TEXT NOT NULL,
    created_ms INTEGER NOT NULL
);
)sql";

constexpr std::string_view kStep28 = R"sql(
CREATE TABLE announcements_read (
    id TEXT PRIMARY KEY,
    read_ms INTEGER NOT NULL
);
)sql";

constexpr std::string_view kStep29 = R"sql(
CREATE TABLE trade_presets (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE,
    rules TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE TABLE trade_rule_trades (
    ticket INTEGER PRIMARY KEY,
    preset_id INTEGER,
    picked_by TEXT NOT NULL DEFAULT 'default',
    symbol TEXT NOT NULL DEFAULT '',
    side TEXT NOT NULL DEFAULT '',
    open_price REAL NOT NULL DEFAULT 0,
    open_ms INTEGER NOT NULL DEFAULT 0,
    point REAL NOT NULL DEFAULT 0,
    initial_sl REAL NOT NULL DEFAULT 0,
    initial_lots REAL NOT NULL DEFAULT 0,
    be_done INTEGER NOT NULL DEFAULT 0,
    p1_done INTEGER NOT NULL DEFAULT 0,
    p2_done INTEGER NOT NULL DEFAULT 0,
    time_done INTEGER NOT NULL DEFAULT 0,
    trail_on INTEGER NOT NULL DEFAULT 0,
    seen INTEGER NOT NULL DEFAULT 0,
    last_action TEXT,
    last_action_ms INTEGER,
    retry_after_ms INTEGER NOT NULL DEFAULT 0,
    first_seen_ms INTEGER NOT NULL
);
CREATE INDEX idx_trade_rule_trades_open ON trade_rule_trades (symbol, open_ms);
INSERT INTO trade_presets (name, rules, created_at) VALUES
    ('Standard', '{"breakeven":true,"be_at":1,"be_unit":"r","be_buffer_points":10,"trail":"atr","trail_from_r":2,"trail_atr":2,"trail_tf":"H1","partial1_r":2,"partial1_pct":50,"be_after_partial":true}', 0),
    ('Breakeven only', '{"breakeven":true,"be_at":1,"be_unit":"r","be_buffer_points":10,"trail":"off"}', 0);
)sql";

constexpr std::string_view kStep30 = R"sql(
CREATE TABLE challenges (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    run_id INTEGER NOT NULL DEFAULT 0,
    phase INTEGER NOT NULL,
    name TEXT NOT NULL,
    account TEXT NOT NULL,
    start_balance REAL NOT NULL,
    start_ms INTEGER NOT NULL,
    rules TEXT NOT NULL,
    state TEXT NOT NULL,
    status TEXT NOT NULL,
    reason TEXT NOT NULL DEFAULT '',
    ended_ms INTEGER,
    active INTEGER NOT NULL DEFAULT 1,
    created_ms INTEGER NOT NULL
);
CREATE INDEX idx_challenges_run ON challenges (run_id);
)sql";

constexpr std::string_view kStep31 = R"sql(
CREATE TABLE price_alerts (
    id TEXT PRIMARY KEY,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    symbol TEXT NOT NULL,
    kind TEXT NOT NULL,
    level REAL,
    timeframe TEXT NOT NULL DEFAULT '',
    ma_type TEXT NOT NULL DEFAULT '',
    period INTEGER,
    note TEXT NOT NULL DEFAULT '',
    every_time INTEGER NOT NULL DEFAULT 0,
    cooldown_min INTEGER NOT NULL DEFAULT 60,
    expires_at INTEGER,
    status TEXT NOT NULL DEFAULT 'active',
    source TEXT NOT NULL DEFAULT 'app',
    last_price REAL,
    last_bar INTEGER,
    last_fired_at INTEGER,
    fired_count INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE price_alert_fires (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    alert_id TEXT NOT NULL,
    at INTEGER NOT NULL,
    symbol TEXT NOT NULL,
    title TEXT NOT NULL,
    body TEXT NOT NULL,
    price REAL
);
CREATE INDEX idx_price_alerts_status ON price_alerts (status);
CREATE INDEX idx_price_alert_fires_at ON price_alert_fires (at);
)sql";

constexpr std::string_view kStep32 = R"sql(
CREATE TABLE replay_sessions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    symbol TEXT NOT NULL,
    timeframe TEXT NOT NULL,
    digits INTEGER NOT NULL,
    start_balance REAL NOT NULL,
    spread_points REAL NOT NULL,
    pip_value REAL NOT NULL,
    start_t INTEGER NOT NULL,
    cursor_t INTEGER NOT NULL,
    lots REAL NOT NULL,
    actions TEXT NOT NULL DEFAULT '[]',
    finished_at INTEGER,
    summary TEXT
);
)sql";

constexpr std::string_view kStep33 = R"sql(
CREATE TABLE companion_messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at INTEGER NOT NULL,
    role TEXT NOT NULL,
    content TEXT NOT NULL,
    screen TEXT NOT NULL DEFAULT '',
    mood TEXT NOT NULL DEFAULT '',
    reply_to INTEGER
);
)sql";

constexpr std::string_view kStep34 = R"sql(
ALTER TABLE companion_messages ADD COLUMN source TEXT NOT NULL DEFAULT 'ai';
)sql";

constexpr std::string_view kStep35 = R"sql(
CREATE TABLE journal_rule_answers (
    ticket INTEGER NOT NULL,
    rule_id INTEGER NOT NULL REFERENCES playbook_rules(id),
    state TEXT NOT NULL,
    note TEXT NOT NULL DEFAULT '',
    updated_ms INTEGER NOT NULL,
    PRIMARY KEY (ticket, rule_id)
);
CREATE TABLE journal_trade_playbooks (
    ticket INTEGER PRIMARY KEY,
    account TEXT NOT NULL DEFAULT '',
    version_id INTEGER NOT NULL REFERENCES playbook_versions(id),
    assigned_ms INTEGER NOT NULL,
    reviewed_ms INTEGER
);
CREATE TABLE playbooks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    archived INTEGER NOT NULL DEFAULT 0,
    example TEXT NOT NULL DEFAULT '',
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL
);
CREATE TABLE playbook_rules (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    version_id INTEGER NOT NULL REFERENCES playbook_versions(id),
    grp TEXT NOT NULL,
    position INTEGER NOT NULL,
    text TEXT NOT NULL,
    required INTEGER NOT NULL DEFAULT 1,
    UNIQUE (version_id, position)
);
CREATE TABLE playbook_versions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    playbook_id INTEGER NOT NULL REFERENCES playbooks(id),
    version INTEGER NOT NULL,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    rationale TEXT NOT NULL DEFAULT '',
    market_context TEXT NOT NULL DEFAULT '',
    created_ms INTEGER NOT NULL,
    UNIQUE (playbook_id, version)
);
CREATE INDEX idx_journal_trade_playbooks_version ON journal_trade_playbooks (version_id);
CREATE INDEX idx_playbook_versions_pb ON playbook_versions (playbook_id);
)sql";

constexpr std::string_view kStep36 = R"sql(
CREATE TABLE filter_presets (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    schema INTEGER NOT NULL,
    conditions TEXT NOT NULL,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL
);
CREATE INDEX idx_closed_trades_symbol ON closed_trades (symbol, close_ms);
CREATE INDEX idx_closed_trades_open ON closed_trades (open_ms);
)sql";

constexpr std::string_view kStep37 = R"sql(
CREATE TABLE trade_review_progress (
    ticket INTEGER PRIMARY KEY,
    account TEXT NOT NULL DEFAULT '',
    timeframe TEXT NOT NULL,
    cursor_t INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL
);
)sql";

constexpr std::string_view kStep38 = R"sql(
CREATE TABLE strategy_lineages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL
);
CREATE TABLE strategy_drafts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    lineage_id INTEGER NOT NULL REFERENCES strategy_lineages(id),
    revision INTEGER NOT NULL,
    parent_id INTEGER REFERENCES strategy_drafts(id),
    origin TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'ok',
    description TEXT NOT NULL,
    answers TEXT NOT NULL DEFAULT '[]',
    decisions TEXT NOT NULL DEFAULT '[]',
    response TEXT NOT NULL,
    review TEXT NOT NULL DEFAULT '[]',
    config TEXT NOT NULL,
    config_hash TEXT NOT NULL,
    provider TEXT NOT NULL DEFAULT '',
    model TEXT NOT NULL DEFAULT '',
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    UNIQUE (lineage_id, revision)
);
CREATE TABLE strategy_explanations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    draft_id INTEGER NOT NULL REFERENCES strategy_drafts(id),
    backtest_id INTEGER NOT NULL,
    content TEXT NOT NULL,
    provider TEXT NOT NULL DEFAULT '',
    model TEXT NOT NULL DEFAULT '',
    created_ms INTEGER NOT NULL
);
ALTER TABLE backtests ADD COLUMN draft_id INTEGER;
CREATE INDEX idx_backtests_draft ON backtests (draft_id);
CREATE INDEX idx_strategy_drafts_lineage ON strategy_drafts (lineage_id, revision);
)sql";

constexpr std::string_view kStep39 = R"sql(
CREATE TABLE companion_actions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    at_ms INTEGER NOT NULL,
    skill TEXT NOT NULL,
    summary TEXT NOT NULL,
    outcome TEXT NOT NULL,
    detail TEXT NOT NULL DEFAULT ''
);
CREATE TABLE companion_reminders (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_ms INTEGER NOT NULL,
    due_ms INTEGER NOT NULL,
    text TEXT NOT NULL,
    done INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_companion_actions_at ON companion_actions (at_ms);
)sql";

constexpr std::string_view kStep40 = R"sql(
CREATE TABLE companion_moods (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    at_ms INTEGER NOT NULL,
    mood TEXT NOT NULL,
    note TEXT NOT NULL DEFAULT ''
);
CREATE TABLE trade_fills (
    ticket INTEGER PRIMARY KEY,
    at_ms INTEGER NOT NULL,
    symbol TEXT NOT NULL,
    side TEXT NOT NULL,
    expected REAL NOT NULL,
    price REAL NOT NULL,
    slip_points REAL NOT NULL,
    spread_points REAL
);
CREATE TABLE pretrade_checks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    at_ms INTEGER NOT NULL,
    ticket INTEGER NOT NULL,
    symbol TEXT NOT NULL,
    side TEXT NOT NULL,
    items TEXT NOT NULL,
    broken INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_trade_fills_at ON trade_fills (at_ms);
CREATE INDEX idx_pretrade_checks_at ON pretrade_checks (at_ms);
CREATE INDEX idx_pretrade_checks_ticket ON pretrade_checks (ticket);
)sql";

constexpr std::string_view kStep41 = R"sql(
ALTER TABLE strategy_drafts ADD COLUMN resolutions TEXT;
)sql";

constexpr std::string_view kStep42 = R"sql(
CREATE TABLE trading_days (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account TEXT NOT NULL DEFAULT '',
    day TEXT NOT NULL,
    offset_s INTEGER,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    lesson TEXT NOT NULL DEFAULT '',
    lesson_ms INTEGER,
    UNIQUE (account, day)
);
CREATE TABLE trading_day_plans (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    day_id INTEGER NOT NULL REFERENCES trading_days(id),
    version INTEGER NOT NULL,
    content TEXT NOT NULL,
    committed_ms INTEGER NOT NULL,
    after_trading TEXT NOT NULL,
    after_day_end TEXT NOT NULL,
    UNIQUE (day_id, version)
);
CREATE TABLE trading_day_plan_playbooks (
    plan_id INTEGER NOT NULL REFERENCES trading_day_plans(id),
    version_id INTEGER NOT NULL REFERENCES playbook_versions(id),
    PRIMARY KEY (plan_id, version_id)
);
CREATE TABLE trading_day_reviews (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    day_id INTEGER NOT NULL REFERENCES trading_days(id),
    completed_ms INTEGER NOT NULL,
    reopened_ms INTEGER,
    plan_id INTEGER REFERENCES trading_day_plans(id),
    reflection TEXT NOT NULL DEFAULT '',
    fingerprint TEXT NOT NULL,
    snapshot TEXT NOT NULL
);
CREATE TABLE trading_day_notes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    day_id INTEGER NOT NULL REFERENCES trading_days(id),
    at_ms INTEGER NOT NULL,
    phase TEXT NOT NULL,
    text TEXT NOT NULL
);
CREATE TABLE trading_day_summaries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    day_id INTEGER NOT NULL REFERENCES trading_days(id),
    created_ms INTEGER NOT NULL,
    fingerprint TEXT NOT NULL,
    content TEXT NOT NULL,
    provider TEXT NOT NULL DEFAULT '',
    model TEXT NOT NULL DEFAULT ''
);
CREATE INDEX idx_trading_day_plans_day ON trading_day_plans (day_id, version);
CREATE INDEX idx_trading_day_plan_playbooks_version ON trading_day_plan_playbooks (version_id);
CREATE INDEX idx_trading_day_reviews_day ON trading_day_reviews (day_id, completed_ms);
CREATE INDEX idx_trading_day_notes_day ON trading_day_notes (day_id, at_ms);
CREATE INDEX idx_trading_day_summaries_day ON trading_day_summaries (day_id, created_ms);
)sql";

constexpr std::string_view kStep43 = R"sql(
CREATE TABLE journal_categories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    scope TEXT NOT NULL,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    multi INTEGER NOT NULL DEFAULT 0,
    position INTEGER NOT NULL DEFAULT 0,
    archived INTEGER NOT NULL DEFAULT 0,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    UNIQUE (scope, name COLLATE NOCASE)
);
CREATE TABLE journal_category_values (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    category_id INTEGER NOT NULL REFERENCES journal_categories(id),
    name TEXT NOT NULL,
    position INTEGER NOT NULL DEFAULT 0,
    archived INTEGER NOT NULL DEFAULT 0,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    UNIQUE (category_id, name COLLATE NOCASE)
);
CREATE TABLE trade_category_values (
    ticket INTEGER NOT NULL,
    account TEXT NOT NULL DEFAULT '',
    value_id INTEGER NOT NULL REFERENCES journal_category_values(id),
    state TEXT NOT NULL DEFAULT 'confirmed',
    assigned_ms INTEGER NOT NULL,
    PRIMARY KEY (ticket, value_id)
);
CREATE TABLE compare_reports (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    schema INTEGER NOT NULL,
    definition TEXT NOT NULL,
    created_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL
);
CREATE TABLE trading_day_category_values (
    day_id INTEGER NOT NULL REFERENCES trading_days(id),
    value_id INTEGER NOT NULL REFERENCES journal_category_values(id),
    assigned_ms INTEGER NOT NULL,
    PRIMARY KEY (day_id, value_id)
);
ALTER TABLE trading_day_reviews ADD COLUMN context_fp TEXT;
CREATE INDEX idx_journal_category_values_category ON journal_category_values (category_id, position);
CREATE INDEX idx_trade_category_values_value ON trade_category_values (value_id);
CREATE INDEX idx_trading_day_category_values_value ON trading_day_category_values (value_id);
)sql";

constexpr std::string_view kSteps[] = {
    kStep01, kStep02, kStep03, kStep04, kStep05, kStep06, kStep07, kStep08, kStep09, kStep10, kStep11, kStep12, kStep13, kStep14, kStep15, kStep16, kStep17, kStep18, kStep19, kStep20, kStep21, kStep22, kStep23, kStep24, kStep25, kStep26, kStep27, kStep28, kStep29, kStep30, kStep31, kStep32, kStep33, kStep34, kStep35, kStep36, kStep37, kStep38, kStep39, kStep40, kStep41, kStep42, kStep43,
};

}  // namespace

std::span<const std::string_view> steps_01_to_43() { return kSteps; }

}  // namespace corvane::records

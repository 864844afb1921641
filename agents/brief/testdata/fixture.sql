-- The brief building blocks' fixture: applied after the upgrade runner to a temporary history.db.
-- Times are relative to the moment the script runs (calendar, news), so the application started on
-- it sees the same window every time.
-- `now_ms` below: CAST(strftime('%s','now') AS INTEGER) * 1000.

-- Calendar: the window of the calendar panel is 3 hours back to `days` ahead.
INSERT INTO calendar_events (at_ms, currency, title, impact, forecast, previous, fetched_ms) VALUES
  (CAST(strftime('%s','now') AS INTEGER) * 1000 - 4 * 3600000, 'USD', 'Too old to show', 'high', '', '', 0),
  (CAST(strftime('%s','now') AS INTEGER) * 1000 - 2 * 3600000, 'EUR', 'German Ifo', 'medium', '88.1', '87.9', 0),
  (CAST(strftime('%s','now') AS INTEGER) * 1000 + 3 * 3600000, 'USD', 'CPI m/m', 'high', '0.3%', '0.2%', 0),
  (CAST(strftime('%s','now') AS INTEGER) * 1000 + 3 * 3600000, 'JPY', 'Bank Holiday', 'Holiday', '', '', 0),
  (CAST(strftime('%s','now') AS INTEGER) * 1000 + 26 * 3600000, 'GBP', 'Retail Sales', 'low', '', '0.1%', 0),
  (CAST(strftime('%s','now') AS INTEGER) * 1000 + 3 * 86400000, 'EUR', 'ECB Rate Decision', 'high', '2.00%', '2.00%', 0),
  (CAST(strftime('%s','now') AS INTEGER) * 1000 + 20 * 86400000, 'AUD', 'Far away', 'high', '', '', 0);

-- News: one feed of the trader's, classified items with reactions, one pasted item waiting.
INSERT INTO feeds (url, title, enabled, builtin, last_fetch_ms, last_error, created_at) VALUES
  ('https://desk.example/rss', 'Desk notes', 1, 0, 1700000000000, 'HTTP 503', 1700000000000);
INSERT INTO news_items (feed_id, guid, url, title, summary, published_ms, fetched_ms, status) VALUES
  ((SELECT id FROM feeds WHERE title = 'Desk notes'), 'fx-1', 'https://desk.example/1', 'Fed holds rates',
   'The Fed left rates unchanged.', CAST(strftime('%s','now') AS INTEGER) * 1000 - 3600000,
   CAST(strftime('%s','now') AS INTEGER) * 1000 - 3500000, 'analyzed'),
  (NULL, 'manual:1:0', '', 'Pasted note', 'Watch the yen.', CAST(strftime('%s','now') AS INTEGER) * 1000,
   CAST(strftime('%s','now') AS INTEGER) * 1000, 'pending');
INSERT INTO news_analysis (item_id, analyzed_ms, provider, relevant, importance, summary, horizon, impacts) VALUES
  ((SELECT id FROM news_items WHERE guid = 'fx-1'), CAST(strftime('%s','now') AS INTEGER) * 1000, 'Claude API', 1,
   'high', 'Dollar support', 'days',
   '[{"symbol":"EURUSD","direction":"bearish","magnitude":"medium","rationale":"rates"}]');
INSERT INTO news_reactions (item_id, symbol, horizon, at_ms, price) VALUES
  ((SELECT id FROM news_items WHERE guid = 'fx-1'), 'EURUSD', '0', CAST(strftime('%s','now') AS INTEGER) * 1000, 1.085);

-- Proposals of the code desks and of the lead.
INSERT INTO proposals (created_at, kind, symbol, side, confidence, rationale, expires_at, status, model, ticket,
                       decided_at) VALUES
  (0, 'open', 'eurusd', 'buy', 'medium', 'trend', CAST(strftime('%s','now') AS INTEGER) * 1000 + 3600000, 'pending',
   'trend desk (code)', 0, NULL),
  (0, 'open', 'XAUUSD', 'sell', 'medium', 'trend', 0, 'executing', 'trend portfolio (code)', 0, NULL),
  (0, 'open', 'GBPUSD', 'buy', 'medium', 'expired', 0, 'pending', 'trend desk (code)', 0, NULL),
  (0, 'open', 'USDJPY', 'buy', 'medium', 'lead idea', CAST(strftime('%s','now') AS INTEGER) * 1000 + 3600000,
   'pending', 'claude', 0, NULL),
  (0, 'close', 'AUDUSD', 'sell', 'medium', 'lead closed it', 0, 'executed', 'claude',
   0, CAST(strftime('%s','now') AS INTEGER) * 1000 - 3600000),
  (0, 'open', 'USDCAD', 'buy', 'medium', 'trend', 0, 'executed', 'trend desk (code)', 4401, NULL);

-- A code-desk trade that closed at its stop.
INSERT INTO closed_trades (account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, profit, open_ms,
                           close_ms, seen_ms, status, position_id) VALUES
  (1, 'position', 4401, 'USDCAD', 'buy', 0.1, 1.35, 1.34, -70, 0,
   CAST(strftime('%s','now') AS INTEGER) * 1000 - 7200000, CAST(strftime('%s','now') AS INTEGER) * 1000 - 3000000,
   'active', 4401);

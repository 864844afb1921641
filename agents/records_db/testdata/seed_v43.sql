-- A version-43 database with a little of everything step 44 re-keys and steps 45-47 read.
INSERT INTO closed_trades (ticket, symbol, side, lots, open_price, close_price, profit, swap, commission, open_ms, close_ms, seen_ms)
VALUES (1001, 'EURUSD', 'BUY', 0.10, 1.1000, 1.1050, 50.004, -1.2, -0.7, 1000, 2000, 2100),
       (1002, 'GBPUSD', 'SELL', 0.20, 1.2700, 1.2750, -100.0, 0, -1.4, 3000, 4000, 4100),
       (1003, 'XAUUSD', 'BUY', 0.01, 1900.0, 1910.0, 10.0, 0, 0, 5000, 6000, 6100);
INSERT INTO journal_entries (ticket, reason, notes, updated_ms) VALUES (1001, 'breakout', '', 2200), (999, 'orphan', '', 2300);
INSERT INTO journal_tags (kind, name) VALUES ('setup', 'custom');
INSERT INTO journal_entry_tags (ticket, tag_id, state, origin) VALUES (1001, 1, 'confirmed', 'user'), (1002, 8, 'confirmed', 'user');
INSERT INTO journal_images (ticket, file, added_ms) VALUES (1002, 'a.png', 4200);
INSERT INTO trade_review_progress (ticket, timeframe, cursor_t, updated_ms) VALUES (1003, 'H1', 5000, 6200);
INSERT INTO managed_trades (ticket, initial_sl, initial_risk, first_seen_ms) VALUES (1001, 1.0950, 50.0, 1000);
INSERT INTO trade_fills (ticket, at_ms, symbol, side, expected, price, slip_points) VALUES (1001, 1000, 'EURUSD', 'BUY', 1.1, 1.1001, 1.0);
INSERT INTO proposals (created_at, kind, symbol, side, ticket, confidence, rationale, expires_at, status, result)
VALUES (100, 'open', 'EURUSD', 'BUY', 1001, 'high', 'r', 200, 'executed', NULL),
       (110, 'open', 'GBPUSD', 'SELL', 0, 'low', 'r', 210, 'executed', 'Ticket #1002'),
       (120, 'open', 'XAUUSD', 'BUY', 0, 'low', 'r', 220, 'rejected', 'no');
INSERT INTO trading_days (account, day, created_ms, updated_ms, lesson) VALUES ('5551', '2026-01-05', 1, 1, 'patience'),
                                                                              ('7772', '2026-01-05', 2, 2, '');
INSERT INTO trading_day_notes (day_id, at_ms, phase, text) VALUES (2, 5, 'pre', 'note');
INSERT INTO app_kv (k, v) VALUES ('broker_offset_s', '7200'),
                                 ('active_account', '{"id":1}'),
                                 ('performance_account', '{"login":"5551","server":"Demo-1","currency":" usd "}');

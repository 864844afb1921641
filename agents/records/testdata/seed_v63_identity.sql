-- A records database at version 63 holding what the step-64 identity review must find and what it
-- must leave alone. Account 2 is an MT5 account.
INSERT INTO trading_accounts (id, platform, server, login, origin, created_ms) VALUES (2, 'MT5', 's', '42', 'sync', 1);

-- Closed trades. Columns: id, account, ext_kind, ext_id, lots, close price, close_ms, position, deal.
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, profit,
                           open_ms, close_ms, seen_ms, position_id, deal_id) VALUES
  -- A: position 500 closed once, also stored under its closing deal 600 -> reported.
  (10, 2, 'mt5_close', 500, 'EURUSD', 'BUY', 0.5, 1.1, 1.2, 50, 1000, 2000, 1, NULL, NULL),
  (11, 2, 'mt5_close', 600, 'EURUSD', 'BUY', 0.5, 1.1, 1.2, 50, 1000, 2000, 1, 500, 600),
  -- B: x carries a deal number no import set -> not reported.
  (20, 2, 'mt5_close', 510, 'GBPUSD', 'SELL', 1, 1.3, 1.25, 10, 1000, 3000, 1, NULL, 700),
  (21, 2, 'mt5_close', 610, 'GBPUSD', 'SELL', 1, 1.3, 1.25, 10, 1000, 3000, 1, 510, 610),
  -- C: x's deal number 800 came from a disputed import -> reported in pass 1, skipped in pass 2.
  (30, 2, 'mt5_close', 520, 'XAUUSD', 'BUY', 0.1, 2000, 2010, 1, 1000, 4000, 1, NULL, 800),
  (31, 2, 'mt5_close', 620, 'XAUUSD', 'BUY', 0.1, 2000, 2010, 1, 1000, 4000, 1, 520, 620),
  -- D: a close price that differs -> no pair.
  (32, 2, 'mt5_close', 530, 'XAUUSD', 'BUY', 0.1, 2000, 2010, 1, 1000, 5000, 1, NULL, NULL),
  (33, 2, 'mt5_close', 630, 'XAUUSD', 'BUY', 0.1, 2000, 2011, 1, 1000, 5000, 1, 530, 630),
  -- E: deal number from a disputed import, alone -> reported in pass 2.
  (40, 2, 'mt5_close', 540, 'USDJPY', 'BUY', 0.2, 150, 151, 3, 1000, 6000, 1, 540, 900),
  -- F: its import conflict was resolved by replacing -> not reported.
  (41, 2, 'mt5_close', 541, 'USDJPY', 'BUY', 0.2, 150, 151, 3, 1000, 6000, 1, 541, 901),
  -- G: withdrawn -> never reviewed.
  (42, 2, 'mt5_close', 542, 'USDJPY', 'BUY', 0.2, 150, 151, 3, 1000, 6000, 1, 542, 902);
UPDATE closed_trades SET status = 'withdrawn' WHERE id = 42;

INSERT INTO import_batches (id, created_ms, account_id, file_name, fingerprint, parser) VALUES
  (1, 100, 2, 'statement.html', 'fp1', 'mt5_html'),
  (2, 200, 2, 'undone.html', 'fp2', 'mt5_html');
UPDATE import_batches SET undone_ms = 300 WHERE id = 2;

INSERT INTO import_changes (batch_id, trade_id, field, before, after, kind, at_ms) VALUES
  (1, 30, 'deal_id', NULL, '800', 'enrich', 100),
  (1, 40, 'deal_id', NULL, ' 900 ', 'enrich', 100),
  (1, 41, 'deal_id', NULL, '901', 'enrich', 100),
  (1, 42, 'deal_id', NULL, '902', 'enrich', 100);
INSERT INTO import_conflicts (batch_id, trade_id, field, existing, incoming, resolved_ms, resolution) VALUES
  (1, 30, 'profit', '1', '1.5', NULL, NULL),
  (1, 40, 'profit', '3', '3.5', 150, 'keep'),
  (1, 41, 'profit', '3', '3.5', 150, 'replace'),
  (1, 42, 'profit', '3', '3.5', NULL, NULL);

-- Statement observations: trade 10's statement shows y's own deal (so no "record"); trade 40's
-- shows deal 900 in batch 1 and a later one in the undone batch 2.
INSERT INTO trade_observations (id, trade_id, source, batch_id, symbol, side, lots, open_price, close_price, profit,
                                swap, commission, open_ms, close_ms, position_id, deal_id, observed_ms) VALUES
  (1, 10, 'import', 1, 'EURUSD', 'BUY', 0.5, 1.1, 1.2, 50, 0, 0, 1000, 2000, 500, 600, 100),
  (2, 40, 'import', 1, 'USDJPY', 'BUY', 0.2, 150, 151, 3.5, 0, -1, 1000, 6000, 540, 900, 100),
  (3, 40, 'import', 2, 'USDJPY', 'BUY', 0.2, 150, 151, 9, 0, 0, 1000, 6000, 540, 999, 200),
  (4, 30, 'import', 1, 'XAUUSD', 'BUY', 0.1, 2000, 2010, 1, 0, 0, 1000, 4000, 520, 800, 100);

-- Journal work on trade 10: an entry with only a mood, and two pictures.
INSERT INTO journal_entries (trade_id, mood, updated_ms) VALUES (10, 'calm', 1);
INSERT INTO journal_images (trade_id, file, added_ms) VALUES (10, 'a.png', 1), (10, 'b.png', 1);
-- An entry with nothing written is no work.
INSERT INTO journal_entries (trade_id, updated_ms) VALUES (11, 1);

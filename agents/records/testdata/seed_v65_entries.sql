-- A records database at version 65 holding executed ideas of every channel for the step-66
-- strategy-entry backfill, with entries that already exist and closed trades to link.
PRAGMA foreign_keys = OFF;
INSERT INTO trading_accounts (id, platform, server, login, origin, created_ms) VALUES
  (2, ' MT5 ', 's', '42', 'sync', 1),
  (3, 'MT4', 's', '43', 'sync', 1);
INSERT INTO rule_versions (id, rule_id, version, config, full_hash, behaviour_fp, name_at_creation, created_ms, origin)
  VALUES (7, 5, 2, '{"symbol":"EURUSD","tf":"H1"}', 'h', 'fp7', 'Breakout', 1, 'user'),
         (8, 6, 1, 'not json', 'h', 'fp8', 'Other', 1, 'user');

INSERT INTO proposals (id, created_at, kind, symbol, side, ticket, risk_pct, sl_points, tp_points, confidence,
                       rationale, expires_at, status, decided_at, result, model, rule_id, rule_version_id, account_id,
                       probability, hold_hours, invalidation)
VALUES
  -- rule idea with its recorded version
  (1, 100, 'open', 'EURUSD', 'BUY', 1001, 1, 200, 400, 'high', 'r', 1, 'executed', 150, 'ticket #1001', 'rule: Breakout', 5, 7, 2, NULL, NULL, NULL),
  -- trend desk idea whose ticket is only in the result text
  (2, 200, 'open', 'EURUSD', 'SELL', 0, 0, 100, 0, 'medium', 't', 1, 'executed', NULL, 'ticket #123 filled', 'trend desk (code)', NULL, NULL, 3, NULL, NULL, NULL),
  -- AI idea
  (3, 300, 'open', ' gbpusd ', ' sell ', 1003, 0, 150, 300, 'low', '  why  ', 1, 'executed', 310, NULL, 'model-x', NULL, NULL, 2, 0.6, 12, NULL),
  -- rule idea without a version, code other than the trend desk, no account, no ticket
  (4, 400, 'open', 'EURUSD', 'BUY', 1004, 0, 0, 0, 'high', 'r', 1, 'executed', NULL, NULL, 'rule: Old', NULL, NULL, 2, NULL, NULL, NULL),
  (5, 500, 'open', 'EURUSD', 'BUY', 1005, 0, 0, 0, 'high', 'r', 1, 'executed', NULL, NULL, 'scanner (code)', NULL, NULL, 2, NULL, NULL, NULL),
  (6, 600, 'open', 'EURUSD', 'BUY', 1006, 0, 0, 0, 'high', 'r', 1, 'executed', NULL, NULL, 'model-x', NULL, NULL, NULL, NULL, NULL, NULL),
  (7, 700, 'open', 'EURUSD', 'BUY', 0, 0, 0, 0, 'high', 'r', 1, 'executed', NULL, 'filled', 'model-x', NULL, NULL, 2, NULL, NULL, NULL),
  -- AI idea whose ticket has an empty placeholder entry: it fills it
  (8, 800, 'open', 'USDJPY', 'BUY', 1008, 0.5, 10, 20, 'high', 'r', 1, 'executed', NULL, NULL, NULL, NULL, NULL, 2, NULL, NULL, 'below 140'),
  -- AI idea whose ticket has an entry holding evidence: left alone
  (9, 900, 'open', 'USDJPY', 'BUY', 1009, 0, 10, 20, 'high', 'r', 1, 'executed', NULL, NULL, NULL, NULL, NULL, 2, NULL, NULL, NULL),
  -- rule idea naming a version of another rule
  (10, 1000, 'open', 'EURUSD', 'BUY', 1010, 0, 0, 0, 'high', 'r', 1, 'executed', NULL, NULL, NULL, 5, 8, 2, NULL, NULL, NULL),
  -- not executed: not read
  (11, 1100, 'open', 'EURUSD', 'BUY', 1011, 0, 0, 0, 'high', 'r', 1, 'rejected', NULL, NULL, NULL, NULL, NULL, 2, NULL, NULL, NULL);

INSERT INTO strat_entries (id, account_id, ns, open_ticket, opened_ms, channel, captured_state, evidence, created_ms) VALUES
  (50, 2, 'mt5_position', 1008, 805, 'external', 'not_recorded', NULL, 5),
  (51, 2, 'mt5_position', 1009, 905, 'external', 'not_recorded', '{"source":"sync"}', 5);

-- Closed trades. Account 2's platform " MT5 " is not exactly three letters, so its closed trades are
-- keyed as MT4 tickets. Account 3: ticket 123 closed in parts (124 from #123, 125 from #124).
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, profit,
                           open_ms, close_ms, seen_ms, comment) VALUES
  (61, 2, 'mt4_ticket', 1001, 'EURUSD', 'BUY', 1, 1, 1, 1, 150, 160, 1, ''),
  (62, 3, 'mt4_ticket', 123, 'EURUSD', 'SELL', 1, 1, 1, 1, 200, 210, 1, ''),
  (63, 3, 'mt4_ticket', 124, 'EURUSD', 'SELL', 1, 1, 1, 1, 201, 220, 1, 'partial close FROM #123'),
  (64, 3, 'mt4_ticket', 125, 'EURUSD', 'SELL', 1, 1, 1, 1, 202, 230, 1, 'from #124'),
  (65, 2, 'mt4_ticket', 1003, 'GBPUSD', 'SELL', 1, 1, 1, 1, 310, 320, 1, '');
-- Trade 65 is under an open identity conflict: it is not linked.
INSERT INTO trade_identity_conflicts (account_id, kind, trade_ids, evidence, preview, created_ms)
  VALUES (2, 'key_mismatch', '[65]', '{"source":"hist2"}', '{}', 1);
INSERT INTO journal_trade_playbooks (trade_id, version_id, assigned_ms) VALUES (61, 1, 1);

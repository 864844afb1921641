-- Every account kind: earlier history (1) with a trade, a connected account with a snapshot and a
-- measured offset (7), an imported account known from statements alone (8), a snapshot newer than
-- its statement (9), and a snapshot no later than its statement, currency from the snapshot (10).
INSERT INTO trading_accounts (id, platform, server, login, currency, name, origin, created_ms, offset_s, info) VALUES
  (7, 'MT5', 'Demo', '70', 'USD', '', 'bridge', 10, 7200,
   '{"account":"70","broker":"B","server":"Demo","currency":"USD","balance":1000.0,"seen_ms":5000}'),
  (8, 'MT4', 'Live', '80', 'USD', 'Swing <&> "one"', 'import', 20, NULL, NULL),
  (9, 'MT5', 'Live', '90', 'EUR', '', 'bridge', 30, NULL,
   '{"account":"90","broker":"B","server":"Live","currency":"EUR","balance":2000.0,"seen_ms":8000}'),
  (10, 'MT5', 'Live', '100', '', '', 'bridge', 40, NULL,
   '{"account":"100","broker":"B","server":"Live","currency":" USD ","balance":10.0,"seen_ms":3000}');
INSERT INTO import_batches (id, created_ms, account_id, file_name, fingerprint, parser, coverage_to_ms, closing_balance,
  undone_ms) VALUES
  (1, 1, 8, 'a.htm', 'f1', 'mt4', 3000, 500, NULL),
  (2, 2, 8, 'b.htm', 'f2', 'mt4', 4000, 900, 6000),
  (3, 3, 8, 'c.htm', 'f3', 'mt4', 9000, NULL, NULL),
  (4, 4, 9, 'd.htm', 'f4', 'mt5', 7000, 1500, NULL),
  (5, 5, 10, 'e.htm', 'f5', 'mt5', 3000, 700, NULL);
INSERT INTO account_cash_flows (account_id, batch_id, ext_id, kind, amount, time_ms) VALUES
  (8, 1, 1, 'deposit', 100, 2500),
  (8, NULL, 2, 'withdrawal', -50, 3500),
  (8, 1, 3, 'credit', 999, 3600),
  (8, 2, 4, 'deposit', 77, 3700);
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, profit,
  swap, commission, open_ms, close_ms, source, seen_ms, status) VALUES
  (31, 1, 'mt4_close', 31, 'XAUUSD', 'BUY', 1, 1900, 1901, 0, 1, 0, 0, 1000, 1500, '', 5, 'active'),
  (11, 7, 'mt5_close', 11, 'EURUSD', 'BUY', 1, 1.1, 1.11, 0, 10, -1, -0.5, 1000, 2000, 'app', 5, 'active'),
  (21, 8, 'mt4_close', 21, 'GBPUSD', 'SELL', 1, 1.3, 1.29, 0, 40, 0, 0, 2000, 3000, 'import', 5, 'active'),
  (22, 8, 'mt4_close', 22, 'GBPUSD', 'SELL', 1, 1.3, 1.29, 0, 20, -2, -1, 2000, 3200, 'import', 5, 'active'),
  (23, 8, 'mt4_close', 23, 'GBPUSD', 'SELL', 1, 1.3, 1.29, 0, 1000, 0, 0, 2000, 3300, 'import', 5, 'withdrawn');

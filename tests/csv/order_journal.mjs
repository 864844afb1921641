// The order journal CSV read back by an independent reader (csv-parse): the exact header, a line
// feed after every line, 16 cells a line, and every cell as intended: quotes doubled, line breaks
// kept inside quotes, formula-like texts guarded with an apostrophe, numbers left alone.
// Usage: node tests/csv/order_journal.mjs /path/to/corvane-dev
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parse } from 'csv-parse/sync';

const dev = process.argv[2];
if (!dev) {
  console.error('usage: order_journal.mjs CORVANE_DEV_BIN');
  process.exit(2);
}
let failed = 0;
const check = (ok, what) => {
  console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);
  if (!ok) failed += 1;
};

const order = (fields) => ({
  command_id: 'c', source_key: 'app', order_type: 'market', account_label: 'Main', session: 'Asia',
  strategy_label: 'Not recorded', state: 'done', outcome: 'filled', reason: '', sent_ms: 0, ...fields,
});
const rows = [
  order({ command_id: 'a,1', sent_ms: 1769850300000, symbol: 'EURUSD', side: 'BUY', latency_ms: 120,
    fill_state: 'partial', filled_lots: 0.1, remaining_lots: 1, reason: 'He said "no"\nthen\r\nyes' }),
  order({ command_id: 'b', sent_ms: 1769850300000, strategy_label: '=HYPERLINK("x")', account_label: '+44 desk',
    state: '-rejected', fill_state: '@x', side: '=SELL', reason: '-12.5' }),
  order({ command_id: 'c', sent_ms: 0, order_type: 'modify', source_key: 'phone', reason: '\tindented' }),
];
const dir = mkdtempSync(join(tmpdir(), 'order-journal-'));
try {
  const file = join(dir, 'rows.json');
  writeFileSync(file, JSON.stringify({ orders: rows }));
  const text = execFileSync(dev, ['records', 'order-journal', file], { encoding: 'utf8' });
  const header = 'command_id,sent_utc,order_source,order_type,symbol,side,account,session_utc,strategy,state,outcome,'
    + 'latency_ms,fill_state,filled_lots,remaining_lots,reason';
  check(text.startsWith(`${header}\n`), 'the header line is exact and ends in a line feed');
  check(text.endsWith('\n') && !text.startsWith('\ufeff'), 'the file ends in a line feed and has no byte-order mark');
  const records = parse(text, { relax_column_count: false });
  check(records.length === 4, `a header and three orders (${records.length} records)`);
  check(records.every((r) => r.length === 16), 'every line has 16 cells');
  const [, c, a, b] = records;
  check(a[0] === 'a,1' && a[1] === '2026-01-31 09:05:00' && a[2] === 'You, in the app' && a[4] === 'EURUSD',
    'a comma inside a cell reads back whole');
  check(a[5] === 'BUY' && a[11] === '120' && a[12] === 'partial' && a[13] === '0.1' && a[14] === '1',
    'side, latency, fill state and lots in their shortest form');
  check(a[15] === 'He said "no"\nthen\r\nyes', 'quotes and line breaks inside a cell read back as they were');
  check(b[8] === '\'=HYPERLINK("x")' && b[6] === '\'+44 desk' && b[9] === '\'-rejected' && b[12] === '\'@x'
    && b[5] === '\'=SELL', 'formula-like texts are guarded, the engine\'s and the reply\'s words too');
  check(b[15] === '-12.5', 'a number keeps its sign unguarded');
  check(c[1] === '1970-01-01 00:00:00' && c[2] === 'Your phone' && c[3] === 'Stop / target change' && c[4] === ''
    && c[11] === '' && c[13] === '', 'an order without symbol, latency or lots has empty cells');
  check(c[15] === '\'\tindented', 'a text starting with a tab is guarded');
  check(records.slice(1).map((r) => r[0]).join(' ') === 'c a,1 b', 'orders by sent time, then command id');
} finally {
  rmSync(dir, { recursive: true, force: true });
}
if (failed) {
  console.error(`${failed} check(s) failed`);
  process.exit(1);
}
console.log('all checks passed');

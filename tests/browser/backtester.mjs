// Browser test of the Backtester: the real program started headless on a data folder holding
// generated EURUSD H1 bars (stored through corvane-dev's bar ingest). A preset runs with its
// progress, the verdict and equity chart show, a trade's picture opens, the run is saved and rerun
// to the same result; a walk-forward runs, is stored with its prices and reruns the same. No
// request leaves 127.0.0.1.
// Usage: node tests/browser/backtester.mjs /path/to/corvane /path/to/corvane-dev
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, mkdirSync, chmodSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const [bin, devBin] = process.argv.slice(2);
if (!bin || !devBin) {
  console.error('usage: backtester.mjs CORVANE_BIN CORVANE_DEV_BIN');
  process.exit(2);
}
const root = mkdtempSync(join(tmpdir(), 'corvane-backtester-'));
const data = join(root, 'data');
const run = join(root, 'run');
mkdirSync(data);
mkdirSync(run);
chmodSync(run, 0o700);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let child;
let context;
let passed = 0;

function check(condition, what) {
  if (!condition) throw new Error(`failed: ${what}`);
  passed += 1;
  console.log(`ok: ${what}`);
}

async function until(fn, what, limit = 20000) {
  const end = Date.now() + limit;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out: ${what}`);
    await sleep(50);
  }
}

// 3000 hourly bars from 2024-01-01, weekdays only, a seeded walk with trending stretches.
function bars() {
  const rows = [];
  let seed = 42;
  const rnd = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  let price = 1.1;
  const pad = (n) => String(n).padStart(2, '0');
  for (let t = Date.UTC(2024, 0, 1); rows.length < 3000; t += 3600000) {
    const d = new Date(t);
    if (d.getUTCDay() === 0 || d.getUTCDay() === 6) continue;
    const drift = Math.floor(rows.length / 200) % 2 ? -0.0002 : 0.00025;
    const open = price;
    const close = open + drift + (rnd() - 0.5) * 0.002;
    const high = Math.max(open, close) + rnd() * 0.001;
    const low = Math.min(open, close) - rnd() * 0.001;
    rows.push({ TIME: `${d.getUTCFullYear()}.${pad(d.getUTCMonth() + 1)}.${pad(d.getUTCDate())} ${pad(d.getUTCHours())}:00`,
      OPEN: open.toFixed(5), HIGH: high.toFixed(5), LOW: low.toFixed(5), CLOSE: close.toFixed(5), VOLUME: '100' });
    price = close;
  }
  return rows;
}

try {
  const file = join(root, 'bars.json');
  writeFileSync(file, JSON.stringify(bars()));
  execFileSync(devBin, ['market', 'ingest', data, 'EURUSD', 'H1', file], { stdio: ['ignore', 'ignore', 'inherit'] });

  child = spawn(bin, ['--headless', '--data-dir', data, '--gateway-port', '0', '--bridge-port', '0'], {
    env: { ...process.env, CORVANE_OFFLINE: '1', XDG_RUNTIME_DIR: run, NO_COLOR: '1' },
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  const gateway = await until(() => {
    try {
      const doc = JSON.parse(readFileSync(join(data, 'gateway.json'), 'utf8'));
      return doc.pid === child.pid ? doc : null;
    } catch { return null; }
  }, 'gateway.json');

  context = await chromium.launchPersistentContext(join(root, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 900 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const page = context.pages()[0] || await context.newPage();
  const problems = [];
  const outside = [];
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('request', (r) => { if (new URL(r.url()).hostname !== '127.0.0.1') outside.push(r.url()); });
  await page.goto(gateway.windows.main);
  await page.waitForSelector('#terms-screen', { timeout: 15000 });
  await page.click('#terms-accept');
  await page.waitForSelector('#terms-screen', { state: 'detached', timeout: 15000 });
  // A price file imported on Price history: a MetaTrader tab export of the same bars for GBPUSD,
  // two of its lines repeated and one unreadable.
  const csvRows = bars().slice(0, 500);
  const csv = ['<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>',
    ...csvRows.map((r) => [...r.TIME.split(' '), r.OPEN, r.HIGH, r.LOW, r.CLOSE, r.VOLUME].join('\t')),
    ...csvRows.slice(0, 2).map((r) => [...r.TIME.split(' '), '9', '9', '9', '9', '1'].join('\t')),
    'not a date\t1\t2\t3\t4\t5\t6'].join('\r\n');
  const csvFile = join(root, 'gbpusd_h1.csv');
  writeFileSync(csvFile, `\ufeff${csv}\r\n`);
  await page.click('#nav-history');
  await page.waitForSelector('#history-import', { timeout: 15000 });
  await page.setInputFiles('#history-import-file', csvFile);
  await page.fill('#history-import-symbol', 'gbpusd');
  await page.selectOption('#history-import-timeframe', 'H1');
  await page.click('#history-import-run');
  await page.waitForSelector('#history-import-summary', { timeout: 30000 });
  const summary = await page.textContent('#history-import-summary');
  check(summary.includes('500 bars stored for GBPUSD H1') && summary.includes(`${csvRows[0].TIME} to ${csvRows[499].TIME}`)
    && summary.includes('5 digits'), `the import summary reads: ${summary.trim()}`);
  await page.waitForSelector('#history-series tr[data-series="GBPUSD H1"]', { timeout: 15000 });
  check((await page.textContent('#history-series tr[data-series="GBPUSD H1"]')).includes('CSV import'),
    'the imported series is listed with its source');

  await page.click('#nav-backtester');
  await page.waitForSelector('#bt-preset option[value="supertrend"]', { state: 'attached', timeout: 15000 });

  await page.selectOption('#bt-preset', 'supertrend');
  await page.fill('#bt-symbol', 'EURUSD');
  check(await page.$eval('#bt-signals', (e) => e.textContent.includes('supertrend')), 'the preset fills the signals');
  await page.click('#bt-run');
  await page.waitForSelector('#bt-progress[data-done="1"][data-total="1"]', { timeout: 30000 });
  check((await page.textContent('#bt-progress')).includes('Done'), 'the run reports its progress to "Done"');
  await page.waitForSelector('#bt-verdict', { timeout: 30000 });
  check((await page.textContent('#bt-verdict')).length > 10, 'the verdict shows');
  const trades = Number(await page.getAttribute('#bt-result', 'data-trades'));
  check(trades > 0, `the run made ${trades} trades`);
  await page.waitForSelector('#bt-equity[data-drawn]', { timeout: 15000 });
  check(Number(await page.getAttribute('#bt-equity', 'data-drawn')) > 1, 'the equity chart is drawn');

  await page.click('#bt-trades .bt-show-trade');
  await page.waitForSelector('#bt-picture [data-bars]', { timeout: 15000 });
  check(Number(await page.$eval('#bt-picture [data-bars]', (e) => e.dataset.bars)) > 20, 'a trade\'s picture shows its bars');

  await page.click('#bt-save');
  await page.waitForSelector('#bt-saved', { timeout: 15000 });
  const savedId = await page.getAttribute('#bt-saved', 'data-id');
  check(Number(savedId) > 0, `the run is saved as run ${savedId}`);
  await page.click('#bt-rerun');
  await page.waitForSelector('#bt-rerun-answer', { timeout: 30000 });
  check(await page.getAttribute('#bt-rerun-answer', 'data-same') === 'true', 'the rerun from the stored prices is the same');

  await page.click('#bt-tab-wf');
  await page.waitForSelector('#bt-wf-run', { timeout: 15000 });
  await page.fill('#bt-wf-min', '1');
  await page.click('#bt-wf-run');
  await page.waitForSelector('#bt-wf-result', { timeout: 60000 });
  check((await page.textContent('#bt-wf-verdict')).length > 10, 'the walk-forward verdict shows');
  check(await page.getAttribute('#bt-wf-data', 'data-state') === 'stored', 'the walk-forward is stored with its prices');
  check(await page.$$eval('#bt-wf-windows tbody tr', (r) => r.length) === 4, 'its four windows are listed');
  await page.click('#bt-wf-rerun');
  await page.waitForSelector('#bt-wf-rerun-answer', { timeout: 60000 });
  check(await page.getAttribute('#bt-wf-rerun-answer', 'data-same') === 'true', 'the walk-forward rerun is the same');

  await page.click('#bt-tab-lab');
  await page.waitForSelector('#bt-sweep-run', { timeout: 15000 });
  await page.fill('#bt-sweep-target', 'exits.tp_r');
  await page.fill('#bt-sweep-values', '1, 2, 3');
  await page.click('#bt-sweep-run');
  await page.waitForSelector('#bt-lab-progress[data-done="1"][data-total="1"]', { timeout: 60000 });
  check((await page.textContent('#bt-lab-progress')).includes('Done'), 'the sweep reports its progress to "Done"');
  await page.waitForSelector('#bt-sweep-rows tbody tr', { timeout: 30000 });
  check(await page.$$eval('#bt-sweep-rows tbody tr', (r) => r.length) === 3, 'the sweep answers one row per value');

  // The indicator panel on the imported series, from the stored bars (MetaTrader is offline).
  await page.click('#nav-indicators');
  await page.waitForSelector('#indicator-panel-show', { timeout: 15000 });
  await page.fill('#indicator-panel-symbol', 'GBPUSD');
  await page.selectOption('#indicator-panel-timeframe', 'H1');
  await page.click('#indicator-panel-show');
  await page.waitForSelector('#indicator-panel', { timeout: 30000 });
  check(await page.getAttribute('#indicator-panel', 'data-bars') === '500'
    && (await page.textContent('#indicator-panel-source')).includes('cached history (MetaTrader offline)'),
  'the panel reads the imported bars while MetaTrader is offline');
  check(Number(await page.getAttribute('#indicator-panel', 'data-readings')) > 20, 'the panel lists the readings');
  await page.click('#nav-backtester');
  await page.waitForSelector('#bt-tab-saved', { timeout: 15000 });

  await page.click('#bt-tab-saved');
  await page.waitForSelector(`#backtest-runs tbody tr[data-run="${savedId}"]`, { timeout: 15000 });
  check(true, 'the saved run is listed');
  check(outside.length === 0, `no request leaves 127.0.0.1 (${outside.join(', ')})`);
  check(problems.length === 0, `no page errors (${problems.join('; ')})`);
  console.log(`${passed} checks passed`);
} catch (e) {
  console.error(e.stack || String(e));
  process.exitCode = 1;
} finally {
  if (context) await context.close().catch(() => {});
  if (child) child.kill('SIGTERM');
  await sleep(300);
  rmSync(root, { recursive: true, force: true });
}

// Browser test of the journal's report screens: the real program started headless with a
// temporary home folder and a seeded history. Performance is filtered and exported (the page lands
// in Downloads and is the file shown); a comparison runs, one of its cells is drilled into and its
// trades exported; an import is undone after its preview.
// Last, with the simulated Expert Advisor connected, the figures first refresh the connected
// account's balance from MetaTrader, and an order sent through the engine reaches the
// execution-quality report and its export.
// Usage: node tests/browser/reports.mjs /path/to/corvane /path/to/corvane-sim-ea
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, mkdirSync, chmodSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const [bin, simEaBin] = process.argv.slice(2);
if (!bin || !simEaBin) {
  console.error('usage: reports.mjs CORVANE_BIN CORVANE_SIM_EA_BIN');
  process.exit(2);
}
const root = mkdtempSync(join(tmpdir(), 'corvane-reports-'));
const data = join(root, 'data');
const home = join(root, 'home');
const run = join(root, 'run');
mkdirSync(run);
mkdirSync(home);
chmodSync(run, 0o700);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let child;
let simEa;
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

const day = 86400000;
const t0 = Date.now() - 10 * day;
const trades = [...Array(6).keys()].map((i) => `(${i + 1}, 7, 'mt5_close', ${101 + i}, '${i < 4 ? 'EURUSD' : 'GBPUSD'}', `
  + `'BUY', 0.1, 1.1, 1.2, 1.0, ${i % 2 ? -5 : 10}, 0, 0, ${t0 + i * day}, ${t0 + i * day + 3600000}, 'app', 5, 'active')`);
const seed = `
INSERT INTO trading_accounts (id, platform, server, login, currency, origin, created_ms, offset_s, name) VALUES
  (7, 'MT5', 'Demo', '70', 'USD', 'bridge', 10, 7200, 'Main');
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, profit,
  swap, commission, open_ms, close_ms, source, seen_ms, status) VALUES ${trades.join(',\n')};
INSERT INTO import_batches (id, created_ms, account_id, file_name, fingerprint, parser, trades_added) VALUES
  (2, 200, 7, 'march.htm', 'bbbbbbbbbbbbbbbb', 'mt5_html@1', 1);
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, profit,
  open_ms, close_ms, seen_ms, source) VALUES (20, 7, 'mt5_close', 2001, 'USDJPY', 'SELL', 1, 1, 1, 4, 0, ${t0}, 0, 'import');
INSERT INTO trade_observations (trade_id, source, batch_id, symbol, side, lots, open_price, close_price, sl, tp,
  profit, swap, commission, fee, open_ms, close_ms, observed_ms, row_ref) VALUES
  (20, 'import', 2, 'USDJPY', 'SELL', 1, 1, 1, 0, 0, 4, 0, 0, 0, 0, ${t0}, 0, '');
`;

try {
  child = spawn(bin, ['--headless', '--data-dir', data, '--gateway-port', '0', '--bridge-port', '0'], {
    env: { ...process.env, CORVANE_TEST_CONTROL: '1', CORVANE_OFFLINE: '1', XDG_RUNTIME_DIR: run, NO_COLOR: '1',
      HOME: home, TZ: 'UTC' },
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  const gateway = await until(() => {
    try {
      const doc = JSON.parse(readFileSync(join(data, 'gateway.json'), 'utf8'));
      return doc.pid === child.pid ? doc : null;
    } catch { return null; }
  }, 'gateway.json');
  const mainUrl = gateway.windows.main;
  const token = new URL(mainUrl).hash.split('token=')[1];
  const post = async (path, body) => {
    const res = await fetch(new URL(path, gateway.url), {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify(body ?? {}),
    });
    return { status: res.status, body: await res.json() };
  };
  execFileSync('sqlite3', [join(data, 'history.db')], { input: seed });

  context = await chromium.launchPersistentContext(join(root, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 900 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const page = context.pages()[0] || await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  await page.goto(mainUrl);
  await page.waitForSelector('#terms-screen', { timeout: 15000 });
  await page.click('#terms-accept');
  await page.waitForSelector('#terms-screen', { state: 'detached', timeout: 15000 });
  const goTo = async (id) => {
    await page.click(`#nav-${id}`);
    await page.waitForSelector(`#screen[data-screen="${id}"][data-ready="true"]`, { timeout: 15000 });
  };

  // Performance: a symbol filter, then the export of those figures.
  await goTo('performance');
  await page.fill('#performance-filter-symbols', 'eurusd');
  await page.click('#performance-show');
  await page.waitForSelector('#performance[data-state="shown"]', { timeout: 15000 });
  check((await page.textContent('#performance-trades')) === '4', 'the filtered figures count the four EURUSD trades');
  check((await page.textContent('#performance-by_symbol')).includes('EURUSD'), 'the breakdown by symbol lists the symbol');
  await page.fill('#performance-export-form-title', 'March <review>');
  await page.click('#performance-export');
  await page.waitForSelector('#performance-saved', { timeout: 15000 });
  const saved = await page.textContent('#performance-saved');
  const htmlPath = /(\/\S+\.html)/.exec(saved)[1];
  check(htmlPath.startsWith(join(home, 'Downloads', 'march-review-performance-')) && existsSync(htmlPath),
    'the report is written into the home folder\'s Downloads');
  check(readFileSync(htmlPath, 'utf8').includes('March &lt;review&gt;'), 'the page carries the escaped title');
  const reveals = await post('/test/reveals');
  check(reveals.status === 200 && reveals.body.at(-1) === htmlPath, 'the written page is the file shown');

  // Comparisons: symbols down the rows, a cell drilled into, its trades exported.
  await goTo('comparisons');
  await page.selectOption('#compare-editor-row', 'symbol');
  await page.click('#compare-run');
  await page.waitForSelector('#compare-grid', { timeout: 15000 });
  check((await page.getAttribute('#compare-result', 'data-matched')) === '7', 'the comparison matches every trade');
  await page.click('#compare-grid button.cell');
  await page.waitForSelector('#compare-drill', { timeout: 15000 });
  const total = Number(await page.getAttribute('#compare-drill', 'data-total'));
  check(total > 0 && (await page.$$('#compare-drill li')).length === total, 'the drill lists the cell\'s trades');
  await page.click('#compare-drill-export');
  const csv = await until(async () => (await post('/test/reveals')).body.find((p) => p.includes('trading-journal-comparison-')),
    'the cell\'s trades are exported');
  check(existsSync(csv) && readFileSync(csv, 'utf8').startsWith('ticket,symbol,side,'), 'the trades CSV is written');

  // Import history: the preview, then the undo itself.
  await goTo('imports');
  await page.waitForSelector('#undo-preview-2', { timeout: 15000 });
  await page.click('#undo-preview-2');
  await page.waitForSelector('#undo-preview[data-undone="false"]', { timeout: 15000 });
  const count = async () => execFileSync('sqlite3', [join(data, 'history.db'), 'SELECT COUNT(*) FROM closed_trades WHERE id = 20'], { encoding: 'utf8' }).trim();
  check((await count()) === '1', 'the preview changes nothing');
  await page.click('#undo-apply');
  await page.click('#confirm-ok');
  await page.waitForSelector('#undo-preview[data-undone="true"]', { timeout: 15000 });
  check((await count()) === '0', 'the undo removes the trade only that import brought in');
  check(problems.length === 0, `no page errors (${problems.join('; ')})`);

  // MetaTrader connected: the figures ask it for the active account's snapshot first.
  const scenarioFile = join(root, 'scenario.json');
  writeFileSync(scenarioFile, JSON.stringify({ account: { server: 'Live', platform: 'MT5', currency: 'USD' }, history: { deals: [] } }));
  const status = await until(async () => {
    const s = await post('/ipc/get_status');
    return s.status === 200 && s.body.listen_port ? s.body : null;
  }, 'the bridge listens');
  const key = JSON.parse(readFileSync(join(data, 'settings.json'), 'utf8')).api_key;
  simEa = spawn(simEaBin, ['--url', `http://127.0.0.1:${status.listen_port}`, '--key', key, '--login', '5012345',
    '--poll-ms', '20', '--scenario', scenarioFile], { env: { PATH: '/usr/bin:/bin' }, stdio: ['ignore', 'ignore', 'ignore'] });
  await until(async () => (await post('/ipc/get_status')).body.ea_online, 'the simulated EA is online');
  check((await post('/test/journal-sync')).status === 200, 'the sync remembers the connected account');
  const seen = () => Number(execFileSync('sqlite3', [join(data, 'history.db'),
    "SELECT json_extract(info, '$.seen_ms') FROM trading_accounts WHERE login = '5012345'"], { encoding: 'utf8' }).trim());
  const before = seen();
  await sleep(20);
  const figures = await post('/ipc/performance_stats', { filter: {} });
  check(figures.status === 200 && seen() > before, 'the figures refresh the connected account\'s snapshot first');
  check(!figures.body.notes.some((n) => n.includes('5012345') && n.includes('last seen')),
    'the live account gets no last-seen note');

  // An order sent through the engine shows among the execution-quality orders and in the export.
  const order = await post('/ipc/place_order', { side: 'BUY', symbol: 'XAUUSD', lots: 0.03, slPoints: 200, tpPoints: 400 });
  check(order.status === 200, `an order goes through the engine (${JSON.stringify(order.body)})`);
  const quality = await post('/ipc/exec_quality', { filter: { period: '30d' } });
  check(quality.status === 200 && quality.body.orders_total.orders >= 1 && quality.body.order_groups.symbol
    .some((g) => g.key === 'XAUUSD'), 'the execution-quality report counts the order under its symbol');
  const exported = await post('/ipc/exec_quality_export', { filter: { period: '30d' } });
  check(exported.status === 200 && exported.body.orders >= 1
    && readFileSync(exported.body.orders_path, 'utf8').includes(',XAUUSD,BUY,'), 'the order journal file lists the order');
  console.log(`${passed} checks passed`);
} catch (e) {
  console.error(e.stack || String(e));
  process.exitCode = 1;
} finally {
  if (context) await context.close().catch(() => {});
  if (simEa) simEa.kill('SIGTERM');
  if (child) child.kill('SIGTERM');
  await sleep(300);
  rmSync(root, { recursive: true, force: true });
}

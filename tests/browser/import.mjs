// Browser test of Journal → Import a statement: the real program started headless; a MetaTrader 5
// report whose account holder's name is markup is chosen in the page, previewed with progress, its
// rows paged by status, then imported. The name shows as text, never as markup.
// Usage: node tests/browser/import.mjs /path/to/corvane
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, mkdirSync, chmodSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const [bin] = process.argv.slice(2);
if (!bin) {
  console.error('usage: import.mjs CORVANE_BIN');
  process.exit(2);
}
const root = mkdtempSync(join(tmpdir(), 'corvane-import-'));
const data = join(root, 'data');
const run = join(root, 'run');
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

const markup = '<img src=x onerror="window.__injected=1">';
const golden = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../../agents/statement/testdata/golden/mt5_hedging_basic.html'), 'utf8');
check(golden.includes('Alex Sample'), 'the golden report names its holder');
const statementFile = join(root, 'ReportHistory.html');
writeFileSync(statementFile, golden.replaceAll('Alex Sample', markup.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')));

try {
  child = spawn(bin, ['--headless', '--data-dir', data, '--gateway-port', '0', '--bridge-port', '0'], {
    env: { ...process.env, CORVANE_TEST_CONTROL: '1', CORVANE_OFFLINE: '1', XDG_RUNTIME_DIR: run, NO_COLOR: '1' },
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
    viewport: { width: 1280, height: 840 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const page = context.pages()[0] || await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  await page.goto(gateway.windows.main);
  await page.waitForSelector('#terms-screen', { timeout: 15000 });
  await page.click('#terms-accept');
  await page.waitForSelector('#terms-screen', { state: 'detached', timeout: 15000 });
  await page.click('#nav-import');
  await page.waitForSelector('#import-screen', { timeout: 15000 });

  // Every progress event the page receives.
  await page.evaluate(() => import('/lib/ipc.js').then((m) => {
    window.__progress = [];
    m.on('import-progress', (p) => window.__progress.push(p));
  }));
  await page.setInputFiles('#import-file', statementFile);
  await sleep(200);
  await page.click('#import-run');
  await page.waitForSelector('#import-preview', { timeout: 20000 });
  const shownName = await page.textContent('#import-name');
  check(shownName === markup, `the holder's name shows as text (${shownName})`);
  check(await page.$('#import-preview img') === null && !(await page.evaluate(() => window.__injected)),
    'the name\'s markup is never made into an element');
  check((await page.textContent('#import-format')).includes('MetaTrader 5'), 'the format is named');
  const stages = await page.evaluate(() => window.__progress.map((p) => p.stage));
  check(stages[0] === 'reading' && stages.filter((s) => s === 'checking').length === 2,
    'the preview reports reading, then checking twice');

  await page.waitForSelector('#import-rows tbody tr', { timeout: 15000 });
  const total = Number(await page.getAttribute('#import-rows', 'data-total'));
  check(total > 0 && (await page.$$('#import-rows tbody tr')).length === Math.min(total, 50), 'the rows are listed');
  await page.selectOption('#import-status', 'new');
  await page.waitForFunction(() => [...document.querySelectorAll('#import-rows tbody tr')].every((r) => r.dataset.status === 'new'), null, { timeout: 15000 });
  check(true, 'rows filter by status');

  await page.click('#import-commit');
  await page.waitForSelector('#import-outcome', { timeout: 20000 });
  check((await page.textContent('#import-outcome')).startsWith('Imported into'), 'the outcome says what was imported');
  check(await page.evaluate(() => window.__progress.some((p) => p.stage === 'importing')), 'the import reports its progress');
  check(problems.length === 0, `no page errors (${problems.join('; ')})`);
  console.log(`import browser test: ${passed} checks passed`);
} finally {
  if (context) await context.close().catch(() => {});
  if (child) child.kill('SIGTERM');
  await sleep(300);
  rmSync(root, { recursive: true, force: true });
}

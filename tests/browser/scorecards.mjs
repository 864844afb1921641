// Browser test of the scorecards and the history: the real program started headless with the
// simulated Expert Advisor connected. "Score now" on the Scorecards screen shows how many
// proposals it scored and then the verdict; a pasted news item is found by a word on the History
// screen. Stored text is never read as markup.
// Usage: node tests/browser/scorecards.mjs /path/to/corvane /path/to/corvane-sim-ea
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, mkdirSync, chmodSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const [bin, simEaBin] = process.argv.slice(2);
if (!bin || !simEaBin) {
  console.error('usage: scorecards.mjs CORVANE_BIN SIM_EA_BIN');
  process.exit(2);
}
const root = mkdtempSync(join(tmpdir(), 'corvane-scorecards-'));
const data = join(root, 'data');
const run = join(root, 'run');
mkdirSync(run);
chmodSync(run, 0o700);
mkdirSync(data);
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
  const status = await until(async () => {
    const s = await post('/ipc/get_status');
    return s.status === 200 && s.body.listen_port ? s.body : null;
  }, 'the bridge listens');
  const key = JSON.parse(readFileSync(join(data, 'settings.json'), 'utf8')).api_key;
  simEa = spawn(simEaBin, ['--url', `http://127.0.0.1:${status.listen_port}`, '--key', key, '--login', '5012345',
    '--poll-ms', '20'], { env: { PATH: '/usr/bin:/bin' }, stdio: ['ignore', 'ignore', 'ignore'] });
  await until(async () => (await post('/ipc/get_status')).body.ea_online, 'the simulated EA is online');
  const pasted = await post('/ipc/add_manual_news', {
    title: 'Quarterly <b>zorblax</b> review', text: 'Central bank notes on the zorblax index.', url: '',
  });
  check(pasted.status === 200, 'a news item is pasted');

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
  await page.goto(mainUrl);
  await page.waitForSelector('#terms-screen', { timeout: 15000 });
  await page.click('#terms-accept');
  await page.waitForSelector('#terms-screen', { state: 'detached', timeout: 15000 });

  await page.click('#nav-scorecards');
  await page.waitForSelector('#proposal-verdict', { timeout: 15000 });
  await page.click('#proposal-score-now');
  await page.waitForFunction(() => document.querySelector('#proposal-score-status').textContent.includes('0 proposals scored.'),
    null, { timeout: 20000 });
  check(true, 'Score now shows the count');
  const verdict = await page.textContent('#proposal-verdict');
  check(verdict.includes('0 distinct idea(s) scored so far'), 'and the verdict');
  check((await page.textContent('#paper-verdict')).includes('paper trade(s) scored so far'), 'the paper book has its verdict');

  await page.click('#nav-past');
  await page.fill('#history-query', 'ZORBLAX quarterly');
  await page.click('#history-search-go');
  await page.waitForSelector('.history-hit', { timeout: 15000 });
  const hit = await page.textContent('.history-hit');
  check(hit.includes('Quarterly') && hit.includes('zorblax'), 'the search finds the pasted item');
  check(await page.$('.history-hit b') === null, 'stored text is never read as markup');
  check(problems.length === 0, `no page errors (${problems.join('; ')})`);
  console.log(`${passed} checks passed`);
} catch (e) {
  console.error(e.stack || String(e));
  process.exitCode = 1;
} finally {
  if (context) await context.close().catch(() => {});
  if (child) child.kill('SIGTERM');
  if (simEa) simEa.kill('SIGTERM');
  await sleep(300);
  rmSync(root, { recursive: true, force: true });
}

// Browser test of Settings → Trading accounts: the real program started headless with the
// simulated Expert Advisor on its bridge. The terminal's history is synced once; then the same
// login reports from a second server, the screen shows it waiting with its candidate, "same
// account" turns it into an alias under the account, and a rename shows in the reporting picker.
// Usage: node tests/browser/accounts.mjs /path/to/corvane /path/to/corvane-sim-ea
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, mkdirSync, chmodSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const [bin, simEaBin] = process.argv.slice(2);
if (!bin || !simEaBin) {
  console.error('usage: accounts.mjs CORVANE_BIN CORVANE_SIM_EA_BIN');
  process.exit(2);
}
const root = mkdtempSync(join(tmpdir(), 'corvane-accounts-'));
const data = join(root, 'data');
const run = join(root, 'run');
mkdirSync(run);
chmodSync(run, 0o700);
const scenarioFile = join(root, 'scenario.json');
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

const book = {
  hist2: true,
  deals: [
    { ticket: 1001, position: 500, state: 'closed', close_time: '2026.03.02 10:00:00', lots: 0.1, profit: 5 },
    { ticket: 1002, position: 501, state: 'closed', close_time: '2026.03.03 10:00:00', lots: 0.2, profit: -3 },
  ],
};
const scenario = (server) => writeFileSync(scenarioFile, JSON.stringify({ account: { server, platform: 'MT5', currency: 'USD' }, history: book }));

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

  scenario('ExampleMarkets-Live');
  simEa = spawn(simEaBin, ['--url', `http://127.0.0.1:${status.listen_port}`, '--key', key, '--login', '5012345',
    '--poll-ms', '20', '--scenario', scenarioFile], { env: { PATH: '/usr/bin:/bin' }, stdio: ['ignore', 'ignore', 'ignore'] });
  await until(async () => (await post('/ipc/get_status')).body.ea_online, 'the simulated EA is online');
  const first = await post('/test/journal-sync');
  check(first.status === 200 && first.body.added.length === 2, 'the first sync records the two closed trades');

  scenario('ExampleMarkets-Live02');
  const held = await until(async () => {
    const r = await post('/test/journal-sync');
    return r.status === 400 ? r : null;
  }, 'the second server is held back');
  check(held.body.includes('has the login of an account you already have on another server name'), 'the sync waits for the decision');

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
  await page.click('#nav-accounts');
  await page.waitForSelector('#screen[data-screen="accounts"][data-ready="true"]', { timeout: 15000 });

  await page.waitForSelector('#pending .pending-same', { timeout: 15000 });
  const pendingText = await page.textContent('#pending');
  check(pendingText.includes('ExampleMarkets-Live02'), 'the waiting terminal is listed with its server');
  check((await page.textContent('#pending .pending-same')).includes('ExampleMarkets-Live'), 'its candidate account is offered');
  await page.click('#pending .pending-same');
  await page.waitForSelector('#pending-empty', { timeout: 15000 });
  await page.waitForFunction(() => document.querySelector('#accounts').textContent.includes('ExampleMarkets-Live02'), null, { timeout: 15000 });
  check(true, '"same account" turns the terminal into an alias under the account');
  const after = await post('/test/journal-sync');
  check(after.status === 200 && after.body.added.length === 0, 'the next sync matches through the alias and adds nothing');

  await page.fill('#accounts .account-name', 'My prop <b>one</b>');
  await page.click('#accounts .account-rename');
  await page.waitForFunction(() => [...document.querySelectorAll('#reporting-scope option')].some((o) => o.textContent.includes('My prop <b>one</b>')), null, { timeout: 15000 });
  check(true, 'the new name shows in the reporting picker, as text');
  check(await page.$('#accounts b') === null, 'a name is never read as markup');
  await page.selectOption('#reporting-scope', { label: 'My prop <b>one</b>' });
  await page.waitForFunction(() => document.querySelector('#reporting-label').textContent === 'My prop <b>one</b>', null, { timeout: 15000 });
  check(true, 'choosing the account shows its label as the reporting scope');
  check(problems.length === 0, `no page errors (${problems.join('; ')})`);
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

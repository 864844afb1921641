// Browser test of the Strategy page: the real program started headless on a data folder seeded by
// `corvane-dev lab seed --strategy`. A rule's page opens by its id and shows every part: versions
// with their changes and evidence ladders, the deployment and its gate note, the described
// strategy, saved tests, walk-forwards, shadow runs, the live record and the notes; a deleted
// rule's page is shown read-only and an unknown id is refused. No request leaves 127.0.0.1.
// Usage: node tests/browser/strategy_page.mjs /path/to/corvane /path/to/corvane-dev
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, mkdirSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const [bin, devBin] = process.argv.slice(2);
if (!bin || !devBin) {
  console.error('usage: strategy_page.mjs CORVANE_BIN CORVANE_DEV_BIN');
  process.exit(2);
}
const root = mkdtempSync(join(tmpdir(), 'corvane-strategy-page-'));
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

try {
  const seed = JSON.parse(execFileSync(devBin, ['lab', 'seed', '--strategy', '--data-dir', data], { encoding: 'utf8' }));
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

  await page.click('#nav-strategy-page');
  await page.waitForSelector('#sp-form-id', { timeout: 15000 });
  await page.fill('#sp-form-id', String(seed.rule.id));
  await page.click('#sp-open');
  await page.waitForSelector('#sp-page', { timeout: 30000 });
  check((await page.textContent('#sp-name')).includes('Trend breakout'), 'the rule\'s page opens with its name');
  const [v1, v2, v3] = seed.rule.versions;
  check(await page.$$eval('#sp-versions article.version', (a) => a.length) === 3, 'its three versions are listed');
  check(await page.getAttribute(`#sp-version-${v3}`, 'data-current') === 'true'
    && await page.getAttribute(`#sp-version-${v2}`, 'data-current') === 'false', 'only the newest is current');
  check((await page.textContent(`#sp-version-${v2} .changes`)).includes('exits.tp_r'), 'a version shows what changed');
  check(await page.getAttribute(`#sp-evidence-${v3}`, 'data-done') === '5', 'the newest version\'s ladder is complete');
  check((await page.textContent(`#sp-evidence-${v1} .next-step`)).includes('Set the criteria'),
    'an older version names its next step');
  check(await page.getAttribute('#sp-gate', 'data-state') === 'capped'
    && (await page.textContent('#sp-gate')).includes('0.50% of equity'), 'the gate note shows the cap');
  check((await page.textContent('#sp-deployment')).includes('live'), 'the deployment in force shows');
  check((await page.textContent('#sp-described')).includes('Breakout, described'), 'the described strategy shows');
  check(await page.$$eval('#sp-experiments tbody tr', (r) => r.length) === 4, 'four saved tests are tied to the rule');
  check((await page.textContent('#sp-experiments')).includes('The rule was made from this run'), 'each says why it belongs');
  check(await page.$$eval('#sp-walk-forwards tbody tr', (r) => r.length) === 3, 'three walk-forwards started from its versions');
  check(await page.$$eval('#sp-shadows tbody tr', (r) => r.length) === 2, 'its two shadow runs are listed');
  check(await page.getAttribute('#sp-attribution', 'data-records') === '3', 'its live record counts three closings');
  check((await page.textContent('#sp-notes')).includes('2000 saved runs and 500 walk-forwards'), 'the notes show');

  await page.fill('#sp-form-id', String(seed.deleted_rule));
  await page.click('#sp-open');
  await page.waitForSelector('#sp-page[data-deleted="true"]', { timeout: 30000 });
  check((await page.textContent('#sp-deleted')).includes('read-only'), 'a deleted rule\'s page is shown read-only');

  await page.fill('#sp-form-id', String(seed.only_deleted_rule));
  await page.click('#sp-open');
  await page.waitForSelector('#sp-form-error:not([hidden])', { timeout: 15000 });
  check((await page.textContent('#sp-form-error')).includes("That rule isn't in your records."), 'an unknown rule is refused');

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

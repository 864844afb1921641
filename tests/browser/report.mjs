// Browser check of the HTML performance report: a 200-trade sample written by the report code
// (through agents_tests) is served from a file server on 127.0.0.1 and opened in Debian's Chromium;
// it must render its charts with no console error and make no request besides the document.
// Usage: node tests/browser/report.mjs /path/to/agents_tests
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const testsBin = process.argv[2];
if (!testsBin) {
  console.error('usage: report.mjs AGENTS_TESTS_BIN');
  process.exit(2);
}
const root = mkdtempSync(join(tmpdir(), 'corvane-report-'));
const sample = join(root, 'report.html');
let passed = 0;
let failed = 0;
const check = (ok, what) => {
  if (ok) passed++; else failed++;
  console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);
};

const made = spawnSync(testsBin, ['--gtest_filter=ReportSample.*'], {
  env: { ...process.env, CORVANE_REPORT_SAMPLE: sample }, encoding: 'utf8',
});
if (made.status !== 0) {
  console.error(made.stdout, made.stderr);
  process.exit(1);
}

const files = { '/report.html': sample, '/private.html': `${sample}.private.html` };
const server = createServer((req, res) => {
  const file = files[req.url];
  if (!file) { res.writeHead(404); res.end(); return; }
  res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
  res.end(readFileSync(file));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${server.address().port}`;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
try {
  for (const [path, money] of [['/report.html', true], ['/private.html', false]]) {
    const page = await browser.newPage({ viewport: { width: 1100, height: 900 } });
    const problems = [];
    const requested = [];
    page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') problems.push(m.text()); });
    page.on('pageerror', (e) => problems.push(e.message));
    page.on('request', (r) => requested.push(r.url()));
    await page.goto(base + path, { waitUntil: 'load' });
    check(problems.length === 0, `${path}: no console error (${problems.join(' | ')})`);
    check(requested.length === 1 && requested[0] === base + path,
      `${path}: no request besides the document (${requested.join(', ')})`);
    check(await page.title() === 'Sample <report>', `${path}: the escaped title reads back`);
    const svgs = await page.$$eval('svg', (els) => els.map((e) => e.getBoundingClientRect().height));
    check(svgs.length === 5 && svgs.every((h) => h > 20), `${path}: five charts drawn (${svgs.join(', ')})`);
    const circles = await page.$$eval('circle', (els) => els.length);
    check(circles === 200, `${path}: one dot per trade (${circles})`);
    const text = await page.textContent('body');
    check(text.includes('200 closed trades'), `${path}: the header counts 200 trades`);
    check(money ? text.includes(' USD') : !text.includes(' USD') && !text.includes('Main "live"'),
      `${path}: money and account names ${money ? 'shown' : 'hidden'}`);
    check(await page.$$eval('script', (els) => els.length) === 0, `${path}: no script element`);
    if (process.env.CORVANE_BROWSER_SHOT) await page.screenshot({ path: join(process.env.CORVANE_BROWSER_SHOT, `report${money ? '' : '-private'}.png`), fullPage: true });
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
  rmSync(root, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);

// Browser test of the news: the real program started headless with the loopback feeds and the
// loopback model service (local model server format). A feed is added under Settings, the News
// screen's Refresh runs an update, the alert arrives as a toast and the analysed item shows its
// analysis; feed text is never read as markup.
// Usage: node tests/browser/news.mjs /path/to/corvane /path/to/fake_feeds /path/to/fake_llm_server
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, mkdirSync, chmodSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const [bin, feedsBin, llmBin] = process.argv.slice(2);
if (!bin || !feedsBin || !llmBin) {
  console.error('usage: news.mjs CORVANE_BIN FAKE_FEEDS_BIN FAKE_LLM_SERVER_BIN');
  process.exit(2);
}
const root = mkdtempSync(join(tmpdir(), 'corvane-news-'));
const data = join(root, 'data');
const run = join(root, 'run');
mkdirSync(run);
chmodSync(run, 0o700);
mkdirSync(data);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let child;
let feeds;
let llm;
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

const portOf = async (file, what) => Number(await until(() => existsSync(file) && readFileSync(file, 'utf8').trim(), what));

try {
  feeds = spawn(feedsBin, ['--port-file', join(root, 'feeds.port')], { stdio: ['ignore', 'ignore', 'inherit'] });
  const feedsPort = await portOf(join(root, 'feeds.port'), 'the loopback feeds');
  // The RSS 2.0 fixture: item 1 "Fed raises rates by 25bp" (the app's rules), item 2 off the
  // watchlist, item 3 "Dollar slides after payrolls miss" (rules too); the model rates none.
  const answer = { items: [] };
  writeFileSync(join(root, 'llm.json'), JSON.stringify({ routes: { 'POST /api/chat': [{ body: {
    model: 'm', created_at: '2026-12-16T07:05:00Z', message: { role: 'assistant', content: JSON.stringify(answer) }, done: true,
  } }] } }));
  llm = spawn(llmBin, ['--script', join(root, 'llm.json'), '--port-file', join(root, 'llm.port')], { stdio: ['ignore', 'ignore', 'inherit'] });
  const llmPort = await portOf(join(root, 'llm.port'), 'the loopback model service');
  writeFileSync(join(data, 'settings.json'), JSON.stringify({
    ai_enabled: false,
    news: { enabled: false },
    provider: { kind: 'ollama', base_url: `http://127.0.0.1:${llmPort}`, model: 'm' },
    brief: { enabled: false, symbols: ['EURUSD', 'USDJPY'] },
  }));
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
  await until(async () => (await post('/ipc/list_feeds')).status === 200, 'the commands answer');
  check((await post('/test/net-policy', { allow: [['127.0.0.1', feedsPort]] })).status === 200, 'the loopback feeds are admitted');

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

  await page.click('#nav-settings');
  await page.waitForSelector('#news-feeds[data-loaded="true"]', { timeout: 15000 });
  await page.fill('#feed-add-url', `http://127.0.0.1:${feedsPort}/page.html`);
  await page.click('#feed-add-save');
  await page.waitForFunction(() => document.querySelector('#feed-add-status').textContent.includes('not a valid RSS/Atom feed'), null, { timeout: 15000 });
  check(true, 'a page that is not a feed is refused with its sentence');
  await page.fill('#feed-add-url', `http://127.0.0.1:${feedsPort}/rss2.xml`);
  await page.click('#feed-add-save');
  await page.waitForFunction(() => document.querySelector('#feeds').textContent.includes('Loopback & Markets'), null, { timeout: 15000 });
  check(true, 'the added feed shows with its own title');

  await page.click('#nav-news');
  await page.waitForSelector('#news[data-loaded="true"]', { timeout: 15000 });
  await page.click('#news-refresh');
  await page.waitForFunction(() => [...document.querySelectorAll('.notice-text')].some((n) => n.textContent.includes('Fed raises rates by 25bp')), null, { timeout: 20000 });
  check(true, 'the alert arrives as a toast');
  await page.waitForFunction(() => document.querySelector('#news-update').textContent.includes('News updated: 3 new'), null, { timeout: 20000 });
  await page.waitForSelector('.news-item .news-importance', { timeout: 15000 });
  const first = await page.textContent('#news-items .news-item');
  check(first.includes('Fed raises rates by 25bp') && first.includes('rate hike for USD'), 'the analysed item shows its analysis');
  check(first.includes('EURUSD') && first.includes('bearish'), 'and its impacts');
  check((await page.$$('#news-items .news-item a[href^="https://news.example.test/"]')).length === 3, 'web links only');
  check(await page.$('#news-items p b') === null, 'feed text is never read as markup');
  check(problems.length === 0, `no page errors (${problems.join('; ')})`);
  console.log(`${passed} checks passed`);
} catch (e) {
  console.error(e.stack || String(e));
  process.exitCode = 1;
} finally {
  if (context) await context.close().catch(() => {});
  if (child) child.kill('SIGTERM');
  if (feeds) feeds.kill('SIGTERM');
  if (llm) llm.kill('SIGTERM');
  await sleep(300);
  rmSync(root, { recursive: true, force: true });
}

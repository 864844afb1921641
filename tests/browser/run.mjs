// Browser test: the real program started headless, its main window opened in Debian's Chromium.
// The page opens its event stream, invokes a command and receives an event; then a trader's first
// road: accept the terms, connect the simulated Expert Advisor, place an order from the order ticket
// and see it filled, with the engine's event on the page; download price history and see the series.
// Usage: node tests/browser/run.mjs /path/to/corvane /path/to/corvane-sim-ea
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, mkdirSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const bin = process.argv[2];
const simEaBin = process.argv[3];
if (!bin || !simEaBin) {
  console.error('usage: run.mjs CORVANE_BIN CORVANE_SIM_EA_BIN');
  process.exit(2);
}

const root = mkdtempSync(join(tmpdir(), 'corvane-browser-'));
const data = join(root, 'data');
const run = join(root, 'run');
mkdirSync(run);
chmodSync(run, 0o700);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let child;
let simEa;
let simEaOut = '';
let context;

async function gatewayOf(pid) {
  for (let i = 0; i < 2000; i++) {
    try {
      const doc = JSON.parse(readFileSync(join(data, 'gateway.json'), 'utf8'));
      if (doc.pid === pid) return doc;
    } catch { /* not written yet */ }
    if (child.exitCode !== null) throw new Error(`corvane ended with status ${child.exitCode}`);
    await sleep(10);
  }
  throw new Error('corvane wrote no gateway.json');
}

function check(condition, what) {
  if (!condition) throw new Error(`failed: ${what}`);
  console.log(`ok: ${what}`);
}

try {
  child = spawn(bin, ['--headless', '--data-dir', data, '--gateway-port', '0', '--bridge-port', '0'], {
    env: { ...process.env, CORVANE_TEST_CONTROL: '1', CORVANE_OFFLINE: '1', XDG_RUNTIME_DIR: run, NO_COLOR: '1' },
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  const gateway = await gatewayOf(child.pid);
  const mainUrl = gateway.windows.main;
  const token = new URL(mainUrl).hash.split('token=')[1];
  const control = async (method, path, body) => {
    const res = await fetch(new URL(path, gateway.url), {
      method,
      headers: { 'Authorization': `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return res.json();
  };

  context = await chromium.launchPersistentContext(join(root, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const page = context.pages()[0] || await context.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  page.on('pageerror', (e) => problems.push(e.message));
  const requested = [];
  page.on('request', (r) => requested.push(r.url()));

  await page.goto(mainUrl);
  await page.waitForSelector('#connection[data-state="open"]', { timeout: 15000 });
  check(true, 'the event stream is open');
  for (let i = 0; ; i++) {
    const state = await control('GET', '/test/state');
    if (state.windows.main.connections === 1) break;
    if (i > 500) throw new Error('the gateway never saw the page connect');
    await sleep(10);
  }
  check(true, 'the gateway counts the page as the main window');

  // The Terms of Use show at start on fresh settings; accepting them sends the shown version back,
  // stores the acceptance and appends the acceptance line.
  await page.waitForSelector('#terms-screen', { timeout: 15000 });
  const termsVersion = await page.getAttribute('#terms-screen', 'data-version');
  check(termsVersion === '2026-11-11', 'the terms screen shows version 2026-11-11');
  check((await page.textContent('#terms-screen h2')).includes('Terms of Use and Risk Disclosure'), 'the terms text is shown');
  await page.click('#terms-accept');
  await page.waitForSelector('#terms-screen', { state: 'detached', timeout: 15000 });
  const afterTerms = JSON.parse(readFileSync(join(data, 'settings.json'), 'utf8'));
  check(afterTerms.terms_accepted_version === '2026-11-11', 'accept_terms stored the acceptance in settings.json');
  const acceptance = readFileSync(join(data, 'terms-acceptances.log'), 'utf8');
  check(/^\S+\+00:00 accepted terms version 2026-11-11 sha256 [0-9a-f]{64} app 0\.5\.76\n$/.test(acceptance),
    'accept_terms appended one acceptance line');
  await page.reload();
  await page.waitForSelector('#connection[data-state="open"]', { timeout: 15000 });
  await page.waitForTimeout(300);
  check(await page.$('#terms-screen') === null, 'accepted terms are not shown again');

  // The settings screen saves a change through its command; a refused value shows the sentence.
  await page.click('#open-settings');
  await page.waitForSelector('#section-news[data-loaded="true"]', { timeout: 15000 });
  await page.fill('#news-poll_minutes', '1');
  await page.click('#save-news');
  await page.waitForSelector('#status-news[data-result]', { timeout: 15000 });
  check(await page.textContent('#status-news') === 'poll interval must be 2-240 minutes', 'a refused value shows its sentence');
  await page.fill('#news-poll_minutes', '30');
  await page.click('#save-news');
  await page.waitForSelector('#status-news[data-result="ok"]', { timeout: 15000 });
  const afterNews = JSON.parse(readFileSync(join(data, 'settings.json'), 'utf8'));
  check(afterNews.news.poll_minutes === 30, 'the settings screen saved news.poll_minutes = 30 in settings.json');
  await page.click('#settings-close');

  // The order ticket, first without a terminal: the order is refused unsent with the engine's sentence.
  const invokeIpc = async (command, args) => {
    const res = await fetch(new URL(`/ipc/${command}`, gateway.url), {
      method: 'POST',
      headers: { 'Authorization': `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify(args ?? {}),
    });
    return { status: res.status, body: await res.json() };
  };
  await page.waitForSelector('#ea-banner[data-state="offline"]', { timeout: 15000 });
  check(true, 'the connection banner shows MetaTrader not connected');
  await page.click('#ticket-place');
  await page.waitForSelector('#ticket-result[data-result="error"]', { timeout: 30000 });
  check(await page.textContent('#ticket-result') === 'EA is offline', 'an order without a terminal answers "EA is offline"');

  // The simulated Expert Advisor connects to the bridge with the bridge key.
  let listenPort = 0;
  for (let i = 0; listenPort === 0; i++) {
    listenPort = (await invokeIpc('get_status')).body.listen_port;
    if (i > 1000) throw new Error('the bridge never listened');
    if (listenPort === 0) await sleep(10);
  }
  const bridgeKey = (await invokeIpc('get_bridge_key')).body;
  simEa = spawn(simEaBin, ['--url', `http://127.0.0.1:${listenPort}`, '--key', bridgeKey, '--login', '5551234',
    '--poll-ms', '20'], { stdio: ['ignore', 'pipe', 'inherit'] });
  simEa.stdout.setEncoding('utf8');
  simEa.stdout.on('data', (d) => { simEaOut += d; });
  await page.waitForSelector('#ea-banner[data-state="online"]', { timeout: 30000 });
  check((await page.textContent('#ea-banner')).includes('5551234'), 'the banner shows the connected account');

  // The order from the ticket: filled, the engine's event shown, executed once by the terminal.
  await page.selectOption('#ticket-side', 'BUY');
  await page.fill('#ticket-symbol', 'EURUSD');
  await page.fill('#ticket-lots', '0.1');
  await page.fill('#ticket-sl', '200');
  await page.fill('#ticket-tp', '400');
  await page.click('#ticket-place');
  await page.waitForSelector('#ticket-result[data-result="ok"], #ticket-result[data-result="error"]', { timeout: 60000 });
  const placed = await page.textContent('#ticket-result');
  check(/^Filled #\d+$/.test(placed), `the ticket shows the order filled (${placed})`);
  await page.waitForSelector('#trade-events li[data-state="done"][data-source="manual"]', { timeout: 15000 });
  const doneEvent = await page.textContent('#trade-events li[data-state="done"]');
  check(doneEvent.startsWith('done: BUY|'), `the engine event of the order is on the page (${doneEvent})`);
  check(await page.$('#events li[data-event="engine-event"]') !== null, 'the page received "engine-event"');
  await page.waitForSelector('#positions-rows tr', { timeout: 15000 });
  check(await page.$$eval('#positions-rows tr', (rows) => rows.length) === 1, 'the positions list shows the new position');
  await page.waitForSelector('#recent-rows tr[data-state="done"]', { timeout: 15000 });
  check(true, 'the order log lists the order as done');
  await page.waitForSelector('#unknown-orders[data-count="0"]', { state: 'attached', timeout: 15000 });
  check(true, 'no order has an unknown outcome');

  // The risk limits form: a refused value shows the sentence, a valid one is saved.
  await page.waitForSelector('#limits[data-loaded="true"]', { timeout: 15000 });
  await page.fill('#limits-max_lots', '0');
  await page.click('#limits-save');
  await page.waitForSelector('#limits-status[data-result="error"]', { timeout: 15000 });
  check(await page.textContent('#limits-status') === 'max lots must be > 0', 'refused limits show their sentence');
  await page.fill('#limits-max_lots', '2.5');
  await page.click('#limits-save');
  await page.waitForSelector('#limits-status[data-result="ok"]', { timeout: 15000 });
  const afterLimits = JSON.parse(readFileSync(join(data, 'settings.json'), 'utf8'));
  check(afterLimits.limits.max_lots === 2.5 && afterLimits.limits.trading_halted === false,
    'the limits are saved and trading stays as it was');
  // The protection screen: a blackout added from the page is listed with its symbols cleaned, and a
  // challenge starts on the connected account.
  await page.fill('#blackout-start', '2030-01-01T10:00');
  await page.fill('#blackout-end', '2030-01-01T11:00');
  await page.fill('#blackout-symbols', ' eurusd , GBP|USD');
  await page.click('#blackout-add');
  await page.waitForSelector('#blackout-rows tr', { timeout: 15000 });
  const blackoutSymbols = await page.textContent('#blackout-rows tr td:nth-child(3)');
  check(blackoutSymbols === 'EURUSD, GBPUSD', `the blackout is listed with cleaned symbols (${blackoutSymbols})`);
  await page.fill('#challenge-name', 'Browser check');
  await page.fill('#challenge-balance', '10000');
  await page.click('#challenge-start');
  await page.waitForSelector('#challenge-status[data-result]', { timeout: 15000 });
  const started = await page.textContent('#challenge-status');
  check(started === 'Challenge started', `the challenge starts from the page (${started})`);
  await page.waitForSelector('#challenge-history tr', { timeout: 15000 });
  check((await page.textContent('#challenge-summary')).startsWith('Browser check: phase 1'), 'the challenge panel shows it');
  // The Price history screen: a download from the simulated terminal shows its progress, then the
  // stored series.
  await page.evaluate(() => {
    window.historyProgress = [];
    window.corvane.on('tools-progress', (p) => window.historyProgress.push(p.text));
  });
  await page.fill('#history-symbols', 'EURUSD, XAUUSD');
  await page.fill('#history-timeframes', 'H1');
  await page.fill('#history-count', '600');
  await page.click('#history-download');
  await page.waitForSelector('#history-progress[data-result]', { timeout: 60000 });
  check(await page.getAttribute('#history-progress', 'data-result') === 'ok',
    `the download finished (${await page.textContent('#history-progress')})`);
  const progressTexts = await page.evaluate(() => window.historyProgress);
  check(progressTexts[0] === 'Downloading EURUSD H1 (1 of 2)…' && progressTexts.includes('Downloading EURUSD H1: 500 of 600 bars')
    && progressTexts[progressTexts.length - 1] === 'Done', `the progress events reached the page (${progressTexts.length})`);
  check(await page.$$eval('#history-result-body tr', (rows) => rows.length) === 2, 'the download answers a row per series');
  await page.waitForSelector('#history-series-body tr[data-series="XAUUSD H1"]', { timeout: 15000 });
  const eurRow = await page.$$eval('#history-series-body tr[data-series="EURUSD H1"] td', (cells) => cells.map((c) => c.textContent));
  check(eurRow[2] === '600' && eurRow[6] === 'MetaTrader' && eurRow[5] === '5', `the series list shows EURUSD H1 (${eurRow.join(' | ')})`);
  if (process.env.CORVANE_BROWSER_SHOT) await page.screenshot({ path: process.env.CORVANE_BROWSER_SHOT, fullPage: true });
  const executed = simEaOut.split('\n').filter((l) => l.startsWith('BUY|'));
  check(executed.length === 1, `the simulated terminal executed the order once (${executed.length})`);

  // A command invoked from the page, answered through the gateway.
  await page.click('#check-status');
  await page.waitForSelector('#answer[data-result]', { timeout: 15000 });
  const result = await page.getAttribute('#answer', 'data-result');
  const answer = await page.textContent('#answer');
  if (result === 'error') {
    check(answer === 'Command get_status not found', `get_status answered "${answer}"`);
  } else {
    check(JSON.parse(answer) !== null, 'get_status answered a value');
  }

  // The exact answer for a name that nothing serves, through the page's own invoke.
  const unknown = await page.evaluate(() => window.corvane.invoke('get_statuz', {})
    .then(() => 'answered', (e) => `${e.status} ${e.message}`));
  check(unknown === '404 Command get_statuz not found', `an unknown command is refused (${unknown})`);

  // An event emitted by the application reaches the page.
  await control('POST', '/test/emit', { event: 'browser-check', payload: { n: 1, text: 'é' } });
  await page.waitForSelector('#events li[data-event="browser-check"]', { timeout: 15000 });
  const shown = await page.textContent('#events li[data-event="browser-check"]');
  check(shown === 'browser-check {"n":1,"text":"é"}', `the page received the event (${shown})`);
  // The token never appears in a request URL: the page sends it in a header only.
  check(requested.length > 3 && requested.every((u) => !new URL(u).search.includes(token) && !new URL(u).pathname.includes(token)),
    'the token travels in no request address');
  check(!problems.some((p) => p.includes('Content Security Policy')), 'no security-policy violation');
  console.log('browser test passed');
} catch (e) {
  console.error(e.stack || String(e));
  process.exitCode = 1;
} finally {
  if (context) await context.close().catch(() => {});
  if (simEa && simEa.exitCode === null) {
    simEa.kill('SIGTERM');
    await new Promise((r) => simEa.once('exit', r));
  }
  if (child && child.exitCode === null) {
    child.kill('SIGTERM');
    await new Promise((r) => child.once('exit', r));
  }
  rmSync(root, { recursive: true, force: true });
}

// Browser test: the real program started headless, its main window opened in Debian's Chromium.
// The trader's first road: accept the terms, connect the simulated Expert Advisor, place an order
// from the order ticket with the keyboard alone and see it filled, with the engine's event on the
// page; then every screen through the side bar, a price-history download with its progress, the
// data health of those series and the deletion of one, a refused order's sentence beside its field, a
// confirmed close-all, the dark theme, and the checks that the token travels in no address and
// that the security policy is never violated. Prints the browser-side benchmarks.
// Usage: node tests/browser/run.mjs /path/to/corvane /path/to/corvane-sim-ea [/path/to/fake_llm_server]
// CORVANE_BROWSER_SHOT=DIR writes a screenshot of each screen into DIR.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, mkdirSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const bin = process.argv[2];
const simEaBin = process.argv[3];
const fakeLlmBin = process.argv[4] || '';
if (!bin || !simEaBin) {
  console.error('usage: run.mjs CORVANE_BIN CORVANE_SIM_EA_BIN');
  process.exit(2);
}
const shots = process.env.CORVANE_BROWSER_SHOT || '';
if (shots) mkdirSync(shots, { recursive: true });

const root = mkdtempSync(join(tmpdir(), 'corvane-browser-'));
const data = join(root, 'data');
const run = join(root, 'run');
mkdirSync(run);
chmodSync(run, 0o700);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let child;
let simEa;
let simEaOut = '';
let fakeLlm;
let context;
let passed = 0;
const consoleLines = [];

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
  passed += 1;
  console.log(`ok: ${what}`);
}

const benches = [];
function bench(name, value, limit) {
  benches.push({ name, value, limit });
  console.log(`bench: ${name} ${value.toFixed(1)} ms (aim: at most ${limit} ms)`);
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
  const invokeIpc = async (command, args) => {
    const res = await fetch(new URL(`/ipc/${command}`, gateway.url), {
      method: 'POST',
      headers: { 'Authorization': `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify(args ?? {}),
    });
    return { status: res.status, body: await res.json() };
  };

  context = await chromium.launchPersistentContext(join(root, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 840 },
    colorScheme: 'light',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const page = context.pages()[0] || await context.newPage();
  const problems = [];
  page.on('console', (m) => { consoleLines.push(m.text()); if (m.type() === 'error') problems.push(m.text()); });
  page.on('pageerror', (e) => problems.push(e.message));
  const requested = [];
  page.on('request', (r) => requested.push(r.url()));
  // Every violation of the page's security policy, as the page itself sees it.
  await page.addInitScript(() => {
    window.cspViolations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`));
  });

  const goTo = async (id) => {
    await page.click(`#nav-${id}`);
    await page.waitForSelector(`#screen[data-screen="${id}"][data-ready="true"]`, { timeout: 15000 });
  };
  // Presses Tab until the element with the id has the focus.
  const tabTo = async (id) => {
    for (let i = 0; i < 80; i++) {
      if (await page.evaluate(() => document.activeElement && document.activeElement.id) === id) return;
      await page.keyboard.press('Tab');
    }
    throw new Error(`Tab never reached #${id}`);
  };
  // A screenshot without the notices of earlier steps.
  const shot = async (name) => {
    await page.evaluate(async () => { (await import('/lib/notices.js')).notices.value = []; });
    await page.screenshot({ path: join(shots, `${name}.png`) });
  };
  const typeInto = async (id, text) => {
    await tabTo(id);
    await page.keyboard.press('Control+A');
    await page.keyboard.type(text);
  };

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
  check(await page.evaluate(() => document.querySelector('.frame').inert), 'the window behind the terms takes no input');
  await page.click('#terms-accept');
  await page.waitForSelector('#terms-screen', { state: 'detached', timeout: 15000 });
  const afterTerms = JSON.parse(readFileSync(join(data, 'settings.json'), 'utf8'));
  check(afterTerms.terms_accepted_version === '2026-11-11', 'accept_terms stored the acceptance in settings.json');
  const acceptance = readFileSync(join(data, 'terms-acceptances.log'), 'utf8');
  check(/^\S+\+00:00 accepted terms version 2026-11-11 sha256 [0-9a-f]{64} app 0\.5\.76\n$/.test(acceptance),
    'accept_terms appended one acceptance line');

  // First render over loopback, measured from the navigation's start by the page.
  const firstRenders = [];
  for (let i = 0; i < 3; i++) {
    await page.reload();
    await page.waitForSelector('#screen[data-ready="true"]', { timeout: 15000 });
    firstRenders.push(await page.evaluate(() => performance.getEntriesByName('corvane-first-render')[0].startTime));
  }
  bench('first render of the main window', Math.min(...firstRenders), 300);
  await page.waitForSelector('#connection[data-state="open"]', { timeout: 15000 });
  await page.waitForTimeout(300);
  check(await page.$('#terms-screen') === null, 'accepted terms are not shown again');

  // Every screen through the side bar; the screen's name goes into the address beside the token
  // and into the title, the token into neither the title nor the address's shown part.
  const screenIds = await page.$$eval('nav.sidebar button.nav', (bs) => bs.map((b) => b.id.replace(/^nav-/, '')));
  check(screenIds.length >= 10, `the side bar lists ${screenIds.length} screens`);
  for (const id of screenIds) {
    await goTo(id);
    const hash = await page.evaluate(() => location.hash);
    check(hash.includes(`screen=${id}`) && hash.includes(`token=${token}`), `screen ${id} is in the address beside the token`);
    check(!(await page.title()).includes(token), `the title of ${id} holds no token`);
    const unlabelled = await page.$$eval('#screen input, #screen select, #screen textarea, #screen button',
      (els) => els.filter((e) => !(e.labels && e.labels.length) && !e.getAttribute('aria-label') && !e.textContent.trim())
        .map((e) => e.id || e.outerHTML.slice(0, 60)));
    check(unlabelled.length === 0, `every control of ${id} has a label (${unlabelled.join(', ')})`);
    if (shots) await page.screenshot({ path: join(shots, `${id}.png`) });
  }
  // Switching screens once all are loaded: the time from the click to the screen being shown.
  const switches = [];
  for (const id of [...screenIds, ...screenIds]) {
    switches.push({ id, ms: await page.evaluate((target) => new Promise((resolve) => {
      const frame = document.querySelector('.content');
      const shown = () => {
        const s = document.querySelector('#screen');
        return s.dataset.screen === target && s.dataset.ready === 'true';
      };
      const t0 = performance.now();
      const observer = new MutationObserver(() => {
        if (shown()) { observer.disconnect(); resolve(performance.now() - t0); }
      });
      observer.observe(frame, { subtree: true, childList: true, attributes: true });
      document.getElementById(`nav-${target}`).click();
      if (shown()) { observer.disconnect(); resolve(performance.now() - t0); }
    }), id) });
  }
  switches.sort((a, b) => a.ms - b.ms);
  const slowest = switches[switches.length - 1];
  bench('switching screens (median)', switches[Math.floor(switches.length / 2)].ms, 50);
  bench(`switching screens (slowest: ${slowest.id})`, slowest.ms, 50);
  await page.goBack();
  await page.waitForSelector(`#screen[data-screen="${screenIds[screenIds.length - 2]}"]`, { timeout: 15000 });
  check(true, 'Back returns to the screen before');

  // The journal's saved filters: a preset written by another format version lists what its load
  // left out; one saved from the form is renamed and deleted on the panel.
  execFileSync('sqlite3', [join(data, 'history.db'), "INSERT INTO filter_presets (name, schema, conditions, created_ms, "
    + "updated_ms) VALUES ('Seeded <b>one</b>', 2, '{\"outcomes\":[\"win\",\"draw\"],\"zz\":1}', 1, 1)"]);
  await goTo('journal');
  await page.waitForSelector('#presets[data-loaded="true"]', { timeout: 15000 });
  const presetsText = await page.textContent('#presets');
  check(presetsText.includes('Seeded <b>one</b>') && presetsText.includes('This preset was saved in another filter format (version 2')
    && presetsText.includes('doesn\'t know ("zz")') && presetsText.includes('This preset had a outcome'),
  'a seeded preset shows its name as text and its problems');
  await page.fill('#preset-name', 'Winners');
  await page.fill('#preset-outcomes', 'win');
  await page.fill('#preset-symbols', 'eurusd');
  await page.click('#preset-save');
  await page.waitForSelector('.preset-name >> text=Winners', { timeout: 15000 });
  const savedId = await page.$eval('li.preset:has(.preset-name:text-is("Winners"))', (li) => li.dataset.id);
  const savedPreset = (await invokeIpc('filter_presets', {})).body.find((p) => String(p.id) === savedId);
  check(savedPreset && savedPreset.filter.symbols[0] === 'EURUSD' && savedPreset.problems.length === 0,
    'a preset saved from the form is stored in its normal form');
  await page.fill('#preset-name', 'winners');
  await page.click('#preset-save');
  await page.waitForSelector('#preset-name-error:not([hidden])', { timeout: 15000 });
  check((await page.textContent('#preset-name-error')) === 'there is already a preset called "winners"',
    'a name taken in another case is refused beside the name');
  await page.fill(`#preset-${savedId}-name`, 'Best days');
  await page.click(`#preset-${savedId}-rename`);
  await page.waitForSelector('.preset-name >> text=Best days', { timeout: 15000 });
  check(true, 'a preset is renamed on the panel');
  await page.click(`#preset-${savedId}-delete`);
  await page.waitForSelector('#confirm-dialog[open]', { timeout: 15000 });
  await page.click('#confirm-ok');
  await page.waitForSelector('.preset-name >> text=Best days', { state: 'detached', timeout: 15000 });
  check((await invokeIpc('filter_presets', {})).body.length === 1, 'a confirmed delete removes the preset');

  // The journal's review: a closed trade with a suggested mistake and a desk proposal whose
  // rationale holds markup; the suggestion is confirmed and saved, a pasted picture is shown.
  const closedAt = Date.now() - 3600000;
  execFileSync('sqlite3', [join(data, 'history.db')], { input: `
INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, close_price, sl, profit, swap,
  commission, open_ms, close_ms, source, seen_ms, status)
  VALUES (9001, 1, 'mt5_close', 777, 'EURUSD', 'BUY', 1, 1.1, 1.09, 1.08, -12, 0, 0, ${closedAt - 600000}, ${closedAt}, '',
  ${Date.now() + 60000}, 'active');
INSERT INTO journal_entries (trade_id, reason, detected_ms, updated_ms) VALUES (9001, '', 1, 1);
INSERT INTO journal_entry_tags (trade_id, tag_id, state, origin, note)
  SELECT 9001, id, 'suggested', 'detector:early', '<b>entered</b> before the close' FROM journal_tags WHERE name = 'entered early';
INSERT INTO proposals (created_at, kind, symbol, side, confidence, rationale, expires_at, status, result)
  VALUES (1, 'open', 'EURUSD', 'BUY', 'high', '<img src=x onerror="window.__pwned=1">Breakout retest', 1, 'executed',
  'ticket #777 filled');
` });
  await goTo('trading-day');
  await goTo('journal');
  await page.waitForSelector('#journal-queue tr[data-id="9001"]', { timeout: 15000 });
  check((await page.textContent('#journal-header')).includes('To journal: 1'), 'the journal header counts the trade to journal');
  await page.click('#journal-queue tr[data-id="9001"]');
  await page.waitForSelector('#journal-entry[data-loaded="true"]', { timeout: 15000 });
  check((await page.textContent('#journal-rationale')) === '<img src=x onerror="window.__pwned=1">Breakout retest'
    && (await page.evaluate(() => window.__pwned)) === undefined, 'a rationale holding markup shows as text');
  check((await page.textContent('#journal-suggestions .tag-note')) === '<b>entered</b> before the close',
    'a suggestion\'s note shows as text');
  await page.click('#journal-suggestions li .tag-confirm');
  await page.fill('#journal-reason', 'Chased the breakout');
  await page.click('#journal-entry-save');
  await page.waitForSelector('#journal-reviewed', { timeout: 15000 });
  const savedEntry = (await invokeIpc('journal_entry_get', { ticket: 9001 })).body;
  check(savedEntry.reason === 'Chased the breakout' && savedEntry.tags.some((t) => t.name === 'entered early'
    && t.state === 'confirmed' && t.origin === 'detector:early'), 'a confirmed suggestion is saved with the entry');
  const onePixel = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';
  await page.evaluate((b64) => {
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    const dt = new DataTransfer();
    dt.items.add(new File([bytes], 'shot.png', { type: 'image/png' }));
    document.getElementById('journal-picture-drop').dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true }));
  }, onePixel);
  await page.waitForFunction(() => {
    const img = document.querySelector('#journal-pictures li.journal-picture img');
    return img && img.complete && img.naturalWidth === 1;
  }, null, { timeout: 15000 });
  check((await invokeIpc('journal_images', { ticket: 9001 })).body.length === 1, 'a pasted picture is stored and shown');

  // The settings screen saves a change through its command; a refused value shows its sentence
  // beside the field it names.
  await goTo('settings');
  await page.waitForSelector('#news[data-loaded="true"]', { timeout: 15000 });
  await page.fill('#news-poll_minutes', '1');
  await page.click('#news-save');
  await page.waitForSelector('#news-poll_minutes-error:not([hidden])', { timeout: 15000 });
  check(await page.textContent('#news-poll_minutes-error') === 'poll interval must be 2-240 minutes',
    'a refused setting shows its sentence beside its field');
  await page.fill('#news-poll_minutes', '30');
  await page.click('#news-save');
  await page.waitForSelector('#news-status[data-result="ok"]', { timeout: 15000 });
  const afterNews = JSON.parse(readFileSync(join(data, 'settings.json'), 'utf8'));
  check(afterNews.news.poll_minutes === 30, 'the settings screen saved news.poll_minutes = 30 in settings.json');
  // Settings → News lists the built-in feeds the start seeded.
  await page.waitForSelector('#news-feeds[data-loaded="true"]', { timeout: 15000 });
  const feedTitles = await page.$$eval('#feeds tbody tr td:first-child', (cells) => cells.map((c) => c.textContent));
  check(feedTitles.join('|') === 'Bank of Canada|Bank of England|Bank of Japan|ECB|FXStreet|Federal Reserve|ForexLive|MarketWatch'
    && (await page.textContent('#feeds tbody tr td:nth-child(2)')) === 'built in',
  `Settings → News lists the eight built-in feeds (${feedTitles.join(', ')})`);

  // Settings → AI: Ollama at the loopback model service's address, then a trading style; the file
  // holds both.
  if (fakeLlmBin) {
    const portFile = join(root, 'fake-llm.port');
    fakeLlm = spawn(fakeLlmBin, ['--port-file', portFile], { stdio: ['ignore', 'ignore', 'inherit'] });
    let llmPort = '';
    for (let i = 0; i < 500 && !llmPort; i++) {
      try { llmPort = readFileSync(portFile, 'utf8').trim(); } catch { await sleep(10); }
    }
    check(llmPort !== '', 'the loopback model service is listening');
    await goTo('ai');
    await page.waitForSelector('#ai-provider[data-loaded="true"]', { timeout: 15000 });
    await page.selectOption('#ai-provider-kind', 'ollama');
    await page.waitForSelector('#ai-provider-base_url', { timeout: 15000 });
    await page.fill('#ai-provider-base_url', `http://127.0.0.1:${llmPort}`);
    await page.fill('#ai-provider-model', 'llama3.1:8b');
    await page.click('#ai-provider-save');
    await page.waitForSelector('#ai-provider-status[data-result="ok"], #ai-provider-status[data-result="error"]', { timeout: 15000 });
    check(await page.getAttribute('#ai-provider-status', 'data-result') === 'ok',
      `the provider was saved (${await page.textContent('#ai-provider-status')})`);
    await page.click('#ai-style-aggressive');
    await page.waitForSelector('#ai-style-status[data-result="ok"]', { timeout: 15000 });
    const afterAi = JSON.parse(readFileSync(join(data, 'settings.json'), 'utf8'));
    check(afterAi.provider.kind === 'ollama' && afterAi.provider.base_url === `http://127.0.0.1:${llmPort}` &&
      afterAi.provider.model === 'llama3.1:8b', 'Settings → AI saved the Ollama provider in settings.json');
    check(afterAi.agents.style === 'aggressive' && afterAi.desk.scan_minutes === 15,
      'a trading style button wrote the style and its desk values to settings.json');
  }

  // The order ticket, first without a terminal: the order is refused unsent with the engine's sentence.
  await goTo('trade');
  await page.waitForSelector('#strip-terminal[data-state="offline"]', { timeout: 15000 });
  check(true, 'the status strip shows MetaTrader not connected');
  await page.click('#ticket-place');
  await page.waitForSelector('#ticket-status[data-result="error"]', { timeout: 30000 });
  check(await page.textContent('#ticket-status') === 'EA is offline', 'an order without a terminal answers "EA is offline"');
  check(await page.textContent('#ticket-error') === 'EA is offline', 'a refusal naming no field stands above the form');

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
  await page.waitForSelector('#strip-terminal[data-state="online"]', { timeout: 30000 });
  check((await page.textContent('#strip-terminal')).includes('5551234'), 'the status strip shows the connected account');
  check(await page.textContent('#strip-trading') === 'Trading on', 'the status strip shows trading on');

  // A refused order: its sentence beside the lots field, and a notice.
  await page.fill('#ticket-lots', '0');
  await page.click('#ticket-place');
  await page.waitForSelector('#ticket-lots-error:not([hidden])', { timeout: 30000 });
  const refusal = await page.textContent('#ticket-lots-error');
  check(refusal === 'blocked by risk manager: INVALID_LOTS: lot size must be > 0', `the refused order's sentence stands beside Lots (${refusal})`);
  check(await page.getAttribute('#ticket-lots', 'aria-invalid') === 'true', 'the lots field is marked invalid');
  const notices = await page.$$eval('#notices .notice[data-kind="error"] .notice-text', (n) => n.map((x) => x.textContent));
  check(notices.includes(refusal), 'a notice tells of the refusal');

  // The order placed with the keyboard alone: filled, the engine's event shown, executed once.
  await page.evaluate(() => document.activeElement.blur());
  await page.focus('#nav-trade');
  await page.keyboard.press('Enter');
  await typeInto('ticket-symbol', 'EURUSD');
  await typeInto('ticket-lots', '0.1');
  await typeInto('ticket-sl', '200');
  await typeInto('ticket-tp', '400');
  check(await page.$eval('#ticket-lots-error', (e) => e.hidden), 'typing into the field clears its error');
  await tabTo('ticket-place');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#ticket-status[data-result="ok"], #ticket-status[data-result="error"]', { timeout: 60000 });
  const placed = await page.textContent('#ticket-status');
  check(/^Filled #\d+$/.test(placed), `the order placed with the keyboard is filled (${placed})`);
  await page.waitForSelector('#trade-events li[data-state="done"][data-source="manual"]', { timeout: 15000 });
  const doneEvent = await page.textContent('#trade-events li[data-state="done"]');
  check(doneEvent.startsWith('done: BUY|'), `the engine event of the order is on the page (${doneEvent})`);
  const executed = simEaOut.split('\n').filter((l) => l.startsWith('BUY|'));
  check(executed.length === 1, `the simulated terminal executed the order once (${executed.length})`);

  await goTo('positions');
  await page.waitForSelector('#positions tbody tr', { timeout: 15000 });
  check(await page.$$eval('#positions tbody tr', (rows) => rows.length) === 1, 'the positions list shows the new position');
  if (shots) await shot('positions-open');
  await goTo('orders');
  await page.waitForSelector('#recent tr[data-state="done"]', { timeout: 15000 });
  check(true, 'the order log lists the order as done');
  await page.waitForSelector('#unknown-orders[data-count="0"]', { state: 'attached', timeout: 15000 });
  check(true, 'no order has an unknown outcome');

  // The risk limits form: a refused value shows its sentence beside the field, a valid one is saved.
  await goTo('limits');
  await page.waitForSelector('#limits[data-loaded="true"]', { timeout: 15000 });
  await page.fill('#limits-max_lots', '0');
  await page.click('#limits-save');
  await page.waitForSelector('#limits-max_lots-error:not([hidden])', { timeout: 15000 });
  check(await page.textContent('#limits-max_lots-error') === 'max lots must be > 0', 'refused limits show their sentence beside the field');
  await page.fill('#limits-max_lots', '2.5');
  await page.click('#limits-save');
  await page.waitForSelector('#limits-status[data-result="ok"]', { timeout: 15000 });
  const afterLimits = JSON.parse(readFileSync(join(data, 'settings.json'), 'utf8'));
  check(afterLimits.limits.max_lots === 2.5 && afterLimits.limits.trading_halted === false,
    'the limits are saved and trading stays as it was');

  // The indicator catalogue by category; a changed agents' set is saved and shown after a reload.
  await goTo('indicators');
  await page.waitForSelector('#indicators[data-loaded="true"]', { timeout: 15000 });
  check(await page.$$eval('#indicators fieldset', (f) => f.length) === 9 &&
    await page.$$eval('#indicators input[type=checkbox]', (b) => b.length) === 82,
    'the Indicators screen lists the 82 indicators in their nine categories');
  check((await page.textContent('#indicators-levels')).includes('Classic floor pivots from yesterday'),
    'each indicator shows its description');
  check(await page.isChecked('#indicator-ema') && !(await page.isChecked('#indicator-hma')), 'the default agents\' set is ticked');
  await page.click('#indicator-ema');
  await page.click('#indicator-hma');
  await page.click('#indicators-save');
  await page.waitForSelector('#indicators-status[data-result="ok"]', { timeout: 15000 });
  const savedSet = JSON.parse(readFileSync(join(data, 'settings.json'), 'utf8')).indicators.agent_set;
  check(!savedSet.includes('ema') && savedSet[savedSet.length - 1] === 'hma' && savedSet.length === 21,
    'the changed agents\' set is saved in settings.json');
  await page.reload();
  await page.waitForSelector('#screen[data-ready="true"]', { timeout: 15000 });
  await goTo('indicators');
  await page.waitForSelector('#indicators[data-loaded="true"]', { timeout: 15000 });
  check(!(await page.isChecked('#indicator-ema')) && await page.isChecked('#indicator-hma'),
    'the saved agents\' set shows again after a reload');

  // The calendar panel: the fixture's releases of the next seven days and the last three hours, in
  // local time; holidays and releases further out are left out.
  const fixtureSql = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../../agents/brief/testdata/fixture.sql'), 'utf8');
  execFileSync('sqlite3', [join(data, 'history.db')], { input: fixtureSql.split('-- News:')[0] });
  await goTo('calendar');
  await page.waitForSelector('#calendar-events[data-count="4"]', { timeout: 15000 });
  const releases = await page.$$eval('#calendar-events tbody tr td:nth-child(3)', (cells) => cells.map((c) => c.textContent));
  check(releases.join('|') === 'German Ifo|CPI m/m|Retail Sales|ECB Rate Decision',
    `the calendar panel shows the fixture's releases (${releases.join(', ')})`);
  check((await page.textContent('#calendar-events tbody tr:nth-child(2)')).includes('0.3%'),
    'a release shows its forecast');

  // Spread profile: a seeded symbol shows its samples, typical spread and hours; another symbol says
  // nothing was recorded.
  execFileSync('sqlite3', [join(data, 'history.db')], { input: "WITH RECURSIVE h(x) AS (SELECT 0 UNION ALL "
    + "SELECT x + 1 FROM h WHERE x < 167) INSERT INTO spread_samples (symbol, how, n, sum, max, updated_at) "
    + "SELECT 'EURUSD', x, 2, 3.0, 2.5, 0 FROM h;" });
  await goTo('spread');
  await page.fill('#spread-form-symbol', ' eurusd');
  await page.click('#spread-show');
  await page.waitForSelector('#spread[data-state="profile"]', { timeout: 15000 });
  check((await page.textContent('#spread-symbol-name')) === 'EURUSD' && (await page.textContent('#spread-samples')) === '336'
    && (await page.textContent('#spread-typical')) === '1.5 pts' && (await page.textContent('#spread-now')) === '1.5 pts',
    'the spread profile shows a seeded symbol\'s samples, typical spread and the current hour');
  check((await page.getAttribute('#spread-hours', 'data-count')) === '168', 'the spread profile lists the 168 hours of the week');
  await page.fill('#spread-form-symbol', 'GBPUSD');
  await page.click('#spread-show');
  await page.waitForSelector('#spread[data-state="none"]', { timeout: 15000 });
  check((await page.textContent('#spread-empty')).includes('No spreads recorded for GBPUSD yet.'),
    'the spread profile says nothing was recorded for another symbol');

  // My Trading Day: the broker's today has no record yet and offers to open it; opened, it shows the
  // unmeasured-offset note. A seeded earlier day shows its plan, review totals and category.
  await goTo('trading-day');
  await page.waitForSelector('#trading-day[data-state="none"]', { timeout: 15000 });
  await page.click('#trading-day-open');
  await page.waitForSelector('#trading-day[data-state="day"]', { timeout: 15000 });
  check((await page.textContent('#trading-day .day-context')).includes("offset from UTC hasn't been measured yet"),
    'My Trading Day opens the broker\'s today with the unmeasured-offset note');
  execFileSync('sqlite3', [join(data, 'history.db')], { input: `
INSERT INTO trading_days (account_id, legacy_login, day, offset_s, created_ms, updated_ms)
  SELECT account_id, legacy_login, '2026-01-15', NULL, 1, 1 FROM trading_days LIMIT 1;
INSERT INTO trading_day_plans (day_id, version, content, committed_ms, after_trading, after_day_end)
  SELECT id, 1, '{"symbols":["EURUSD"],"intentions":"Wait for London"}', 1768467600000, 'no', 'no' FROM trading_days WHERE day = '2026-01-15';
INSERT INTO trading_day_reviews (day_id, completed_ms, reflection, fingerprint, snapshot)
  SELECT id, 1768510800000, 'Patient day', 'f', '{"trades":2,"net":12.5,"journaled":1}' FROM trading_days WHERE day = '2026-01-15';
INSERT INTO journal_categories (id, scope, name, position, created_ms, updated_ms) VALUES (9101, 'day', 'Day type', 0, 1, 1);
INSERT INTO journal_category_values (id, category_id, name, position, created_ms, updated_ms) VALUES (9102, 9101, 'Trend day', 0, 1, 1);
INSERT INTO trading_day_category_values (day_id, value_id, assigned_ms) SELECT id, 9102, 1 FROM trading_days WHERE day = '2026-01-15';
` });
  await page.fill('#trading-day-pick', '2026-01-15');
  await page.click('#trading-day-show');
  await page.waitForSelector('#trading-day .day-view[data-day="2026-01-15"]', { timeout: 15000 });
  check((await page.textContent('#trading-day-plans')).includes('Wait for London'), 'a seeded day shows its plan');
  check((await page.textContent('#trading-day-reviews')).includes('2 trades, net 12.5, 1 journaled'),
    'a seeded day shows its review totals');
  check((await page.textContent('#trading-day-categories')).includes('Day type: Trend day'), 'a seeded day shows its categories');
  check((await page.textContent('#trading-day-status')) === 'reviewed', 'a reviewed day says so');
  // A note added from the page is listed under its phase; the facts show the simulated Expert
  // Advisor's open position and the day against its plan.
  await page.selectOption('#trading-day-note-phase', 'review');
  await page.fill('#trading-day-note-text', 'Stayed patient');
  await page.click('#trading-day-note-add');
  await page.waitForSelector('#trading-day-notes-review li', { timeout: 15000 });
  check((await page.textContent('#trading-day-notes-review')).includes('Stayed patient'),
    'a note added from the page is listed under its phase');
  await page.waitForSelector('#trading-day-positions li', { timeout: 15000 });
  check((await page.textContent('#trading-day-positions')).includes('EURUSD'),
    'the day facts show the terminal\'s open position');
  await page.waitForSelector('#trading-day-comparison tr[data-key="symbols"]', { timeout: 15000 });
  check((await page.textContent('#trading-day-comparison')).includes('EURUSD'), 'the day facts compare the day with its plan');

  // Account safety: a blackout added from the page is listed with its symbols cleaned.
  await goTo('safety');
  await page.fill('#blackout-start_ms', '2030-01-01T10:00');
  await page.fill('#blackout-end_ms', '2030-01-01T11:00');
  await page.fill('#blackout-symbols', ' eurusd , GBP|USD');
  await page.click('#blackout-add');
  await page.waitForSelector('#blackouts tbody tr', { timeout: 15000 });
  const blackoutSymbols = await page.textContent('#blackouts tbody tr td:nth-child(3)');
  check(blackoutSymbols === 'EURUSD, GBPUSD', `the blackout is listed with cleaned symbols (${blackoutSymbols})`);

  // A challenge starts on the connected account and shows in the status strip.
  await goTo('challenge');
  await page.fill('#challenge-name', 'Browser check');
  await page.fill('#challenge-balance', '10000');
  await page.click('#challenge-start');
  await page.waitForSelector('#challenge-status[data-result="ok"], #challenge-status[data-result="error"]', { timeout: 15000 });
  const started = await page.textContent('#challenge-status');
  check(started === 'Challenge started', `the challenge starts from the page (${started})`);
  await page.waitForSelector('#challenge-history tbody tr', { timeout: 15000 });
  check((await page.textContent('#challenge-summary')).startsWith('Browser check: phase 1'), 'the challenge panel shows it');
  await page.waitForFunction(() => document.getElementById('strip-challenge').textContent.startsWith('Browser check'), null, { timeout: 20000 });
  check(true, 'the status strip shows the active challenge');

  // Trade rules: a preset saved from its editor is listed with its summary; the open position gets
  // it from its picker on the Positions screen, and the managed trade shows on the rules screen.
  await goTo('trade-rules');
  await page.waitForSelector('#presets tbody tr[data-preset="Standard"]', { timeout: 15000 });
  await page.click('#preset-new');
  await page.fill('#preset-form-name', 'Browser preset');
  await page.fill('#preset-form-be_at', '0.5');
  await page.selectOption('#preset-form-trail', 'points');
  await page.click('#preset-save');
  await page.waitForSelector('#presets tbody tr[data-preset="Browser preset"]', { timeout: 15000 });
  const summary = await page.textContent('#presets tbody tr[data-preset="Browser preset"] td:nth-child(2)');
  check(summary === 'BE at 0.5R · 200-point trail from 1R', `a saved preset is listed with its summary (${summary})`);
  await page.click('#preset-new');
  await page.fill('#preset-form-name', 'standard');
  await page.click('#preset-save');
  await page.waitForSelector('#preset-form-name-error:not([hidden])', { timeout: 15000 });
  check(await page.textContent('#preset-form-name-error') === 'there is already a preset called "standard"',
    'a taken preset name is refused beside the name');
  await goTo('positions');
  await page.waitForSelector('#positions tbody tr select.preset-pick', { timeout: 15000 });
  const pickedTicket = await page.$eval('#positions tbody tr', (r) => r.dataset.ticket);
  const browserPreset = await page.$eval('#positions tbody tr select.preset-pick', (s) =>
    [...s.options].find((o) => o.textContent === 'Browser preset').value);
  await page.selectOption('#positions tbody tr select.preset-pick', browserPreset);
  await page.waitForSelector('#positions-status[data-result="ok"]', { timeout: 15000 });
  await goTo('trade-rules');
  await page.waitForSelector(`#managed-trades tbody tr[data-ticket="${pickedTicket}"]`, { timeout: 15000 });
  check((await page.textContent(`#managed-trades tbody tr[data-ticket="${pickedTicket}"]`)).includes('Browser preset'),
    'the position picked from its Positions row is managed by the preset');

  // Alerts: a cross alert saved while MetaTrader is connected starts from the terminal's bid and
  // shows its condition; pausing it changes its status through the change event.
  await goTo('alerts');
  await page.fill('#alert-form-symbol', ' eurusd ');
  await page.fill('#alert-form-level', '1.2');
  await page.fill('#alert-form-note', '<b>not markup</b>');
  await page.click('#alert-save');
  await page.waitForSelector('#alerts-list tbody tr[data-status="active"]', { timeout: 30000 });
  const alertCells = await page.$$eval('#alerts-list tbody tr td', (cells) => cells.map((c) => c.textContent));
  check(alertCells[0] === 'EURUSD' && alertCells[1] === 'crosses above 1.2' && alertCells[3] === '<b>not markup</b>'
    && alertCells[4].startsWith('1.1'), `the saved alert shows its condition and the terminal's bid (${alertCells.slice(0, 5).join(' | ')})`);
  await page.click('#alerts-list tbody tr .alert-pause');
  await page.waitForSelector('#alerts-list tbody tr[data-status="paused"]', { timeout: 15000 });
  check(true, 'a paused alert shows as paused after the change event');
  if (shots) await shot('alerts');

  // Close all asks first: Cancel leaves the position, Close all closes it.
  await goTo('positions');
  await page.click('#positions-close-all');
  await page.waitForSelector('#confirm-dialog[open]', { timeout: 15000 });
  check((await page.textContent('#confirm-title')) === 'Close every position?', 'close all asks for a confirmation');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#confirm-dialog:not([open])', { state: 'attached', timeout: 15000 });
  await page.waitForTimeout(300);
  check(!simEaOut.includes('CLOSEALL'), 'a cancelled close-all sends nothing');
  await page.click('#positions-close-all');
  await page.waitForSelector('#confirm-dialog[open]', { timeout: 15000 });
  await page.click('#confirm-ok');
  await page.waitForSelector('#positions-status[data-result]', { timeout: 30000 });
  check(await page.textContent('#positions-status') === 'Done', 'the confirmed close-all is done');
  await page.waitForSelector('#positions-empty', { timeout: 15000 });
  check(true, 'the positions list is empty and says what to do next');

  // Price history: a download from the simulated terminal shows its progress, then the stored series.
  await goTo('history');
  await page.evaluate(() => import('/lib/ipc.js').then((m) => {
    window.historyProgress = [];
    m.on('tools-progress', (p) => window.historyProgress.push(p.text));
  }));
  await page.fill('#history-form-symbols', 'EURUSD, XAUUSD');
  await page.fill('#history-form-timeframes', 'H1');
  await page.fill('#history-form-count', '600');
  await page.click('#history-download');
  await page.waitForSelector('#history-progress', { timeout: 30000 });
  check(true, 'the download shows its progress bar');
  await page.waitForSelector('#history-form-status[data-result="ok"], #history-form-status[data-result="error"]', { timeout: 60000 });
  check(await page.textContent('#history-form-status') === 'Downloaded 2 series',
    `the download finished (${await page.textContent('#history-form-status')})`);
  const progressTexts = await page.evaluate(() => window.historyProgress);
  check(progressTexts[0] === 'Downloading EURUSD H1 (1 of 2)…' && progressTexts.includes('Downloading EURUSD H1: 500 of 600 bars')
    && progressTexts[progressTexts.length - 1] === 'Done', `the progress events reached the page (${progressTexts.length})`);
  check(await page.$$eval('#history-result tbody tr', (rows) => rows.length) === 2, 'the download answers a row per series');
  await page.waitForSelector('#history-series tbody tr[data-series="XAUUSD H1"]', { timeout: 15000 });
  const eurRow = await page.$$eval('#history-series tbody tr[data-series="EURUSD H1"] td', (cells) => cells.map((c) => c.textContent));
  check(eurRow[2] === '600' && eurRow[5] === '5' && eurRow[6] === 'MetaTrader', `the series list shows EURUSD H1 (${eurRow.join(' | ')})`);
  if (shots) await page.screenshot({ path: join(shots, 'history-downloaded.png') });

  // Data health: the nine sources (MetaTrader connected) and the downloaded series in the audit;
  // then deleting a series on Price history removes it there and from the audit.
  await goTo('data-health');
  await page.waitForSelector('#data-health[data-loaded="true"]', { timeout: 60000 });
  const sources = await page.$$eval('#health-sources > li', (items) => items.map((i) => `${i.dataset.source}:${i.dataset.quality}`));
  check(sources.length === 9 && sources[0] === 'metatrader:ok' && sources[8].startsWith('memory:'),
    `the data health screen shows the nine sources (${sources.join(' ')})`);
  check(await page.$$eval('#health-series tbody tr', (rows) => rows.map((r) => r.dataset.series).join(',')) === 'EURUSD H1,XAUUSD H1',
    'the data health screen audits the downloaded series');
  if (shots) await page.screenshot({ path: join(shots, 'data-health.png') });
  await goTo('history');
  await page.click('#history-series tbody tr[data-series="XAUUSD H1"] .history-delete');
  await page.waitForSelector('#confirm-dialog[open]', { timeout: 15000 });
  check((await page.textContent('#confirm-title')) === 'Delete XAUUSD H1?', 'deleting a series asks for a confirmation');
  await page.click('#confirm-ok');
  await page.waitForSelector('#history-series tbody tr[data-series="XAUUSD H1"]', { state: 'detached', timeout: 15000 });
  check(await page.$('#history-series tbody tr[data-series="EURUSD H1"]') !== null, 'the deleted series is gone, the other stays');
  const report = (await invokeIpc('data_quality_report', {})).body;
  check(report.history.series.map((s) => `${s.symbol} ${s.timeframe}`).join(',') === 'EURUSD H1' && report.errors.length === 0,
    'the data-quality report no longer lists the deleted series');

  // Backtester: a folder seeded with saved runs and walk-forwards by corvane-dev shows both lists,
  // with each run's stored prices and each walk-forward's holdout account.
  const seeded = spawnSync(join(dirname(bin), 'corvane-dev'), ['lab', 'seed', '--data-dir', data], { encoding: 'utf8' });
  check(seeded.status === 0, `corvane-dev lab seed wrote the lab records (${seeded.stderr.trim()})`);
  await goTo('backtester');
  await page.click('#bt-tab-saved');
  await page.click('#backtester-refresh');
  await page.waitForSelector('#backtest-runs tbody tr[data-run="1"]', { timeout: 15000 });
  const runCells = await page.$$eval('#backtest-runs tbody tr[data-run="1"] td', (cells) => cells.map((c) => c.textContent.trim()));
  check(await page.$$eval('#backtest-runs tbody tr', (rows) => rows.length) === 4 && runCells[1] === 'Trend follower'
    && runCells[10].startsWith('Stored,'), `the saved runs list shows the runs and their prices (${runCells.join(' | ')})`);
  check((await page.textContent('#backtest-runs tr[data-run="2"] [data-state]')).trim().startsWith('Not stored: too large'),
    'a skipped package says why');
  const wfCell = await page.textContent('#backtest-wfs tbody tr[data-wf="1"] [data-views]');
  check(wfCell.includes('looked at 2 times'), `the walk-forward list shows its holdout looks (${wfCell.trim()})`);
  check((await page.textContent('#backtest-wfs tr[data-wf="1"] [data-elsewhere]')).includes('portfolio walk-forward #7'),
    'the walk-forward list names the experiments that already looked');
  if (shots) await page.screenshot({ path: join(shots, 'backtester-seeded.png') });

  // The menu-bar menu's stand-in: its tooltip and items; "halt" halts trading through the engine and
  // the status strip follows; choosing it again resumes.
  await goTo('tray');
  await page.waitForSelector('#tray-menu button[data-id="halt"]', { timeout: 15000 });
  check((await page.textContent('#tray-tooltip')).startsWith('Orrelby Corvane'), 'the menu-bar menu shows its tooltip');
  await page.click('#tray-menu button[data-id="halt"]');
  await page.waitForSelector('#strip-trading[data-state="halted"]', { timeout: 20000 });
  check(await page.textContent('#strip-trading') === 'Trading halted', 'halting from the menu shows in the status strip');
  await page.waitForSelector('#tray-menu button[data-id="halt"]:text("Resume trading")', { timeout: 20000 });
  await page.click('#tray-menu button[data-id="halt"]');
  await page.waitForSelector('#strip-trading[data-state="on"]', { timeout: 20000 });
  check(true, 'resuming from the menu shows trading on again');

  // A command invoked from the page, answered through the gateway.
  await goTo('status');
  await page.click('#check-status');
  await page.waitForSelector('#answer[data-result="ok"]', { timeout: 15000 });
  check(JSON.parse(await page.textContent('#answer')).ea_online === true, 'get_status answered from the status screen');

  // The exact answer for a name that nothing serves, through the page's own line.
  const unknown = await page.evaluate(() => import('/lib/ipc.js').then((m) => m.invoke('get_statuz', {}))
    .then(() => 'answered', (e) => `${e.status} ${e.message}`));
  check(unknown === '404 Command get_statuz not found', `an unknown command is refused (${unknown})`);

  // Events emitted by the application reach the page; outside text is shown as text, never markup.
  await goTo('events');
  await control('POST', '/test/emit', { event: 'browser-check', payload: { n: 1, text: 'é' } });
  await page.waitForSelector('#events li[data-event="browser-check"]', { timeout: 15000 });
  const shown = await page.textContent('#events li[data-event="browser-check"]');
  check(shown === 'browser-check {"n":1,"text":"é"}', `the page received the event (${shown})`);
  check(await page.$('#events li[data-event="engine-event"]') !== null, 'the page received "engine-event"');
  await control('POST', '/test/emit', { event: 'browser-markup', payload: '<img id="injected" src="/x">' });
  await page.waitForSelector('#events li[data-event="browser-markup"]', { timeout: 15000 });
  check(await page.$('#injected') === null, 'markup in an event stays text');

  // The companion window's own small view: the line's state and its events, no frame.
  const companionUrl = JSON.parse(readFileSync(join(data, 'gateway.json'), 'utf8')).windows.companion;
  const companion = await context.newPage();
  companion.on('console', (m) => consoleLines.push(m.text()));
  await companion.goto(companionUrl);
  await companion.waitForSelector('#connection[data-state="open"]', { timeout: 15000 });
  await control('POST', '/test/emit', { event: 'companion-check', payload: 1 });
  await companion.waitForSelector('#events li[data-event="companion-check"]', { timeout: 15000 });
  check(await companion.$('nav.sidebar') === null && await companion.$('#terms-screen') === null,
    'the companion window shows its own view without the frame');
  await companion.close();

  // A progress bar driven by progress events, with Cancel reaching the job's command.
  await page.evaluate(async () => {
    const { html, render } = await import('/lib/html.js');
    const { ProgressBar } = await import('/lib/progress.js');
    const host = document.createElement('div');
    host.id = 'progress-host';
    document.getElementById('screen').append(host);
    render(html`<${ProgressBar} id="progress-check" event="import-progress" match=${(p) => p.request_id === 'r1'}
      label=${(p) => `Reading (${p.stage})`} cancel=${{ command: 'import_cancel', args: (p) => ({ requestId: p.request_id }) }} />`, host);
  });
  await control('POST', '/test/emit', { event: 'import-progress', payload: { request_id: 'other', stage: 'reading', done: 1, total: 2 } });
  await control('POST', '/test/emit', { event: 'import-progress', payload: { request_id: 'r1', stage: 'reading', done: 25, total: 100 } });
  await page.waitForSelector('#progress-check progress', { timeout: 15000 });
  check(await page.$eval('#progress-check progress', (p) => p.value) === 25, 'the progress bar follows its job\'s events only');
  check((await page.textContent('#progress-check .progress-text')) === 'Reading (reading) (25%)', 'the progress bar says how far');
  await page.click('#progress-check .progress-cancel');
  // No preview runs under that id: the command answers false and the bar is dismissed.
  await page.waitForFunction(() => [...document.querySelectorAll('#notices .notice-text')].some((n) => n.textContent === 'Cancelled'), null, { timeout: 15000 });
  check(true, 'Cancel calls the job\'s cancel command and shows its answer');
  await page.evaluate(async () => {
    const { render } = await import('/lib/html.js');
    const host = document.getElementById('progress-host');
    render(null, host);
    host.remove();
  });

  // A 10,000-row table: sorting by a column, timed in the page.
  const sortMs = await page.evaluate(async () => {
    const { html, render } = await import('/lib/html.js');
    const { DataTable } = await import('/lib/table.js');
    const host = document.createElement('div');
    document.getElementById('screen').append(host);
    const rows = Array.from({ length: 10000 }, (_, i) => ({ id: i, symbol: `SYM${(i * 7919) % 10000}`, profit: ((i * 104729) % 20001) - 10000 }));
    const columns = [{ key: 'id', label: 'Id', numeric: true }, { key: 'symbol', label: 'Symbol' }, { key: 'profit', label: 'Profit', numeric: true }];
    render(html`<${DataTable} id="big" columns=${columns} rows=${rows} />`, host);
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    await frame();
    const times = [];
    for (const key of ['symbol', 'profit', 'symbol']) {
      const t0 = performance.now();
      host.querySelector(`th[data-key="${key}"] button`).click();
      while (!host.querySelector(`th[data-key="${key}"][aria-sort]`)) await Promise.resolve().then(() => 0);
      times.push(performance.now() - t0);
      await frame();
    }
    const count = host.querySelector('.table-count').textContent;
    render(null, host);
    host.remove();
    return { times, count };
  });
  check(sortMs.count === '1–50 of 10,000 rows', `the big table counts its rows (${sortMs.count})`);
  bench('sorting a 10,000-row table', Math.max(...sortMs.times), 100);

  // The chart libraries load on first use, within the page's security policy.
  const charts = await page.evaluate(async () => {
    const m = await import('/lib/charts.js');
    const uPlot = await m.loadUplot();
    const lw = await m.loadPriceCharts();
    return [typeof uPlot, typeof lw.createChart];
  });
  check(charts[0] === 'function' && charts[1] === 'function', 'uPlot and lightweight-charts load from the application');

  // The dark theme, from the switch, kept across a reload.
  await page.selectOption('#theme-select', 'dark');
  const dark = await page.evaluate(() => [document.documentElement.dataset.theme, getComputedStyle(document.body).backgroundColor]);
  check(dark[0] === 'dark' && dark[1] === 'rgb(21, 23, 26)', `the dark theme is applied (${dark[1]})`);
  await goTo('trade');
  if (shots) await shot('trade-dark');
  await page.reload();
  await page.waitForSelector('#screen[data-ready="true"]', { timeout: 15000 });
  check(await page.evaluate(() => document.documentElement.dataset.theme) === 'dark', 'the theme stays dark after a reload');

  // The token never appears in a request address, a title or a log line; no policy violation.
  check(requested.length > 3 && requested.every((u) => !new URL(u).search.includes(token) && !new URL(u).pathname.includes(token)),
    'the token travels in no request address');
  check(consoleLines.every((l) => !l.includes(token)), 'no console line holds the token');
  const violations = await page.evaluate(() => window.cspViolations);
  check(violations.length === 0 && !problems.some((p) => p.includes('Content Security Policy')),
    `no security-policy violation (${violations.join('; ')})`);
  check(!problems.some((p) => !p.includes('Failed to load resource')), `no script error on the page (${problems.join('; ')})`);
  console.log(`${passed} passed, 0 failed`);
} catch (e) {
  console.error(e.stack || String(e));
  for (const line of consoleLines) console.error(`page: ${line}`);
  console.log(`${passed} passed, 1 failed`);
  process.exitCode = 1;
} finally {
  if (context) await context.close().catch(() => {});
  if (fakeLlm && fakeLlm.exitCode === null) {
    fakeLlm.kill('SIGTERM');
    await new Promise((r) => fakeLlm.once('exit', r));
  }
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

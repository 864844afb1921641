// Backtester: test a strategy on the cached prices (a preset or your own signals, exits and
// costs), see the whole result with its equity curve, its trades and each trade's picture, save
// it with its prices and rerun it exactly; walk forward over chosen settings; sweep one setting over
// values and run the strategy on several symbols; and the saved runs and walk-forwards with the
// account of their final holdouts.
import { html, usePoll, useState, useEffect, useRef } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { DataTable } from '../lib/table.js';
import { EmptyState } from '../lib/empty.js';
import { StatusText, runAction } from '../lib/action.js';
import { ProgressBar } from '../lib/progress.js';
import { loadUplot, loadPriceCharts } from '../lib/charts.js';
import { count, localTime, number } from '../lib/format.js';

const megabytes = (bytes) => `${number(bytes / 1048576, 1)} MB`;
const TIMEFRAMES = ['M1', 'M5', 'M15', 'M30', 'H1', 'H4', 'D1', 'W1'];
const WF_TARGETS = ['threshold', 'risk_pct', 'exits.sl_atr', 'exits.tp_r', 'exits.trail_atr', 'exits.breakeven_r',
  'exits.max_bars'];

// "2024.01.02 10:00" (broker clock) as seconds; null when it does not read.
function seconds(text) {
  const m = /^(\d{4})\.(\d{2})\.(\d{2})(?: (\d{2}):(\d{2}))?/.exec(text || '');
  return m ? Date.UTC(+m[1], +m[2] - 1, +m[3], +(m[4] || 0), +(m[5] || 0)) / 1000 : null;
}

// What is stored of a run's prices, in a few words.
function dataText(d) {
  if (d.state === 'stored') return `Stored, ${megabytes(d.bytes)}, ${count(d.bars, 'bar')}`;
  if (d.state === 'skipped') return `Not stored: ${d.reason}`;
  if (d.state === 'deleted') return 'Deleted';
  return 'Not stored';
}

// A line chart of one or more series over broker times: [[label, value], ...] per series.
function LineChart({ id, series }) {
  const box = useRef(null);
  useEffect(() => {
    let plot;
    let alive = true;
    loadUplot().then((uPlot) => {
      if (!alive || !box.current) return;
      const xs = series[0].points.map((p) => seconds(p[0]));
      const data = [xs, ...series.map((s) => {
        const at = new Map(s.points.map((p) => [p[0], p[1]]));
        return series[0].points.map((p) => (at.has(p[0]) ? at.get(p[0]) : null));
      })];
      const colours = ['#2f6fb0', '#9a9a9a'];
      plot = new uPlot({ width: Math.max(320, box.current.clientWidth || 640), height: 240, scales: { x: { time: true } },
        series: [{}, ...series.map((s, i) => ({ label: s.label, stroke: colours[i % 2], width: 1.5 }))] }, data, box.current);
      box.current.dataset.drawn = String(xs.length);
    }).catch((e) => { if (box.current) box.current.textContent = e.message; });
    return () => { alive = false; if (plot) plot.destroy(); };
  }, [series]);
  return html`<div class="chart" id=${id} ref=${box}></div>`;
}

// One trade drawn on its bars with its entry, exit, stop and target.
function TradePicture({ picture }) {
  const box = useRef(null);
  useEffect(() => {
    let chart;
    let alive = true;
    loadPriceCharts().then((lw) => {
      if (!alive || !box.current) return;
      chart = lw.createChart(box.current, { width: Math.max(320, box.current.clientWidth || 640), height: 300,
        timeScale: { timeVisible: true } });
      const candles = chart.addCandlestickSeries({ priceFormat: { type: 'price', precision: picture.digits,
        minMove: 1 / 10 ** picture.digits } });
      candles.setData(picture.bars.filter((b) => b.o != null && b.h != null && b.l != null && b.c != null)
        .map((b) => ({ time: b.t, open: b.o, high: b.h, low: b.l, close: b.c })));
      const line = (price, title, color) => price != null && candles.createPriceLine({ price, title, color, lineWidth: 1 });
      line(picture.open_price, 'Entry', '#2f6fb0');
      line(picture.close_price, 'Exit', '#7a4fb0');
      line(picture.sl, 'Stop', '#c0392b');
      line(picture.tp, 'Target', '#27ae60');
      candles.setMarkers([
        { time: picture.open_t, position: picture.side === 'BUY' ? 'belowBar' : 'aboveBar', color: '#2f6fb0',
          shape: picture.side === 'BUY' ? 'arrowUp' : 'arrowDown', text: picture.side },
        { time: picture.close_t, position: 'aboveBar', color: '#7a4fb0', shape: 'circle', text: 'Exit' },
      ].sort((a, b) => a.time - b.time));
      chart.timeScale().fitContent();
      box.current.dataset.bars = String(picture.bars.length);
    }).catch((e) => { if (box.current) box.current.textContent = e.message; });
    return () => { alive = false; if (chart) chart.remove(); };
  }, [picture]);
  const x = picture.excursion;
  return html`<div id="bt-picture" class="picture">
    <h4>${picture.side} ${picture.symbol} ${picture.timeframe}</h4>
    <div class="chart" ref=${box}></div>
    ${x && html`<p class="excursion">Best ${number(x.mfe_price, picture.digits)}${x.mfe_r != null ? ` (${number(x.mfe_r, 2)}R)` : ''},
      worst ${number(x.mae_price, picture.digits)}${x.mae_r != null ? ` (${number(x.mae_r, 2)}R)` : ''} while open.</p>`}
    ${picture.note && html`<p class="note" id="bt-picture-note">${picture.note}</p>`}
  </div>`;
}

const num = (v) => (v === '' || v == null ? 0 : Number(v));

// The strategy: preset, market, dates, signals and filters, entry rules, exits and costs.
function StrategyForm({ config, setConfig, presets, catalog }) {
  const set = (patch) => setConfig({ ...config, ...patch });
  const setIn = (part, key, v) => setConfig({ ...config, [part]: { ...config[part], [key]: v } });
  const [adding, setAdding] = useState('');
  const [costNote, setCostNote] = useState(null);
  const field = (label, id, value, onInput, type = 'text') => html`<label>${label}
    <input id=${id} type=${type} step="any" value=${value ?? ''} onInput=${(e) => onInput(e.target.value)} /></label>`;
  const choice = (label, id, value, options, onChange) => html`<label>${label}
    <select id=${id} value=${value} onChange=${(e) => onChange(e.target.value)}>
      ${options.map((o) => html`<option value=${o}>${o}</option>`)}</select></label>`;
  async function defaultSpread() {
    await runAction({ run: () => invoke('backtest_default_spread', { symbol: config.symbol }), status: setCostNote,
      notice: false, done: (a) => { setIn('costs', 'spread_points', a.points); return a.basis; } });
  }
  async function fillFromMt() {
    await runAction({ run: () => invoke('costs_fill_from_mt', { symbols: [config.symbol] }), status: setCostNote,
      notice: false, done: ([row]) => {
        const costs = { ...config.costs };
        if (row.spread) costs.spread_points = row.spread.value;
        if (row.swap_long) costs.swap_long_points = row.swap_long.value;
        if (row.swap_short) costs.swap_short_points = row.swap_short.value;
        setConfig({ ...config, costs });
        return [row.spread_note, row.swap_note, row.commission_note].filter(Boolean).join(' ') || 'Filled from MetaTrader.';
      } });
  }
  return html`<fieldset id="bt-strategy" class="strategy">
    <legend>Strategy</legend>
    <label>Preset <select id="bt-preset" onChange=${(e) => {
      const p = presets.find((x) => x.id === e.target.value);
      if (p) setConfig({ ...p.config, symbol: config.symbol, from: config.from, to: config.to });
    }}><option value="">Choose…</option>${presets.map((p) => html`<option value=${p.id} title=${p.desc}>${p.name}</option>`)}</select></label>
    ${field('Name', 'bt-name', config.name, (v) => set({ name: v }))}
    ${field('Market', 'bt-symbol', config.symbol, (v) => set({ symbol: v }))}
    ${choice('Timeframe', 'bt-timeframe', config.timeframe, TIMEFRAMES, (v) => set({ timeframe: v }))}
    ${field('From', 'bt-from', config.from, (v) => set({ from: v }))}
    ${field('To', 'bt-to', config.to, (v) => set({ to: v }))}
    <div class="signals" id="bt-signals">Signals:
      ${config.signals.map((s, i) => html`<span class="chip" data-signal=${s.id}>${s.id}${s.timeframe ? ` (${s.timeframe})` : ''}
        <button type="button" class="remove" aria-label=${`Remove ${s.id}`}
          onClick=${() => set({ signals: config.signals.filter((_, j) => j !== i) })}>×</button></span>`)}
      <select id="bt-add-signal" value=${adding} onChange=${(e) => setAdding(e.target.value)}>
        <option value="">Add a signal…</option>
        ${catalog.map((c) => html`<option value=${c.id}>${c.name}</option>`)}</select>
      <button type="button" id="bt-add" disabled=${!adding} onClick=${() => {
        set({ signals: [...config.signals, { id: adding, params: {}, weight: 1, timeframe: '', invert: false }] });
        setAdding('');
      }}>Add</button>
    </div>
    ${config.filters.length > 0 && html`<p class="note">Filters: ${config.filters.map((f) => `${f.id} ${f.line} ${f.op} ${f.value}`).join('; ')}</p>`}
    ${choice('Combine', 'bt-combine', config.combine, ['score', 'all', 'majority'], (v) => set({ combine: v }))}
    ${field('Threshold', 'bt-threshold', config.threshold, (v) => set({ threshold: num(v) }), 'number')}
    ${choice('Direction', 'bt-direction', config.direction, ['both', 'long', 'short'], (v) => set({ direction: v }))}
    ${choice('Entry', 'bt-entry', config.entry, ['new_signal', 'while_true'], (v) => set({ entry: v }))}
    <fieldset class="exits"><legend>Exits</legend>
      ${field('Stop (ATR)', 'bt-sl', config.exits.sl_atr, (v) => setIn('exits', 'sl_atr', num(v)), 'number')}
      ${field('Target (R)', 'bt-tp', config.exits.tp_r, (v) => setIn('exits', 'tp_r', num(v)), 'number')}
      ${field('Trailing (ATR)', 'bt-trail', config.exits.trail_atr, (v) => setIn('exits', 'trail_atr', num(v)), 'number')}
      ${field('Breakeven at (R)', 'bt-be', config.exits.breakeven_r, (v) => setIn('exits', 'breakeven_r', num(v)), 'number')}
      ${field('Most bars held', 'bt-max-bars', config.exits.max_bars, (v) => setIn('exits', 'max_bars', Math.max(0, Math.round(num(v)))), 'number')}
    </fieldset>
    <fieldset class="costs"><legend>Costs (points)</legend>
      ${field('Spread', 'bt-spread', config.costs.spread_points, (v) => setIn('costs', 'spread_points', num(v)), 'number')}
      ${field('Slippage', 'bt-slippage', config.costs.slippage_points, (v) => setIn('costs', 'slippage_points', num(v)), 'number')}
      ${field('Commission', 'bt-commission', config.costs.commission_points, (v) => setIn('costs', 'commission_points', num(v)), 'number')}
      ${field('Swap long', 'bt-swap-long', config.costs.swap_long_points, (v) => setIn('costs', 'swap_long_points', num(v)), 'number')}
      ${field('Swap short', 'bt-swap-short', config.costs.swap_short_points, (v) => setIn('costs', 'swap_short_points', num(v)), 'number')}
      <button type="button" id="bt-default-spread" onClick=${defaultSpread}>Typical spread</button>
      <button type="button" id="bt-fill-mt" onClick=${fillFromMt}>Fill from MetaTrader</button>
      <${StatusText} id="bt-cost-note" value=${costNote} />
    </fieldset>
    ${field('Risk per trade (%)', 'bt-risk', config.risk_pct, (v) => set({ risk_pct: num(v) }), 'number')}
  </fieldset>`;
}

const tradeColumns = (show) => [
  { key: 'side', label: 'Side' },
  { key: 'entry_time', label: 'Entered' },
  { key: 'exit_time', label: 'Closed' },
  { key: 'r', label: 'R', numeric: true, render: (t) => number(t.r, 2) },
  { key: 'reason', label: 'Closed by' },
  { key: 'picture', label: '', sortable: false, render: (t) => html`<button type="button" class="bt-show-trade"
    onClick=${() => show(t)}>Picture</button>` },
];

// The whole result of one run: verdict, figures, curve, trades, warnings; Save and Rerun.
function ResultView({ answer, setAnswer }) {
  const r = answer.result;
  const [picture, setPicture] = useState(null);
  const [status, setStatus] = useState(null);
  const [rerun, setRerun] = useState(null);
  const show = (t) => runAction({ run: () => invoke('backtest_trade_picture', { symbol: r.config.symbol,
    timeframe: r.config.timeframe, trade: t }), status: setStatus, notice: false, done: (p) => { setPicture(p); return ''; } });
  const save = () => runAction({ run: () => invoke('backtest_save', { result: r }), status: setStatus,
    done: (id) => { setAnswer({ ...answer, saved_id: id }); return `Saved as run ${id}.`; } });
  const again = () => runAction({ run: () => invoke('backtest_rerun', { id: answer.saved_id }), status: setStatus,
    done: (a) => { setRerun(a); return a.summary; } });
  const s = r.stats;
  const series = [{ label: 'Equity', points: r.equity.map((p) => [p[0], p[1]]) }];
  if (r.costs && r.costs.gross_equity.length) series.push({ label: 'Without costs', points: r.costs.gross_equity });
  return html`<section id="bt-result" data-trades=${s.trades}>
    <h3>${r.config.name} on ${r.config.symbol} ${r.config.timeframe}</h3>
    <p id="bt-verdict" class="verdict">${r.verdict}</p>
    <dl class="figures">
      <dt>Trades</dt><dd id="bt-trade-count">${s.trades}</dd>
      <dt>Win rate</dt><dd>${number(s.win_rate, 1)}%</dd>
      <dt>Expectancy</dt><dd>${number(s.expectancy_r, 2)}R</dd>
      <dt>Net</dt><dd>${number(s.net_r, 2)}R (${number(s.net_pct, 2)}%)</dd>
      <dt>Largest drawdown</dt><dd>${number(s.max_dd_pct, 2)}%</dd>
      <dt>Sharpe</dt><dd>${number(s.sharpe, 2)}</dd>
    </dl>
    ${r.overfit && html`<p class="note" id="bt-overfit">${r.overfit.verdict}</p>`}
    ${series[0].points.length > 0 && html`<${LineChart} id="bt-equity" series=${series} />`}
    ${r.warnings.length > 0 && html`<ul id="bt-warnings" class="warnings">${r.warnings.map((w) => html`<li>${w}</li>`)}</ul>`}
    <div class="actions">
      ${answer.saved_id == null ? html`<button type="button" id="bt-save" onClick=${save}>Save</button>`
        : html`<span id="bt-saved" data-id=${answer.saved_id}>Saved as run ${answer.saved_id}</span>
          <button type="button" id="bt-rerun" onClick=${again}>Rerun from the stored prices</button>`}
      <${StatusText} id="bt-result-status" value=${status} />
    </div>
    ${rerun && html`<div id="bt-rerun-answer" data-same=${String(rerun.same)}><p>${rerun.summary}</p>
      ${rerun.reasons.map((t) => html`<p class="note">${t}</p>`)}</div>`}
    ${picture && html`<${TradePicture} picture=${picture} />`}
    <${DataTable} id="bt-trades" columns=${tradeColumns(show)} rows=${r.trades} noun=${['trade', 'trades']}
      empty=${html`<${EmptyState} id="bt-trades-empty" title="No trades." next="Loosen the threshold or use fewer signals." />`} />
    <details><summary>Assumptions</summary><ul>${r.assumptions.map((a) => html`<li>${a}</li>`)}</ul></details>
  </section>`;
}

function SingleTest({ config, setConfig, presets, catalog }) {
  const [save, setSave] = useState(false);
  const [fetch, setFetch] = useState(true);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState(null);
  const [answer, setAnswer] = useState(null);
  async function run() {
    setBusy(true);
    setStatus({ result: 'pending', text: 'Testing…' });
    const a = await runAction({ run: () => invoke('backtest_run', { config, save, autoFetch: fetch }), status: setStatus,
      notice: false, done: (x) => `${count(x.result.stats.trades, 'trade')}.` });
    if (a) setAnswer(a);
    setBusy(false);
  }
  return html`<div id="bt-single">
    <${StrategyForm} config=${config} setConfig=${setConfig} presets=${presets} catalog=${catalog} />
    <div class="actions">
      <label><input type="checkbox" id="bt-save-run" checked=${save} onChange=${(e) => setSave(e.target.checked)} /> Save the run</label>
      <label><input type="checkbox" id="bt-autofetch" checked=${fetch} onChange=${(e) => setFetch(e.target.checked)} /> Fetch missing history from MetaTrader</label>
      <button type="button" id="bt-run" disabled=${busy} onClick=${run}>Run</button>
      <${StatusText} id="bt-status" value=${status} />
    </div>
    <${ProgressBar} id="bt-progress" event="tools-progress" match=${(p) => p.task === 'backtest'} />
    ${answer && html`<${ResultView} answer=${answer} setAnswer=${setAnswer} />`}
  </div>`;
}

const windowColumns = [
  { key: 'index', label: '#', numeric: true },
  { key: 'test_from', label: 'Tested from' },
  { key: 'test_to', label: 'to' },
  { key: 'chosen', label: 'Chosen', render: (w) => (w.chosen ? w.chosen.join(', ') : '–') },
  { key: 'trades', label: 'Trades', numeric: true, value: (w) => w.test.trades, render: (w) => w.test.trades },
  { key: 'net', label: 'Net (R)', numeric: true, value: (w) => w.test.net_r, render: (w) => number(w.test.net_r, 2) },
  { key: 'note', label: 'Note' },
];

function WalkForward({ config, setConfig, presets, catalog }) {
  const [spec, setSpec] = useState({ target: 'exits.tp_r', values: '1, 1.5, 2', objective: 'expectancy_r',
    mode: 'rolling', windows: 4, train_segments: 3, embargo_bars: 5, holdout_pct: 20, min_trades: 10 });
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState(null);
  const [run, setRun] = useState(null);
  const [rerun, setRerun] = useState(null);
  const set = (patch) => setSpec({ ...spec, ...patch });
  async function start() {
    setBusy(true);
    setRerun(null);
    const values = spec.values.split(/[,\s]+/).filter(Boolean).map(Number);
    const body = { config, axes: [{ target: spec.target, values }], objective: spec.objective, min_trades: num(spec.min_trades),
      mode: spec.mode, windows: num(spec.windows), train_segments: num(spec.train_segments),
      embargo_bars: num(spec.embargo_bars), holdout_pct: num(spec.holdout_pct) };
    const a = await runAction({ run: () => invoke('backtest_walk_forward', { spec: body }), status: setStatus, notice: false,
      done: (x) => `Stored as walk-forward ${x.id}.` });
    if (a) setRun(a);
    setBusy(false);
  }
  const again = () => runAction({ run: () => invoke('backtest_wf_rerun', { id: run.id }), status: setStatus, notice: false,
    done: (a) => { setRerun(a); return ''; } });
  const input = (label, id, key, type = 'number') => html`<label>${label}<input id=${id} type=${type} step="any"
    value=${spec[key]} onInput=${(e) => set({ [key]: e.target.value })} /></label>`;
  const r = run && run.result;
  return html`<div id="bt-wf">
    <${StrategyForm} config=${config} setConfig=${setConfig} presets=${presets} catalog=${catalog} />
    <fieldset id="bt-wf-spec"><legend>Walk-forward</legend>
      <label>Vary <select id="bt-wf-target" value=${spec.target} onChange=${(e) => set({ target: e.target.value })}>
        ${WF_TARGETS.map((t) => html`<option value=${t}>${t}</option>`)}</select></label>
      ${input('Values', 'bt-wf-values', 'values', 'text')}
      <label>Chosen by <select id="bt-wf-objective" value=${spec.objective} onChange=${(e) => set({ objective: e.target.value })}>
        <option value="expectancy_r">Average R per trade</option><option value="net_r">Total R</option>
        <option value="profit_factor">Profit factor</option></select></label>
      <label>Windows <select id="bt-wf-mode" value=${spec.mode} onChange=${(e) => set({ mode: e.target.value })}>
        <option value="rolling">rolling</option><option value="expanding">expanding</option></select></label>
      ${input('Test windows', 'bt-wf-windows', 'windows')}
      ${input('Training (windows)', 'bt-wf-train', 'train_segments')}
      ${input('Gap (bars)', 'bt-wf-gap', 'embargo_bars')}
      ${input('Final holdout (%)', 'bt-wf-holdout', 'holdout_pct')}
      ${input('Least training trades', 'bt-wf-min', 'min_trades')}
    </fieldset>
    <div class="actions"><button type="button" id="bt-wf-run" disabled=${busy} onClick=${start}>Walk forward</button>
      <${StatusText} id="bt-wf-status" value=${status} /></div>
    <${ProgressBar} id="bt-wf-progress" event="tools-progress" match=${(p) => p.task === 'walk_forward'} />
    ${r && html`<section id="bt-wf-result" data-id=${run.id}>
      <p id="bt-wf-verdict" class="verdict">${r.verdict}</p>
      ${r.oos_equity.length > 0 && html`<${LineChart} id="bt-wf-equity" series=${[{ label: 'Out of sample', points: r.oos_equity }]} />`}
      <${DataTable} id="bt-wf-windows" columns=${windowColumns} rows=${r.windows} noun=${['window', 'windows']} />
      ${r.warnings.length > 0 && html`<ul class="warnings">${r.warnings.map((w) => html`<li>${w}</li>`)}</ul>`}
      <p id="bt-wf-data" data-state=${run.data.state}>Prices: ${dataText(run.data)}</p>
      <div class="actions"><button type="button" id="bt-wf-rerun" onClick=${again}>Rerun from the stored prices</button></div>
      ${rerun && html`<div id="bt-wf-rerun-answer" data-same=${String(rerun.same)}>
        <p>${rerun.same ? 'Same out-of-sample trades from the stored prices.' : 'The rerun from the stored prices differs.'}</p>
        ${rerun.reasons.map((t) => html`<p class="note">${t}</p>`)}</div>`}
    </section>`}
  </div>`;
}

const side = (s) => `${number(s.net_r, 2)}R over ${count(s.trades, 'trade')}`;
const sweepColumns = [
  { key: 'value', label: 'Value', numeric: true },
  { key: 'all', label: 'All trades', numeric: true, value: (r) => r.all.net_r, render: (r) => side(r.all) },
  { key: 'exp', label: 'R per trade', numeric: true, value: (r) => r.all.expectancy_r, render: (r) => number(r.all.expectancy_r, 3) },
  { key: 'win', label: 'Win rate', numeric: true, value: (r) => r.all.win_rate, render: (r) => number(r.all.win_rate, 1) },
  { key: 'oos', label: 'Out of sample', numeric: true, value: (r) => r.out_of_sample.net_r, render: (r) => side(r.out_of_sample) },
  { key: 'net_pct', label: 'Net (%)', numeric: true, render: (r) => number(r.net_pct, 2) },
  { key: 'max_dd_pct', label: 'Max drawdown (%)', numeric: true, render: (r) => number(r.max_dd_pct, 2) },
];
const batchColumns = [
  { key: 'symbol', label: 'Symbol' },
  { key: 'trades', label: 'Trades', numeric: true, value: (r) => (r.result ? r.result.stats.trades : -1), render: (r) => (r.result ? r.result.stats.trades : '') },
  { key: 'net', label: 'Net (R)', numeric: true, value: (r) => (r.result ? r.result.stats.net_r : 0), render: (r) => (r.result ? number(r.result.stats.net_r, 2) : '') },
  { key: 'verdict', label: 'Verdict or reason', render: (r) => (r.result ? html`${r.result.verdict}${r.result.warnings.map((w) => html`<div class="note">${w}</div>`)}` : r.error) },
];

function SweepBatch({ config, setConfig, presets, catalog }) {
  const [form, setForm] = useState({ target: 'exits.tp_r', values: '1, 1.5, 2', symbols: 'EURUSD, GBPUSD', fetch: true });
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState(null);
  const [sweep, setSweep] = useState(null);
  const [batch, setBatch] = useState(null);
  const set = (patch) => setForm({ ...form, ...patch });
  async function go(kind) {
    setBusy(true);
    const a = kind === 'sweep'
      ? await runAction({ run: () => invoke('backtest_sweep', { config, target: form.target.trim(),
        values: form.values.split(/[,\s]+/).filter(Boolean).map(Number) }), status: setStatus, notice: false,
      done: (x) => { setSweep(x); return `${count(x.length, 'value')} tested.`; } })
      : await runAction({ run: () => invoke('backtest_batch', { config, symbols: form.symbols.split(','), autoFetch: form.fetch }),
        status: setStatus, notice: false, done: (x) => { setBatch(x); return `${count(x.length, 'symbol')} tested.`; } });
    setBusy(false);
    return a;
  }
  return html`<div id="bt-lab">
    <${StrategyForm} config=${config} setConfig=${setConfig} presets=${presets} catalog=${catalog} />
    <fieldset id="bt-sweep-form"><legend>Sweep one setting</legend>
      <label>Vary <input id="bt-sweep-target" list="bt-sweep-targets" value=${form.target} onInput=${(e) => set({ target: e.target.value })} /></label>
      <datalist id="bt-sweep-targets">${WF_TARGETS.map((t) => html`<option value=${t} />`)}</datalist>
      <label>Values (1 to 40)<input id="bt-sweep-values" value=${form.values} onInput=${(e) => set({ values: e.target.value })} /></label>
      <button type="button" id="bt-sweep-run" disabled=${busy} onClick=${() => go('sweep')}>Sweep</button>
    </fieldset>
    <fieldset id="bt-batch-form"><legend>Run on several symbols</legend>
      <label>Symbols<input id="bt-batch-symbols" value=${form.symbols} onInput=${(e) => set({ symbols: e.target.value })} /></label>
      <label><input type="checkbox" id="bt-batch-fetch" checked=${form.fetch} onChange=${(e) => set({ fetch: e.target.checked })} /> Fetch missing history from MetaTrader</label>
      <button type="button" id="bt-batch-run" disabled=${busy} onClick=${() => go('batch')}>Run batch</button>
    </fieldset>
    <${StatusText} id="bt-lab-status" value=${status} />
    <${ProgressBar} id="bt-lab-progress" event="tools-progress" match=${(p) => p.task === 'sweep' || p.task === 'batch'} />
    ${sweep && html`<h3>Sweep</h3><${DataTable} id="bt-sweep-rows" columns=${sweepColumns} rows=${sweep} noun=${['value', 'values']} />`}
    ${batch && html`<h3>Symbols</h3><${DataTable} id="bt-batch-rows" columns=${batchColumns} rows=${batch}
      rowData=${(r) => ({ 'data-symbol': r.symbol, 'data-ok': String(!!r.result) })} noun=${['symbol', 'symbols']} />`}
  </div>`;
}

const runColumns = [
  { key: 'created_at', label: 'Saved', numeric: true, render: (r) => localTime(r.created_at) },
  { key: 'name', label: 'Strategy' },
  { key: 'symbol', label: 'Symbol' },
  { key: 'timeframe', label: 'Timeframe' },
  { key: 'trades', label: 'Trades', numeric: true, value: (r) => r.stats.trades, render: (r) => r.stats.trades },
  { key: 'expectancy', label: 'Expectancy (R)', numeric: true, value: (r) => r.stats.expectancy_r,
    render: (r) => number(r.stats.expectancy_r, 2) },
  { key: 'net_r', label: 'Net (R)', numeric: true, value: (r) => r.stats.net_r, render: (r) => number(r.stats.net_r, 2) },
  { key: 'oos', label: 'Out of sample (R)', numeric: true, value: (r) => r.out_of_sample.net_r,
    render: (r) => `${number(r.out_of_sample.net_r, 2)} over ${count(r.out_of_sample.trades, 'trade')}` },
  { key: 'verdict', label: 'Verdict' },
  { key: 'draft', label: 'Draft', render: (r) => (r.draft_id == null ? '' : r.draft_revision == null
    ? `#${r.draft_id} (gone)` : `#${r.draft_id} rev. ${r.draft_revision}`) },
  { key: 'data', label: 'Prices', value: (r) => r.data.state, render: (r) => html`<span data-state=${r.data.state}>
    ${dataText(r.data)}</span>${r.data.revision && html`<div class="note" data-revision="1">${r.data.revision}</div>`}` },
];

function holdoutText(h) {
  if (!h.reserved) return 'No holdout';
  const looks = h.views === 0 ? 'not looked at' : `looked at ${count(h.views, 'time')}, first ${localTime(h.first_viewed_ms)}`;
  return `${h.from} – ${h.to} (broker time), ${looks}`;
}

const wfColumns = [
  { key: 'created_ms', label: 'Run', numeric: true, render: (r) => localTime(r.created_ms) },
  { key: 'name', label: 'Strategy' },
  { key: 'symbol', label: 'Symbol' },
  { key: 'timeframe', label: 'Timeframe' },
  { key: 'objective', label: 'Chosen by' },
  { key: 'windows', label: 'Windows', numeric: true },
  { key: 'oos', label: 'Out of sample (R)', numeric: true, value: (r) => r.oos.net_r,
    render: (r) => `${number(r.oos.net_r, 2)} over ${count(r.oos.trades, 'trade')}` },
  { key: 'holdout', label: 'Final holdout', value: (r) => r.holdout.views, render: (r) => html`<span
    data-views=${r.holdout.views}>${holdoutText(r.holdout)}</span>${r.holdout.elsewhere.length > 0
    && html`<div class="note" data-elsewhere="1">Already seen by ${r.holdout.elsewhere.join(', ')}</div>`}` },
  { key: 'data', label: 'Prices', value: (r) => r.data.state, render: (r) => dataText(r.data) },
];

function SavedRuns() {
  const [runs, setRuns] = useState(null);
  const [wfs, setWfs] = useState(null);
  const [error, setError] = useState(null);
  const refresh = async () => {
    try {
      const [r, w] = await Promise.all([invoke('backtest_runs'), invoke('backtest_wf_list')]);
      setRuns(r);
      setWfs(w);
      setError(null);
    } catch (e) { setError({ result: 'error', text: e.message }); }
  };
  usePoll(refresh, 30000);
  return html`<div id="bt-saved-runs">
    <${StatusText} id="backtester-status" value=${error} />
    <h3>Saved runs</h3>
    ${runs && html`<${DataTable} id="backtest-runs" columns=${runColumns} rows=${runs} rowKey=${(r) => r.id}
      rowData=${(r) => ({ 'data-run': r.id })} noun=${['run', 'runs']}
      empty=${html`<${EmptyState} id="backtest-runs-empty" title="No saved runs yet."
        next="Save a backtest to keep it here with the prices it ran on." />`} />`}
    <h3>Walk-forwards</h3>
    ${wfs && html`<${DataTable} id="backtest-wfs" columns=${wfColumns} rows=${wfs} rowKey=${(r) => r.id}
      rowData=${(r) => ({ 'data-wf': r.id })} noun=${['walk-forward', 'walk-forwards']}
      empty=${html`<${EmptyState} id="backtest-wfs-empty" title="No walk-forwards yet."
        next="A walk-forward tests settings chosen on earlier prices against the prices that follow." />`} />`}
    <div class="actions"><button type="button" id="backtester-refresh" onClick=${refresh}>Refresh</button></div>
  </div>`;
}

const TABS = [['test', 'Test'], ['wf', 'Walk-forward'], ['lab', 'Sweep and batch'], ['saved', 'Saved runs']];

export default function Backtester() {
  const [tab, setTab] = useState('test');
  const [presets, setPresets] = useState([]);
  const [catalog, setCatalog] = useState([]);
  const [config, setConfig] = useState(null);
  useEffect(() => {
    invoke('backtest_presets').then((p) => {
      setPresets(p);
      if (p.length) setConfig((c) => c || { ...p[0].config, symbol: 'EURUSD' });
    }).catch(() => {});
    invoke('indicator_catalog').then((c) => setCatalog(c.indicators || [])).catch(() => {});
  }, []);
  return html`<section class="screen">
    <h2>Backtester</h2>
    <div class="tabs" role="tablist">${TABS.map(([id, label]) => html`<button type="button" role="tab" id=${`bt-tab-${id}`}
      aria-selected=${String(tab === id)} onClick=${() => setTab(id)}>${label}</button>`)}</div>
    ${tab === 'test' && config && html`<${SingleTest} config=${config} setConfig=${setConfig} presets=${presets} catalog=${catalog} />`}
    ${tab === 'wf' && config && html`<${WalkForward} config=${config} setConfig=${setConfig} presets=${presets} catalog=${catalog} />`}
    ${tab === 'lab' && config && html`<${SweepBatch} config=${config} setConfig=${setConfig} presets=${presets} catalog=${catalog} />`}
    ${tab === 'saved' && html`<${SavedRuns} />`}
  </section>`;
}

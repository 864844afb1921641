// Data health: whether each outside source is arriving and fresh (with the screen that fixes it),
// the audit of every stored price series with its problems and largest holes, and the saved
// experiments whose stored prices no longer match the history. Computed afresh on each check.
import { html, useEffect, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { DataTable } from '../lib/table.js';
import { EmptyState } from '../lib/empty.js';
import { StatusText } from '../lib/action.js';
import { count, localTime } from '../lib/format.js';
import { go } from '../frame/nav.js';
import { screens } from './registry.js';

const verdicts = {
  ok: 'OK', verified_empty: 'Nothing to show', stale: 'Stale', partial: 'Partly working', unavailable: 'Unavailable',
};

// The screen that fixes a source, when this window has it: a page of the same name, or the
// settings screen for a settings section.
function screenFor(key) {
  if (key === 'health') return 'data-health';
  if (key.startsWith('settings:')) return 'settings';
  return screens.some((s) => s.id === key) ? key : null;
}

function SourceRow({ s }) {
  const target = screenFor(s.open);
  return html`<li class="source" data-source=${s.id} data-quality=${s.quality}>
    <h4>${s.name} <span class="verdict" data-quality=${s.quality}>${verdicts[s.quality] || s.quality}</span></h4>
    <p class="summary">${s.summary}</p>
    <p class="facts">
      ${s.last_ok_ms !== null && html`<span>Last worked ${localTime(s.last_ok_ms)}. </span>`}
      ${s.items !== null && html`<span>${s.items} ${s.items_label}. </span>`}
      ${s.coverage !== null && html`<span>${s.coverage}. </span>`}
      <span class="rhythm">${s.rhythm}</span>
    </p>
    ${s.last_error !== null && html`<p class="form-error">Last failure${s.last_error_ms !== null
      ? ` (${localTime(s.last_error_ms)})` : ''}: ${s.last_error}</p>`}
    ${s.details.length > 0 && html`<ul class="details">${s.details.map((d) => html`<li>${d}</li>`)}</ul>`}
    ${target && html`<button type="button" class="source-open" onClick=${() => go(target)}>${s.open_label}</button>`}
  </li>`;
}

const seriesColumns = [
  { key: 'symbol', label: 'Symbol' },
  { key: 'timeframe', label: 'Timeframe' },
  { key: 'quality', label: 'Verdict', render: (r) => verdicts[r.quality] || r.quality },
  { key: 'count', label: 'Bars', numeric: true },
  { key: 'first', label: 'First (broker time)' },
  { key: 'last', label: 'Last (broker time)' },
  { key: 'behind', label: 'Behind', numeric: true,
    render: (r) => (r.behind === null ? 'unknown' : `${r.behind}${r.behind_at_least ? '+' : ''}`) },
  { key: 'missing', label: 'Missing', numeric: true },
  { key: 'summary', label: 'Summary', sortable: false },
];

const changedColumns = [
  { key: 'name', label: 'Experiment', render: (c) => c.name || `${c.kind} ${c.owner_id} (deleted)` },
  { key: 'symbol', label: 'Symbol' },
  { key: 'changed', label: 'Changed bars', numeric: true },
  { key: 'missing', label: 'Missing bars', numeric: true },
  { key: 'added', label: 'Added bars', numeric: true },
  { key: 'checked_ms', label: 'Found', numeric: true, render: (c) => localTime(c.checked_ms) },
  { key: 'note', label: 'What changed', sortable: false },
];

function SeriesProblems({ series }) {
  const troubled = series.filter((s) => s.problems.length > 0 || s.largest_gaps.length > 0);
  if (!troubled.length) return null;
  return html`<div id="health-problems">${troubled.map((s) => html`<details data-series=${`${s.symbol} ${s.timeframe}`}>
    <summary>${s.symbol} ${s.timeframe}: ${count(s.problems.length, 'problem')}</summary>
    <p>${s.schedule}</p>
    ${s.problems.length > 0 && html`<ul>${s.problems.map((p) => html`<li>${p}</li>`)}</ul>`}
    ${s.largest_gaps.length > 0 && html`<p>Largest holes:</p><ul>${s.largest_gaps.map((g) =>
      html`<li>${g.from} to ${g.to}: ${count(g.missing, 'bar')} missing</li>`)}</ul>`}
  </details>`)}</div>`;
}

export default function DataHealth() {
  const [report, setReport] = useState(null);
  const [status, setStatus] = useState(null);
  const [busy, setBusy] = useState(false);
  const check = async () => {
    setBusy(true);
    setStatus({ result: 'pending', text: 'Checking the data…' });
    try {
      setReport(await invoke('data_quality_report'));
      setStatus(null);
    } catch (e) {
      setStatus({ result: 'error', text: e.message });
    }
    setBusy(false);
  };
  useEffect(() => { check(); }, []);
  const seriesKey = (r) => `${r.symbol} ${r.timeframe}`;
  return html`<section class="screen" id="data-health" data-loaded=${report ? 'true' : 'false'}>
    <h2>Data health</h2>
    <div class="actions"><button type="button" id="health-check" disabled=${busy} onClick=${check}>Check again</button></div>
    <${StatusText} id="health-status" value=${status} />
    ${report && html`
      ${report.errors.length > 0 && html`<ul id="health-errors" class="form-error">${report.errors.map((e) => html`<li>${e}</li>`)}</ul>`}
      <p class="muted">Checked ${localTime(report.checked_ms)}.</p>
      <h3>Sources</h3>
      <ul id="health-sources" class="sources">${report.sources.map((s) => html`<${SourceRow} s=${s} />`)}</ul>
      <h3>Price history</h3>
      ${!report.history.clock_known && html`<p class="muted">How current each series is can't be told until MetaTrader has reported its clock.</p>`}
      ${report.history.error && html`<p class="form-error">${report.history.error}</p>`}
      <${DataTable} id="health-series" columns=${seriesColumns} rows=${report.history.series} rowKey=${seriesKey}
        rowData=${(r) => ({ 'data-series': seriesKey(r), 'data-quality': r.quality })} noun=${['series', 'series']}
        empty=${html`<${EmptyState} id="health-series-empty" title="No price history is stored yet."
          next="Download bars on Price history; they are checked here." />`} />
      <${SeriesProblems} series=${report.history.series} />
      <h3>Experiments whose prices changed</h3>
      <${DataTable} id="health-changed" columns=${changedColumns} rows=${report.changed}
        rowKey=${(c) => `${c.kind} ${c.owner_id}`} noun=${['experiment', 'experiments']}
        empty=${html`<p class="muted" id="health-changed-empty">${count(report.compared, 'stored experiment')} compared again; none changed.</p>`} />`}
  </section>`;
}

// Comparisons: the trader's trades laid out as a grid, one dimension down, optionally one across,
// one metric per cell. Saved reports and starters, a small editor, the grid (or why there is
// none), the trades behind a cell a page at a time, and the exports.
import { html, useEffect, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { CommandForm, rawValues, recordOf } from '../lib/form.js';
import { EmptyState } from '../lib/empty.js';
import { confirmAction } from '../lib/confirm.js';
import { notify } from '../lib/notices.js';
import { number } from '../lib/format.js';

const kinds = [['playbook', 'Playbook'], ['playbook_version', 'Playbook version'], ['compliance', 'Compliance'],
  ['session', 'Session'], ['symbol', 'Symbol'], ['direction', 'Direction'], ['origin', 'Trade origin'],
  ['trade_mood', 'Trade mood'], ['setup', 'Setup'], ['mistake', 'Mistake']];
const metrics = [['net', 'Net result'], ['trades', 'Trades'], ['win_rate', 'Win rate'], ['avg_r', 'Average R'],
  ['profit_factor', 'Profit factor']];
const editorFields = [
  { name: 'name', label: 'Report name', kind: 'text', claims: [/report name|report called/i] },
  { name: 'row', label: 'Rows', kind: 'select', options: kinds, claims: [/dimension/i] },
  { name: 'col', label: 'Columns', kind: 'select', options: [['', 'No column'], ...kinds] },
  { name: 'metric', label: 'Metric', kind: 'select', options: metrics },
];
const exportFields = [
  { name: 'title', label: 'Export title', kind: 'text' },
  { name: 'show_money', label: 'Show money', kind: 'bool' },
  { name: 'show_account', label: 'Show account', kind: 'bool' },
];
const defOf = (r) => ({ row: { kind: r.row }, col: r.col ? { kind: r.col } : null, metric: r.metric });
const valueText = (c) => (c.value === null ? (c.value_note || '–') : number(c.value, 2));

function Grid({ result, onDrill }) {
  if (result.too_many) return html`<p id="compare-too-many">${result.too_many.message}</p>`;
  if (result.rows.length === 0) return html`<${EmptyState} id="compare-none" title="No trades match this filter." />`;
  const width = result.col ? result.cols.length : 1;
  const cell = (c, key) => html`<td key=${key}><button type="button" class="cell" data-row=${c.row ?? ''} data-col=${c.col ?? ''}
    onClick=${() => onDrill(c.row, c.col)}>${valueText(c)}</button></td>`;
  return html`<table id="compare-grid"><thead><tr><th>${result.row.label}</th>
      ${result.col ? result.cols.map((g) => html`<th key=${g.key}>${g.label}</th>`) : html`<th>${result.metric_label}</th>`}
      ${result.col && html`<th>All</th>`}</tr></thead>
    <tbody>${result.rows.map((g, i) => html`<tr key=${g.key}><td>${g.label}</td>
      ${result.cells.slice(i * width, i * width + width).map((c, j) => cell(c, j))}
      ${result.col && cell(result.row_totals[i], 'total')}</tr>`)}</tbody></table>`;
}

export default function Comparisons() {
  const [reports, setReports] = useState(null);
  const [starters, setStarters] = useState([]);
  const [values, setValues] = useState(rawValues(editorFields, { row: 'symbol', col: '', metric: 'net' }));
  const [exportValues, setExportValues] = useState(rawValues(exportFields, {}));
  const [def, setDef] = useState(null);
  const [result, setResult] = useState(null);
  const [drill, setDrill] = useState(null);
  const refresh = () => invoke('compare_reports').then(setReports, (e) => { notify('error', e.message); setReports([]); });
  useEffect(() => { refresh(); invoke('compare_starters').then(setStarters, () => {}); }, []);
  const run = async (d) => {
    try { setDef(d); setDrill(null); setResult(await invoke('compare_run', { def: d })); } catch (e) { notify('error', e.message); }
  };
  const drillInto = async (rowKey, colKey, offset = 0) => {
    try {
      const page = await invoke('compare_drill', { def, rowKey, colKey, fp: result.dataset_fp, offset, limit: 50 });
      setDrill({ ...page, rowKey, colKey });
    } catch (e) { notify('error', e.message); }
  };
  const act = async (fn, text) => { try { await fn(); notify('ok', text); } catch (e) { notify('error', e.message); } refresh(); };
  const actions = [
    { id: 'compare-run', label: 'Run', primary: true, notice: false, run: async (r) => { await run(defOf(r)); return null; },
      done: () => 'Done' },
    { id: 'compare-save', label: 'Save', run: (r) => invoke('compare_report_save', { name: r.name, def: defOf(r) }),
      done: (s) => { refresh(); return `Saved "${s.name}"`; } },
  ];
  const exportActions = [
    { id: 'compare-export', label: 'Export report', primary: true, pending: 'Writing…',
      run: (r) => invoke('compare_export', { def, options: r }), done: (a) => `Saved ${a.html_path}` },
  ];
  return html`<section class="screen" id="comparisons" data-loaded=${String(reports !== null)}>
    <h2>Comparisons</h2>
    <h3>Saved reports</h3>
    <ul id="compare-reports">${(reports || []).map((r) => html`<li key=${r.id} data-id=${r.id}>
      <strong>${r.name}</strong> ${r.problems.map((p) => html`<span class="problem">${p}</span>`)}
      <button type="button" disabled=${!r.runnable} onClick=${() => run(r.def)}>Run</button>
      <button type="button" onClick=${() => act(() => invoke('compare_report_duplicate', { id: r.id }), 'Copied')}>Copy</button>
      <button type="button" onClick=${async () => {
        if (await confirmAction({ title: `Delete "${r.name}"?`, confirmLabel: 'Delete' }))
          act(() => invoke('compare_report_delete', { id: r.id }), 'Deleted');
      }}>Delete</button></li>`)}</ul>
    ${reports && reports.length === 0 && html`<${EmptyState} title="No saved reports yet." next="Start from one below." />`}
    <h3>Starters</h3>
    <ul id="compare-starters">${starters.map((s) => html`<li key=${s.key}><strong>${s.name}</strong> <span>${s.hint}</span>
      ${s.def ? html`<button type="button" id=${`starter-${s.key}`} onClick=${() => run(s.def)}>Run</button>`
        : html`<span class="muted">Needs a ${s.needs.scope} category "${s.needs.name}"</span>`}</li>`)}</ul>
    <${CommandForm} id="compare-editor" legend="Report" fields=${editorFields} values=${values}
      setValues=${setValues} actions=${actions} />
    ${result && html`<section id="compare-result" data-matched=${result.matched}>
      <p>${result.matched} matched trades · ${result.metric_label}</p>
      <${Grid} result=${result} onDrill=${drillInto} />
      <ul class="notes">${result.notes.map((n) => html`<li>${n}</li>`)}</ul>
      <${CommandForm} id="compare-export-form" legend="Export" fields=${exportFields} values=${exportValues}
        setValues=${setExportValues} actions=${exportActions} />
    </section>`}
    ${drill && html`<section id="compare-drill" data-total=${drill.total}>
      <h3>${drill.label} (${drill.total} trades)${drill.stale ? ' · the trades changed: run the report again' : ''}</h3>
      <ul>${drill.rows.map((t) => html`<li key=${t.id}>#${t.ticket} ${t.symbol} ${t.side} ${number(t.profit + t.swap + t.commission, 2)}</li>`)}</ul>
      ${drill.offset + drill.rows.length < drill.total && html`<button type="button" id="compare-drill-next"
        onClick=${() => drillInto(drill.rowKey, drill.colKey, drill.offset + 50)}>Next page</button>`}
      <button type="button" id="compare-drill-export" onClick=${async () => {
        try { notify('ok', `Saved ${await invoke('compare_export_trades', { def, rowKey: drill.rowKey, colKey: drill.colKey })}`); }
        catch (e) { notify('error', e.message); }
      }}>Export these trades</button>
    </section>`}
  </section>`;
}

// Performance: the figures of the closed trades a filter selects (totals, ratios, drawdown, the
// breakdowns and the notes), and their export as an HTML report with a trades CSV.
import { html, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { CommandForm, rawValues, recordOf } from '../lib/form.js';
import { DataTable } from '../lib/table.js';
import { EmptyState } from '../lib/empty.js';
import { number } from '../lib/format.js';
import { filterFields, filterOf } from '../lib/filter_fields.js';

const exportFields = [
  { name: 'title', label: 'Report title', kind: 'text', claims: [/title/i] },
  { name: 'show_money', label: 'Show money', kind: 'bool' },
  { name: 'show_account', label: 'Show account', kind: 'bool' },
];
const num = (v, d = 2) => (v === null || v === undefined ? '–' : number(v, d));
const breakdownColumns = [
  { key: 'key', label: 'Group' },
  { key: 'trades', label: 'Trades', numeric: true },
  { key: 'win_rate_pct', label: 'Win rate %', numeric: true, render: (r) => num(r.win_rate_pct, 1) },
  { key: 'net', label: 'Net', numeric: true, render: (r) => num(r.net) },
  { key: 'expectancy_r', label: 'Expectancy R', numeric: true, render: (r) => num(r.expectancy_r) },
];
const tables = [['by_symbol', 'By symbol'], ['by_origin', 'By origin'], ['by_side', 'By side'], ['by_session', 'By session']];

export default function Performance() {
  const [values, setValues] = useState(rawValues(filterFields, { period: 'all' }));
  const [exportValues, setExportValues] = useState(rawValues(exportFields, {}));
  const [stats, setStats] = useState(null);
  const [saved, setSaved] = useState(null);
  const filter = () => filterOf(recordOf(filterFields, values));
  const actions = [{ id: 'performance-show', label: 'Show figures', primary: true, pending: 'Computing…', notice: false,
    run: (r) => invoke('performance_stats', { filter: filterOf(r) }),
    done: (s) => { setStats(s); return `${s.trades} trades`; } }];
  const exportActions = [{ id: 'performance-export', label: 'Export', primary: true, pending: 'Writing…',
    run: (r) => invoke('performance_export', { filter: filter(), options: r }),
    done: (a) => { setSaved(a); return `Saved ${a.trades} trades`; } }];
  return html`<section class="screen" id="performance" data-state=${stats ? 'shown' : 'idle'}>
    <h2>Performance</h2>
    <${CommandForm} id="performance-filter" legend="Which trades" fields=${filterFields} values=${values}
      setValues=${setValues} actions=${actions} />
    ${stats && stats.trades === 0 && html`<${EmptyState} id="performance-empty" title="No closed trades match this filter."
      next="Widen the period or remove a condition." />`}
    ${stats && stats.trades > 0 && html`<dl class="facts" id="performance-figures">
        <dt>Trades</dt><dd id="performance-trades">${stats.trades}</dd>
        <dt>Wins / losses</dt><dd>${stats.wins} / ${stats.losses}</dd>
        <dt>Net</dt><dd id="performance-net">${num(stats.net)} ${stats.currency}</dd>
        <dt>Win rate</dt><dd>${num(stats.win_rate_pct, 1)} %</dd>
        <dt>Profit factor</dt><dd>${num(stats.profit_factor)}</dd>
        <dt>Expectancy (R)</dt><dd>${num(stats.expectancy_r)}</dd>
        <dt>Max drawdown</dt><dd>${num(stats.max_drawdown)}</dd>
      </dl>
      ${tables.map(([key, title]) => html`<h3>${title}</h3>
        <${DataTable} id=${`performance-${key}`} columns=${breakdownColumns} rows=${stats[key]} rowKey=${(r) => r.key}
          noun=${['group', 'groups']} />`)}`}
    ${stats && (stats.notes.length > 0 || stats.filter_text.length > 0) && html`<ul class="notes" id="performance-notes">
      ${stats.filter_text.map((t) => html`<li>${t}</li>`)}${stats.notes.map((n) => html`<li>${n}</li>`)}</ul>`}
    <${CommandForm} id="performance-export-form" legend="Export these figures" fields=${exportFields}
      values=${exportValues} setValues=${setExportValues} actions=${exportActions} />
    ${saved && html`<p id="performance-saved">Saved <code>${saved.html_path}</code> and <code>${saved.csv_path}</code></p>`}
  </section>`;
}


// Execution quality: what trading cost on the closed trades a filter selects (spread, slippage,
// commission, swap) and how the engine's orders fared, per dimension, with the notes; and the
// export of both as CSV files.
import { html, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { CommandForm, rawValues, recordOf } from '../lib/form.js';
import { DataTable } from '../lib/table.js';
import { number } from '../lib/format.js';
import { filterFields, filterOf } from '../lib/filter_fields.js';

const num = (v, d = 2) => (v === null || v === undefined ? '–' : number(v, d));
const dimensions = [['account', 'Broker / account'], ['symbol', 'Symbol'], ['session', 'Session'],
  ['strategy', 'Strategy'], ['source', 'Order source'], ['order_type', 'Order type']];
const costColumns = [
  { key: 'label', label: 'Group' },
  { key: 'trades', label: 'Trades', numeric: true },
  { key: 'costs', label: 'Costs', numeric: true, render: (r) => num(r.costs) },
  { key: 'spread', label: 'Spread', numeric: true, render: (r) => num(r.spread) },
  { key: 'slippage', label: 'Slippage', numeric: true, render: (r) => num(r.slippage) },
  { key: 'cost_share_pct', label: 'Cost share %', numeric: true, render: (r) => num(r.cost_share_pct, 1) },
];
const orderColumns = [
  { key: 'label', label: 'Group' },
  { key: 'orders', label: 'Orders', numeric: true },
  { key: 'filled', label: 'Filled', numeric: true },
  { key: 'rejected', label: 'Rejected', numeric: true },
  { key: 'latency_median_ms', label: 'Median latency ms', numeric: true, render: (r) => num(r.latency_median_ms, 0) },
];

export default function ExecQuality() {
  const [values, setValues] = useState(rawValues(filterFields, { period: 'all' }));
  const [view, setView] = useState(null);
  const [dim, setDim] = useState('symbol');
  const [saved, setSaved] = useState(null);
  const actions = [
    { id: 'exec-show', label: 'Show', primary: true, pending: 'Measuring…', notice: false,
      run: (r) => invoke('exec_quality', { filter: filterOf(r) }), done: (v) => { setView(v); return `${v.trades} trades`; } },
    { id: 'exec-export', label: 'Export CSV', pending: 'Writing…',
      run: () => invoke('exec_quality_export', { filter: filterOf(recordOf(filterFields, values)) }),
      done: (a) => { setSaved(a); return `Saved ${a.trades} trades and ${a.orders} orders`; } },
  ];
  return html`<section class="screen" id="exec-quality" data-state=${view ? 'shown' : 'idle'}>
    <h2>Execution quality</h2>
    <${CommandForm} id="exec-filter" legend="Which trades and orders" fields=${filterFields} values=${values}
      setValues=${setValues} actions=${actions} />
    ${saved && html`<p id="exec-saved">Saved <code>${saved.trades_path}</code> and <code>${saved.orders_path}</code></p>`}
    ${view && html`<p id="exec-headline">${view.headline}</p>
      <label for="exec-dimension">Group by</label>
      <select id="exec-dimension" value=${dim} onChange=${(e) => setDim(e.currentTarget.value)}>
        ${dimensions.map(([k, label]) => html`<option value=${k}>${label}</option>`)}
      </select>
      <h3>Costs of closed trades</h3>
      <${DataTable} id="exec-costs" columns=${costColumns} rows=${[view.total, ...(view.groups[dim] || [])]}
        rowKey=${(r) => r.key} noun=${['group', 'groups']} />
      <h3>Orders</h3>
      <${DataTable} id="exec-orders" columns=${orderColumns} rows=${[view.orders_total, ...(view.order_groups[dim] || [])]}
        rowKey=${(r) => r.key} noun=${['group', 'groups']} />
      <ul class="notes" id="exec-notes">${[...view.notes, ...view.order_notes].map((n) => html`<li>${n}</li>`)}</ul>`}
  </section>`;
}

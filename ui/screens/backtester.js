// Backtester: the saved runs with their headline figures and stored prices, and the walk-forwards
// with the account of their final holdouts (how often looked at, when first, and which other
// experiments on the same market already looked at an overlapping stretch).
import { html, usePoll, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { DataTable } from '../lib/table.js';
import { EmptyState } from '../lib/empty.js';
import { StatusText } from '../lib/action.js';
import { count, localTime, number } from '../lib/format.js';

const megabytes = (bytes) => `${number(bytes / 1048576, 1)} MB`;

// What is stored of a run's prices, in a few words.
function dataText(d) {
  if (d.state === 'stored') return `Stored, ${megabytes(d.bytes)}, ${count(d.bars, 'bar')}`;
  if (d.state === 'skipped') return `Not stored: ${d.reason}`;
  if (d.state === 'deleted') return 'Deleted';
  return 'Not stored';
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

export default function Backtester() {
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
  return html`<section class="screen">
    <h2>Backtester</h2>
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
  </section>`;
}

// Spread profile: the spread the trader's broker quoted for a symbol, from the samples the app
// recorded, by UTC hour of the week, with the typical figure, the worst routine hour and now.
import { html, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { DataTable } from '../lib/table.js';
import { EmptyState } from '../lib/empty.js';
import { CommandForm } from '../lib/form.js';

const days = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];
const hourLabel = (how) => `${days[Math.floor(how / 24)] || '?'} ${String(how % 24).padStart(2, '0')}:00 UTC`;
const points = (v) => (v === null || v === undefined ? '–' : `${Number(v).toFixed(1)} pts`);

const columns = [
  { key: 'hour_of_week', label: 'Hour (UTC)', numeric: true, render: (r) => hourLabel(r.hour_of_week) },
  { key: 'n', label: 'Samples', numeric: true },
  { key: 'mean', label: 'Average', numeric: true, render: (r) => points(r.mean) },
  { key: 'max', label: 'Widest', numeric: true, render: (r) => points(r.max) },
];

const fields = [{ name: 'symbol', label: 'Symbol', kind: 'text', attrs: { placeholder: 'EURUSD' } }];

export default function SpreadProfile() {
  const [values, setValues] = useState({ symbol: '' });
  // { symbol, profile } once asked; profile null: nothing recorded.
  const [shown, setShown] = useState(null);
  const actions = [{
    id: 'spread-show', label: 'Show', primary: true, pending: 'Reading…',
    notice: false,
    run: (r) => invoke('spread_profile', { symbol: r.symbol || '' }),
    done: (profile, r) => {
      setShown({ symbol: (r.symbol || '').trim().toUpperCase(), profile });
      return profile ? `${profile.samples} samples` : 'Nothing recorded';
    },
  }];
  const p = shown && shown.profile;
  return html`<section class="screen" id="spread" data-state=${!shown ? 'idle' : p ? 'profile' : 'none'}>
    <h2>Spread profile</h2>
    <${CommandForm} id="spread-form" legend="Your broker's spread, as the app recorded it" fields=${fields}
      values=${values} setValues=${setValues} actions=${actions} />
    ${shown && !p && html`<${EmptyState} id="spread-empty" title=${`No spreads recorded for ${shown.symbol || 'that symbol'} yet.`}
      next="The app records your broker's spread while it watches a symbol's prices." />`}
    ${p && html`<dl class="facts" id="spread-summary">
        <dt>Symbol</dt><dd id="spread-symbol-name">${p.symbol}</dd>
        <dt>Samples</dt><dd id="spread-samples">${p.samples}</dd>
        <dt>Typical</dt><dd id="spread-typical">${points(p.typical)}</dd>
        <dt>Worst routine hour</dt><dd id="spread-worst">${points(p.worst_routine)}</dd>
        <dt>Now</dt><dd id="spread-now">${p.now === null ? 'no samples for this hour' : points(p.now)}</dd>
      </dl>
      <${DataTable} id="spread-hours" columns=${columns} rows=${p.by_hour} rowKey=${(r) => r.hour_of_week}
        noun=${['hour', 'hours']} />`}
  </section>`;
}

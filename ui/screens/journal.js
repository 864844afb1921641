// The journal: the review of closed trades (journal_review.js), then its saved filters. Each preset
// shows its name and what its last load had to leave out; it can be renamed or deleted, and a new
// one saved from the small form (period with its own dates, symbols, side, outcomes).
import { html, useEffect, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { CommandForm, rawValues } from '../lib/form.js';
import { EmptyState } from '../lib/empty.js';
import { confirmAction } from '../lib/confirm.js';
import { notify } from '../lib/notices.js';
import { JournalReview } from './journal_review.js';

const periods = [['all', 'All time'], ['30d', 'Last 30 days'], ['1m', 'Last month'], ['3m', 'Last 3 months'],
  ['12m', 'Last 12 months'], ['ytd', 'This year'], ['custom', 'From and to']];
const fields = [
  { name: 'name', label: 'Name', kind: 'text', claims: [/preset/i] },
  { name: 'period', label: 'Period', kind: 'select', options: periods, claims: [/period|days/i] },
  { name: 'from', label: 'From (YYYY-MM-DD)', kind: 'text', claims: [/start date/i] },
  { name: 'to', label: 'To (YYYY-MM-DD)', kind: 'text', claims: [/end date/i] },
  { name: 'symbols', label: 'Symbols', kind: 'list', claims: [/values per condition/i] },
  { name: 'side', label: 'Side', kind: 'select', options: [['', 'Both'], ['BUY', 'Buy'], ['SELL', 'Sell']], claims: [/side/i] },
  { name: 'outcomes', label: 'Outcomes', kind: 'list', claims: [/outcome/i], attrs: { placeholder: 'win, loss, breakeven' } },
];

function filterOf(r) {
  return { period: r.period, from: r.from || null, to: r.to || null, symbols: r.symbols, side: r.side || null, outcomes: r.outcomes };
}

function Preset({ preset, refresh }) {
  const [name, setName] = useState(preset.name);
  const act = async (run, text) => {
    try { await run(); notify('ok', text); } catch (e) { notify('error', e.message); }
    refresh();
  };
  const rename = () => act(() => invoke('filter_preset_rename', { id: preset.id, name }), 'Preset renamed');
  const remove = async () => {
    if (!(await confirmAction({ title: `Delete the preset "${preset.name}"?`, body: 'Its conditions are lost.', confirmLabel: 'Delete' }))) return;
    act(() => invoke('filter_preset_delete', { id: preset.id }), 'Preset deleted');
  };
  return html`<li class="preset" data-id=${preset.id}>
    <strong class="preset-name">${preset.name}</strong>
    ${preset.problems.length > 0 && html`<ul class="preset-problems">${preset.problems.map((p) => html`<li>${p}</li>`)}</ul>`}
    <label for=${`preset-${preset.id}-name`}>New name</label>
    <input id=${`preset-${preset.id}-name`} value=${name} onInput=${(e) => setName(e.currentTarget.value)} />
    <button type="button" id=${`preset-${preset.id}-rename`} onClick=${rename}>Rename</button>
    <button type="button" id=${`preset-${preset.id}-delete`} onClick=${remove}>Delete</button>
  </li>`;
}

// "Refresh from MetaTrader": one sync now; the count of trades recorded for the first time, or why not.
function RefreshButton() {
  const [busy, setBusy] = useState(false);
  const [said, setSaid] = useState('');
  const refresh = async () => {
    setBusy(true);
    try {
      const added = await invoke('journal_refresh');
      setSaid(added === 0 ? 'No new closed trades.' : `${added} new closed ${added === 1 ? 'trade' : 'trades'}.`);
    } catch (e) { setSaid(e.message); }
    setBusy(false);
  };
  return html`<p><button type="button" id="journal-refresh" disabled=${busy} onClick=${refresh}>Refresh from MetaTrader</button>
    <span id="journal-refresh-said">${said}</span></p>`;
}

export default function Journal() {
  const [presets, setPresets] = useState(null);
  const [values, setValues] = useState(rawValues(fields, { period: 'all' }));
  const refresh = () => invoke('filter_presets').then(setPresets, () => setPresets([]));
  useEffect(() => { refresh(); }, []);
  const actions = [{ id: 'preset-save', label: 'Save filter', primary: true,
    run: (r) => invoke('filter_preset_save', { name: r.name, filter: filterOf(r) }),
    done: (p) => { refresh(); return `Saved "${p.name}"`; } }];
  return html`<section class="screen">
    <h2>Journal</h2>
    <${RefreshButton} />
    <${JournalReview} />
    <h3>Saved filters</h3>
    <ul id="presets" data-loaded=${String(presets !== null)}>
      ${(presets || []).map((p) => html`<${Preset} key=${`${p.id}-${p.name}`} preset=${p} refresh=${refresh} />`)}
    </ul>
    ${presets && presets.length === 0 && html`<${EmptyState} title="No saved filters yet." next="Save one with the form below." />`}
    <${CommandForm} id="preset" legend="Save a filter" fields=${fields} values=${values} setValues=${setValues} actions=${actions} />
  </section>`;
}

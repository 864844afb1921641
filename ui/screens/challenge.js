// The prop-firm challenge: its progress, starting one from a preset, the next phase, ending it, and
// the challenges before it.
import { html, useEffect, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { CommandForm, rawValues } from '../lib/form.js';
import { DataTable } from '../lib/table.js';
import { EmptyState } from '../lib/empty.js';
import { localTime, money } from '../lib/format.js';
import { account, refreshChallenge } from '../lib/status.js';

function summary(o) {
  const m = (v) => money(v, account.value);
  const lines = [
    `${o.name}: phase ${o.phase} of ${Math.max(o.phases, 1)} on account ${o.account}, ${o.status}${o.reason ? ` (${o.reason})` : ''}`,
    `Balance ${m(o.balance)}, equity ${m(o.equity)}, profit ${m(o.profit)} of target ${m(o.target_money)}`,
    `Today (${o.day}): room ${m(o.effective_daily_room)} before the daily limit; overall room ${m(o.overall_room)}`,
    `Trading days ${o.trading_days} of ${o.min_trading_days}${o.days_left != null ? `, ${o.days_left} days left` : ''}`,
  ];
  if (o.pass_missing.length) lines.push(`Still missing: ${o.pass_missing.join('; ')}`);
  if (o.blocked) lines.push(`New orders blocked: ${o.blocked}`);
  return lines;
}

const historyColumns = [
  { key: 'name', label: 'Name' }, { key: 'phase', label: 'Phase', numeric: true }, { key: 'status', label: 'Status' },
  { key: 'start_ms', label: 'Started', render: (h) => localTime(h.start_ms) }, { key: 'trading_days', label: 'Trading days', numeric: true },
];

export default function Challenge() {
  const [overview, setOverview] = useState(null);
  const [presets, setPresets] = useState([]);
  const fields = [
    { name: 'preset', label: 'Preset', kind: 'select', options: presets.map((p) => [p.id, `${p.name}: ${p.summary}`]) },
    { name: 'name', label: 'Name', kind: 'text', claims: [/name/i], attrs: { placeholder: 'Challenge' } },
    { name: 'balance', label: 'Start balance', kind: 'number', claims: [/balance/i], attrs: { min: '0' } },
  ];
  const [values, setValues] = useState(rawValues(fields));
  const refresh = async () => { setOverview(await invoke('challenge_overview')); refreshChallenge(); };
  useEffect(() => {
    refresh().catch(() => {});
    invoke('challenge_presets').then((list) => {
      setPresets(list);
      setValues((v) => ({ ...v, preset: v.preset || (list[0] && list[0].id) || '' }));
    }, () => {});
  }, []);
  const after = (text) => () => { refresh().catch(() => {}); return text; };
  const actions = [
    { id: 'challenge-start', label: 'Start challenge', primary: true, done: after('Challenge started'),
      run: (r) => invoke('challenge_start', { name: r.name, rules: (presets.find((p) => p.id === r.preset) || {}).rules || {}, startBalance: r.balance ?? 0 }) },
    { id: 'challenge-next', label: 'Start next phase', done: after('Next phase started'),
      run: (r) => invoke('challenge_next_phase', { startBalance: r.balance ?? 0 }) },
    { id: 'challenge-end', label: 'End challenge', done: after('Challenge ended'),
      confirm: { title: 'End the challenge?', body: 'Its progress is kept in the history; the rules stop applying.', confirmLabel: 'End challenge' },
      run: () => invoke('challenge_end', {}) },
  ];
  const active = overview && overview.active;
  return html`<section class="screen">
    <h2>Prop-firm challenge</h2>
    <div id="challenge-summary">${active ? summary(active).map((t) => html`<p>${t}</p>`)
      : html`<${EmptyState} title="No challenge is running." next="Pick a preset, name it and give the start balance to track its rules." />`}</div>
    <${CommandForm} id="challenge" fields=${fields} values=${values} setValues=${setValues} actions=${actions} />
    <h3>Earlier challenges</h3>
    <${DataTable} id="challenge-history" columns=${historyColumns} rows=${overview ? overview.history : []} noun=${['challenge', 'challenges']}
      empty=${html`<${EmptyState} title="None yet." />`} />
  </section>`;
}

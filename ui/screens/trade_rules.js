// Trade management: the switch with its default presets, the presets (summary and editor) and the
// trades the rules manage, with their progress and the next step. Refreshes on
// "trade-rules-changed".
import { html, useEffect, useState } from '../lib/html.js';
import { invoke, on } from '../lib/ipc.js';
import { CommandForm, rawValues } from '../lib/form.js';
import { DataTable } from '../lib/table.js';
import { ActionButton, StatusText } from '../lib/action.js';
import { EmptyState } from '../lib/empty.js';

const claims = (words) => [new RegExp(words, 'i')];
const TIMEFRAMES = ['M1', 'M5', 'M15', 'M30', 'H1', 'H4', 'D1', 'W1'].map((t) => [t, t]);
const ruleFields = [
  { name: 'breakeven', label: 'Move the stop to breakeven', kind: 'bool' },
  { name: 'be_at', label: 'Breakeven trigger', kind: 'number', claims: claims('^breakeven must') },
  { name: 'be_unit', label: 'Trigger unit', kind: 'select', options: [['r', 'R'], ['points', 'points']] },
  { name: 'be_buffer_points', label: 'Breakeven buffer (points)', kind: 'number', claims: claims('buffer') },
  { name: 'trail', label: 'Trailing stop', kind: 'select', options: [['off', 'Off'], ['atr', 'ATR'], ['points', 'Points'], ['swing', 'Swing']] },
  { name: 'trail_from_r', label: 'Trail from (R)', kind: 'number', claims: claims('trailing must start') },
  { name: 'trail_atr', label: 'ATR trail (ATRs)', kind: 'number', claims: claims('ATR trail') },
  { name: 'atr_period', label: 'ATR period (bars)', kind: 'int', claims: claims('ATR period') },
  { name: 'trail_points', label: 'Points trail', kind: 'number', claims: claims('points trail') },
  { name: 'trail_bars', label: 'Swing look-back (bars)', kind: 'int', claims: claims('swing trail') },
  { name: 'trail_tf', label: 'Trail timeframe', kind: 'select', options: TIMEFRAMES, claims: claims('timeframe') },
  { name: 'partial1_r', label: 'Partial close 1 at (R)', kind: 'number', claims: claims('partial close 1|first partial') },
  { name: 'partial1_pct', label: 'Partial close 1 (%)', kind: 'number' },
  { name: 'partial2_r', label: 'Partial close 2 at (R)', kind: 'number', claims: claims('partial close 2|second partial|two partial') },
  { name: 'partial2_pct', label: 'Partial close 2 (%)', kind: 'number' },
  { name: 'be_after_partial', label: 'Breakeven after the first partial', kind: 'bool', claims: claims('after the partial') },
  { name: 'time_stop_hours', label: 'Time stop after (hours)', kind: 'number', claims: claims('time stop') },
  { name: 'time_stop_r', label: 'Time stop while under (R)', kind: 'number' },
];
const presetFields = [{ name: 'name', label: 'Preset name', kind: 'text', claims: claims('name|already a preset') }, ...ruleFields];
const DEFAULT_RULES = { breakeven: true, be_at: 1, be_unit: 'r', be_buffer_points: 0, trail: 'off', trail_from_r: 1, trail_atr: 2,
  atr_period: 14, trail_points: 200, trail_bars: 5, trail_tf: 'H1', partial1_r: 0, partial1_pct: 0, partial2_r: 0,
  partial2_pct: 0, be_after_partial: false, time_stop_hours: 0, time_stop_r: 0.5 };

const idOrNull = (v) => (v === '' || v === null || v === undefined ? null : Number(v));
const progressText = (p) => [['be_done', 'breakeven'], ['p1_done', 'partial 1'], ['p2_done', 'partial 2'], ['trail_on', 'trailing'],
  ['time_done', 'time stop']].filter(([k]) => p[k]).map(([, t]) => t).join(', ') || 'nothing yet';

function PresetEditor({ preset, onDone }) {
  const [values, setValues] = useState(rawValues(presetFields, { name: preset ? preset.name : '', ...(preset ? preset.rules : DEFAULT_RULES) }));
  const actions = [
    { id: 'preset-save', label: preset ? 'Save preset' : 'Add preset', primary: true,
      run: ({ name, ...rules }) => invoke('trade_preset_save', { preset: { id: preset ? preset.id : null, name, rules } }),
      done: (p) => { onDone(); return `Saved "${p.name}": ${p.summary}`; } },
    { id: 'preset-cancel', label: 'Cancel', notice: false, run: async () => null, done: () => { onDone(); return ''; } },
  ];
  return html`<${CommandForm} id="preset-form" legend=${preset ? `Edit "${preset.name}"` : 'New preset'} fields=${presetFields}
    values=${values} setValues=${setValues} actions=${actions} />`;
}

export default function TradeRules() {
  const [ov, setOv] = useState(null);
  const [error, setError] = useState(null);
  const [editing, setEditing] = useState(undefined);  // undefined: closed; null: new; a preset: edit
  const [switchValues, setSwitchValues] = useState({});
  const [status, setStatus] = useState(null);
  const load = async () => {
    try {
      const o = await invoke('trade_rules_overview');
      setOv(o);
      setSwitchValues({ enabled: o.settings.enabled, default_manual: o.settings.default_manual ?? '', default_auto: o.settings.default_auto ?? '' });
      setError(null);
    } catch (e) {
      setError(e.message);
    }
  };
  useEffect(() => { load(); return on('trade-rules-changed', load); }, []);
  if (!ov) return html`<section class="screen"><h2>Trade rules</h2><p class="loading">${error || 'Loading…'}</p></section>`;

  const presetOptions = [['', 'None'], ...ov.presets.map((p) => [String(p.id), p.name])];
  const switchFields = [
    { name: 'enabled', label: 'Manage open trades with these rules', kind: 'bool' },
    { name: 'default_manual', label: 'Preset for my own new trades', kind: 'select', options: presetOptions, claims: claims('preset') },
    { name: 'default_auto', label: 'Preset for new desk trades', kind: 'select', options: presetOptions },
  ];
  const switchActions = [{
    id: 'trade-rules-save', label: 'Save', primary: true,
    run: (r) => invoke('trade_rules_set', { settings: { enabled: r.enabled, default_manual: idOrNull(r.default_manual), default_auto: idOrNull(r.default_auto) } }),
    done: () => 'Trade rules saved',
  }];
  const names = Object.fromEntries(ov.presets.map((p) => [p.id, p.name]));
  const presetColumns = [
    { key: 'name', label: 'Preset' },
    { key: 'summary', label: 'What it does' },
    { key: 'edit', label: '', sortable: false, render: (p) => html`<span class="cell-actions">
      <button type="button" class="preset-edit" onClick=${() => setEditing(p)}>Edit</button>
      <${ActionButton} className="danger preset-delete" label="Delete" status=${setStatus}
        confirm=${{ title: `Delete "${p.name}"?`, body: 'Trades that follow it are no longer managed.', confirmLabel: 'Delete' }}
        run=${() => invoke('trade_preset_delete', { id: p.id })} done=${() => `Deleted "${p.name}"`} /></span>` },
  ];
  const tradeColumns = [
    { key: 'ticket', label: 'Ticket' },
    { key: 'preset', label: 'Preset', value: (t) => names[t.preset_id] || '', render: (t) => (t.preset_id == null ? 'None' : names[t.preset_id] || '(deleted)') },
    { key: 'picked_by', label: 'Chosen by' },
    { key: 'progress', label: 'Done', sortable: false, render: (t) => progressText(t.progress) },
    { key: 'next', label: 'Next step', render: (t) => html`<span title=${t.next_detail || ''}>${t.next || ''}</span>` },
    { key: 'next_detail', label: 'Detail', render: (t) => t.next_detail || '' },
    { key: 'last_action', label: 'Last action', render: (t) => t.last_action || '' },
  ];
  return html`<section class="screen" id="trade-rules">
    <h2>Trade rules</h2>
    <${CommandForm} id="trade-rules-switch" fields=${switchFields} values=${switchValues} setValues=${setSwitchValues} actions=${switchActions} />
    <h3>Presets</h3>
    <${DataTable} id="presets" columns=${presetColumns} rows=${ov.presets} rowKey=${(p) => p.id} rowData=${(p) => ({ 'data-preset': p.name })}
      noun=${['preset', 'presets']} empty=${html`<${EmptyState} title="No preset." next="Add one below." />`} />
    <div class="actions">
      <${StatusText} id="presets-status" value=${status} />
      <button type="button" id="preset-new" onClick=${() => setEditing(null)}>New preset</button>
    </div>
    ${editing !== undefined && html`<${PresetEditor} key=${editing ? editing.id : 'new'} preset=${editing} onDone=${() => setEditing(undefined)} />`}
    <h3>Managed trades</h3>
    <${DataTable} id="managed-trades" columns=${tradeColumns} rows=${ov.trades} rowKey=${(t) => t.ticket}
      rowData=${(t) => ({ 'data-ticket': String(t.ticket) })} noun=${['trade', 'trades']}
      empty=${html`<${EmptyState} title="No trade is managed yet." next="Pick a preset for a position on the Positions screen, or set a default preset above." />`} />
  </section>`;
}

// Account safety: lifting the entry pause, acknowledging a maximum-loss halt or an emergency close,
// news blackouts, and the commands whose outcome must be checked in MetaTrader.
import { html, usePoll, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { CommandForm, rawValues } from '../lib/form.js';
import { DataTable } from '../lib/table.js';
import { ActionButton, StatusText, runAction } from '../lib/action.js';
import { EmptyState } from '../lib/empty.js';
import { localTime } from '../lib/format.js';

const blackoutFields = [
  { name: 'start_ms', label: 'From', kind: 'datetime', claims: [/start/i] },
  { name: 'end_ms', label: 'Until', kind: 'datetime', claims: [/end|until/i] },
  { name: 'symbols', label: 'Symbols (empty: all)', kind: 'list', claims: [/symbol/i], attrs: { placeholder: 'EURUSD, XAUUSD' } },
  { name: 'reason', label: 'Reason', kind: 'text' },
];

export default function Safety() {
  const [safety, setSafety] = useState(null);
  const [blackouts, setBlackouts] = useState([]);
  const [unresolved, setUnresolved] = useState([]);
  const [unresolvedResult, setUnresolvedResult] = useState(null);
  const [values, setValues] = useState(rawValues(blackoutFields));
  const loadBlackouts = async () => setBlackouts(await invoke('list_blackouts'));
  const loadUnresolved = async () => setUnresolved(await invoke('unresolved_commands'));
  usePoll(loadBlackouts, 0);
  usePoll(loadUnresolved, 15000);

  const blackoutColumns = [
    { key: 'start_ms', label: 'From', render: (b) => localTime(b.start_ms) },
    { key: 'end_ms', label: 'Until', render: (b) => localTime(b.end_ms) },
    { key: 'symbols', label: 'Symbols', value: (b) => b.symbols.join(', ') || 'all' },
    { key: 'reason', label: 'Reason' },
    { key: 'source', label: 'Source' },
    { key: 'remove', label: '', sortable: false, render: (b) => html`<${ActionButton} label="Remove"
        run=${() => invoke('remove_blackout', { id: b.id })} done=${(ok) => (ok ? 'Blackout removed' : 'Already gone')}
        confirm=${{ title: 'Remove this blackout?', body: `${b.reason || 'News blackout'}, ${localTime(b.start_ms)} to ${localTime(b.end_ms)}`, confirmLabel: 'Remove' }}
        after=${loadBlackouts} />` },
  ];
  const unresolvedColumns = [
    { key: 'created_at', label: 'Time', render: (c) => localTime(c.created_at) },
    { key: 'command', label: 'Command', value: (c) => `${c.action} ${c.target}` },
    { key: 'source', label: 'Source' },
    { key: 'kind', label: 'What happened', value: (c) => (c.kind === 'outcome_unknown' ? 'outcome unknown' : 'never sent (restart)') },
    { key: 'note', label: 'Note', value: (c) => c.note ?? '' },
    { key: 'review', label: '', sortable: false, render: (c) => html`<button type="button" onClick=${async () => {
        await runAction({ run: () => invoke('review_unresolved_command', { id: c.id }), done: (ok) => (ok ? 'Marked as reviewed' : 'Already resolved'), status: setUnresolvedResult });
        loadUnresolved();
      }}>Checked in MetaTrader</button>` },
  ];
  const addActions = [{
    id: 'blackout-add', label: 'Add blackout', primary: true,
    run: (r) => invoke('add_blackout', { blackout: { ...r, start_ms: r.start_ms ?? Date.now(), end_ms: r.end_ms ?? Date.now() } }),
    done: () => { loadBlackouts(); return 'Blackout added'; },
  }];
  return html`<section class="screen">
    <h2>Account safety</h2>
    <div class="actions">
      <${StatusText} id="safety-status" value=${safety} />
      <${ActionButton} id="clear-pause" label="Resume new orders (lift pause)" status=${setSafety} run=${() => invoke('clear_pause', {})} done=${() => 'Pause lifted'} />
      <${ActionButton} id="ack-max-loss" label="Acknowledge maximum loss" status=${setSafety} run=${() => invoke('acknowledge_max_loss', {})} done=${() => 'Maximum-loss halt acknowledged'} />
      <${ActionButton} id="ack-emergency" label="Acknowledge emergency close" status=${setSafety} run=${() => invoke('acknowledge_emergency', {})}
        done=${(found) => (found ? 'Emergency close acknowledged' : 'No emergency close to acknowledge')} />
    </div>
    <h3>News blackouts</h3>
    <${DataTable} id="blackouts" columns=${blackoutColumns} rows=${blackouts} rowKey=${(b) => b.id} rowData=${(b) => ({ 'data-id': String(b.id) })}
      noun=${['blackout', 'blackouts']} empty=${html`<${EmptyState} id="blackouts-empty" title="No news blackout." next="Add one below to stop new orders around an announcement." />`} />
    <${CommandForm} id="blackout" legend="Add a blackout" fields=${blackoutFields} values=${values} setValues=${setValues} actions=${addActions} />
    <h3>Commands to check in MetaTrader</h3>
    <${DataTable} id="unresolved" columns=${unresolvedColumns} rows=${unresolved} rowKey=${(c) => c.id} rowData=${(c) => ({ 'data-id': c.id })}
      noun=${['command', 'commands']} empty=${html`<${EmptyState} id="unresolved-empty" title="Nothing to check." next="Commands whose outcome is unknown after a restart or a lost answer appear here." />`} />
    <${StatusText} id="unresolved-status" value=${unresolvedResult} />
  </section>`;
}

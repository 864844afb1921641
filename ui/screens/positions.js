// Open positions from the terminal: close one, move its stop, pick the trade-rules preset that
// manages it, or close them all (after a confirmation).
import { html, useEffect, usePoll, useState } from '../lib/html.js';
import { invoke, on } from '../lib/ipc.js';
import { DataTable } from '../lib/table.js';
import { ActionButton, StatusText, runAction } from '../lib/action.js';
import { EmptyState } from '../lib/empty.js';
import { lots, number } from '../lib/format.js';

const replyOutcome = (reply) => (reply.status === 'ok' ? 'Done' : { result: 'error', text: `MetaTrader refused: ${reply.detail ?? reply.raw}` });

function StopCell({ row, act }) {
  const [sl, setSl] = useState(row.SL ?? '');
  const ticket = Number(row.TICKET);
  return html`<span class="cell-actions">
    <input type="number" step="any" min="0" aria-label=${`New stop for #${row.TICKET}`} value=${sl} onInput=${(e) => setSl(e.currentTarget.value)} />
    <button type="button" onClick=${() => act(() => invoke('modify_position', {
      ticket, sl: String(sl).trim() === '' ? null : Number(sl), tp: row.TP ? Number(row.TP) : null,
    }))}>Move stop</button>
  </span>`;
}

// The preset that manages a trade (None: not managed by the rules).
function PresetCell({ row, rules, setResult }) {
  const ticket = Number(row.TICKET);
  const managed = rules.trades.find((t) => t.ticket === ticket);
  const value = managed && managed.preset_id != null ? String(managed.preset_id) : '';
  const pick = (v) => runAction({
    run: () => invoke('trade_rule_pick', { ticket, presetId: v === '' ? null : Number(v) }),
    done: () => (v === '' ? `#${ticket} is not managed by the rules` : `#${ticket} follows the preset`), status: setResult,
  });
  return html`<select class="preset-pick" aria-label=${`Preset for #${row.TICKET}`} value=${value} onChange=${(e) => pick(e.currentTarget.value)}>
    <option value="">None</option>
    ${rules.presets.map((p) => html`<option value=${String(p.id)}>${p.name}</option>`)}
  </select>`;
}

export default function Positions() {
  const [rows, setRows] = useState(null);
  const [result, setResult] = useState(null);
  const [rules, setRules] = useState({ presets: [], trades: [] });
  const loadRules = async () => { try { setRules(await invoke('trade_rules_overview')); } catch (e) { /* shown without presets */ } };
  useEffect(() => { loadRules(); return on('trade-rules-changed', loadRules); }, []);
  async function refresh() {
    try {
      const reply = await invoke('get_positions');
      setRows(reply.records || []);
    } catch (e) {
      setRows([]);
      setResult({ result: 'error', text: e.message });
    }
  }
  usePoll(refresh, 5000);
  useEffect(() => on('engine-event', (e) => { if (e && e.type === 'command' && e.state === 'done') refresh(); }), []);
  const act = async (run, confirm) => { await runAction({ run, done: replyOutcome, status: setResult, confirm }); refresh(); };

  const columns = [
    { key: 'TICKET', label: 'Ticket', value: (r) => Number(r.TICKET) },
    { key: 'SYMBOL', label: 'Symbol' },
    { key: 'TYPE', label: 'Type' },
    { key: 'LOTS', label: 'Lots', numeric: true, value: (r) => Number(r.LOTS), render: (r) => lots(r.LOTS) },
    { key: 'PRICE', label: 'Price', numeric: true, value: (r) => Number(r.PRICE), render: (r) => r.PRICE ?? '' },
    { key: 'PROFIT', label: 'Profit', numeric: true, value: (r) => (r.PROFIT == null ? null : Number(r.PROFIT)), render: (r) => (r.PROFIT == null ? '' : number(r.PROFIT, 2)) },
    { key: 'preset', label: 'Rules', sortable: false, render: (r) => html`<${PresetCell} row=${r} rules=${rules} setResult=${setResult} />` },
    { key: 'stop', label: 'Stop', sortable: false, render: (r) => html`<${StopCell} row=${r} act=${act} />` },
    { key: 'close', label: '', sortable: false, render: (r) => html`<button type="button" class="close-one"
        onClick=${() => act(() => invoke('close_position', { ticket: Number(r.TICKET), lots: Number(r.LOTS) }))}>Close</button>` },
  ];
  const n = rows ? rows.length : 0;
  return html`<section class="screen">
    <h2>Positions</h2>
    ${rows === null ? html`<p class="loading">Loading…</p>` : html`<${DataTable} id="positions" columns=${columns} rows=${rows}
      rowKey=${(r) => r.TICKET} rowData=${(r) => ({ 'data-ticket': String(r.TICKET) })} noun=${['position', 'positions']}
      empty=${html`<${EmptyState} id="positions-empty" title="No open position." next="Place an order from the order ticket; MetaTrader must be connected." />`} />`}
    <div class="actions">
      <${StatusText} id="positions-status" value=${result} />
      <button type="button" id="positions-refresh" onClick=${refresh}>Refresh</button>
      <${ActionButton} id="positions-close-all" className="danger" label="Close all" status=${setResult}
        confirm=${{ title: 'Close every position?', body: `All ${n} open position${n === 1 ? '' : 's'} will be closed at the market price.`, confirmLabel: 'Close all' }}
        run=${() => invoke('close_all')} done=${replyOutcome} after=${refresh} />
    </div>
  </section>`;
}

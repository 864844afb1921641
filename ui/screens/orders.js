// The order log (the engine's recent commands) and the orders whose outcome nobody knows, to be
// matched with a position or marked as not filled.
import { html, useEffect, usePoll, useState } from '../lib/html.js';
import { invoke, on } from '../lib/ipc.js';
import { DataTable } from '../lib/table.js';
import { StatusText, runAction } from '../lib/action.js';
import { EmptyState } from '../lib/empty.js';
import { localTime } from '../lib/format.js';

const logColumns = [
  { key: 'created_at', label: 'Time', render: (r) => localTime(r.created_at, { seconds: true }) },
  { key: 'source', label: 'Source' },
  { key: 'wire', label: 'Command' },
  { key: 'state', label: 'State' },
  { key: 'ticket', label: 'Ticket' },
  { key: 'ack', label: 'Answer' },
];

function UnknownOrder({ intent, label, resolve }) {
  const [pick, setPick] = useState('');
  const [candidates, setCandidates] = useState([]);
  useEffect(() => {
    invoke('strategy_unknown_candidates', { intentId: intent.id }).then(setCandidates, () => {});
  }, [intent.id]);
  return html`<li data-intent=${intent.id}>
    ${intent.side} ${intent.symbol} (${localTime(intent.created_ms)})${label ? `, ${label}` : ''}: ${intent.detail}${' '}
    <select aria-label="Which position is it?" value=${pick} onChange=${(e) => setPick(e.currentTarget.value)}>
      <option value="">Which position is it?</option>
      ${candidates.map((c) => html`<option value=${String(c.ticket)}>#${c.ticket} ${c.side} ${c.symbol} (${c.source === 'position' ? 'open' : 'closed'}${c.comment_matches ? ', its comment' : ''})</option>`)}
    </select>
    <button type="button" onClick=${() => pick && resolve(intent.id, Number(pick))}>It filled as this one</button>
    <button type="button" onClick=${() => resolve(intent.id, null)}>It didn't fill</button>
  </li>`;
}

export default function Orders() {
  const [rows, setRows] = useState([]);
  const [logError, setLogError] = useState(null);
  const [unknown, setUnknown] = useState(null);
  const [result, setResult] = useState(null);
  const refresh = async () => {
    try { setRows(await invoke('recent_commands', { limit: 200 })); setLogError(null); } catch (e) { setLogError({ result: 'error', text: e.message }); }
  };
  const loadUnknown = async () => {
    try { setUnknown(await invoke('strategy_unknown_orders')); } catch (e) { setResult({ result: 'error', text: e.message }); }
  };
  usePoll(refresh, 10000);
  usePoll(loadUnknown, 30000);
  useEffect(() => on('engine-event', (e) => { if (e && e.type === 'command') refresh(); }), []);
  const resolve = async (intentId, ticket) => {
    await runAction({
      run: () => invoke('strategy_unknown_resolve', ticket == null ? { intentId } : { intentId, ticket }),
      done: () => (ticket == null ? 'Marked as not filled' : `Linked to #${ticket}`), status: setResult,
    });
    loadUnknown();
  };
  return html`<section class="screen">
    <h2>Order log</h2>
    <${StatusText} id="recent-status" value=${logError} />
    <${DataTable} id="recent" columns=${logColumns} rows=${rows} sort=${{ key: 'created_at', dir: -1 }}
      rowKey=${(r) => r.id} rowData=${(r) => ({ 'data-id': r.id, 'data-state': r.state })} noun=${['command', 'commands']}
      empty=${html`<${EmptyState} id="recent-empty" title="No order has been sent yet." next="Orders from the ticket, the desk and the phone are listed here with MetaTrader's answer." />`} />
    <div class="actions"><button type="button" id="recent-refresh" onClick=${refresh}>Refresh</button></div>
    <h3>Orders with an unknown outcome</h3>
    <ul id="unknown-orders" data-count=${unknown ? String(unknown.length) : undefined}>
      ${unknown && !unknown.length && html`<li>No order has an unknown outcome.</li>`}
      ${(unknown || []).map(({ intent, approach }) => html`<${UnknownOrder} key=${intent.id} intent=${intent} label=${approach} resolve=${resolve} />`)}
    </ul>
    <${StatusText} id="unknown-status" value=${result} />
  </section>`;
}

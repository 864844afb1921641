// The order ticket: preview and place an order, halt or resume trading, and the engine's command
// events as they arrive.
import { html, signal, useEffect, useState } from '../lib/html.js';
import { invoke, on } from '../lib/ipc.js';
import { CommandForm, rawValues } from '../lib/form.js';
import { ActionButton, StatusText } from '../lib/action.js';
import { EmptyState } from '../lib/empty.js';
import { halted, refreshStatus } from '../lib/status.js';
import { localTime } from '../lib/format.js';

// The engine's command and risk events, newest first, kept while the window is open.
const engineEvents = signal([]);
let eventSeq = 0;
on('engine-event', (e) => {
  if (!e || (e.type !== 'command' && e.type !== 'risk')) return;
  engineEvents.value = [{ seq: ++eventSeq, at: Date.now(), e }, ...engineEvents.value.slice(0, 49)];
});

const baseFields = [
  { name: 'side', label: 'Side', kind: 'select', options: [['BUY', 'Buy'], ['SELL', 'Sell']] },
  { name: 'symbol', label: 'Symbol', kind: 'text', claims: [/symbol/i] },
  { name: 'lots', label: 'Lots', kind: 'number', claims: [/\blots?\b/i], attrs: { min: '0' } },
  { name: 'sl', label: 'Stop (points)', kind: 'int', claims: [/stop/i], attrs: { min: '0' } },
  { name: 'tp', label: 'Target (points)', kind: 'int', claims: [/target|take.profit/i], attrs: { min: '0' } },
];

function describeFill(reply) {
  const f = reply.fields || {};
  if (reply.status !== 'ok') return { result: 'error', text: `MetaTrader refused the order: ${reply.detail ?? reply.raw}` };
  const state = (f.FILL_STATE || '').toUpperCase();
  const ticket = f.TICKET ? ` #${f.TICKET}` : '';
  if (state === 'FILLED') return { result: 'ok', text: `Filled${ticket}` };
  if (state === 'PARTIAL') return { result: 'ok', text: `Partly filled${ticket}: ${f.FILLED_LOTS ?? '?'} lots` };
  if (state === 'PLACED') return { result: 'ok', text: `Accepted${ticket}, not filled yet` };
  return { result: 'ok', text: `MetaTrader answered${ticket}` };
}

function approachArg(value) {
  if (value === 'none') return { none_planned: true };
  if (value.startsWith('ref:')) return { ref_id: Number(value.slice(4)) };
  return null;
}

function orderArgs(r) {
  const args = { side: r.side, symbol: r.symbol, lots: r.lots, slPoints: r.sl, tpPoints: r.tp };
  const a = approachArg(r.approach);
  if (a) args.approach = a;
  return args;
}

function HaltToggle() {
  const [result, setResult] = useState(null);
  const isHalted = halted.value;
  return html`<div class="row">
    <${ActionButton} id="halt-toggle" label=${isHalted ? 'Resume trading' : 'Halt trading'} status=${setResult}
      run=${() => invoke('set_trading_halted', { halted: !isHalted })} done=${() => (isHalted ? 'Trading resumed' : 'Trading halted')}
      after=${refreshStatus} />
    <${StatusText} id="halt-status" value=${result} />
  </div>`;
}

export default function Trade() {
  const [approaches, setApproaches] = useState([['skip', 'Skip for now'], ['none', 'No planned strategy']]);
  const fields = [...baseFields, { name: 'approach', label: 'Approach', kind: 'select', options: approaches }];
  const [values, setValues] = useState(rawValues(fields, { side: 'BUY', symbol: 'EURUSD', lots: 0.1, sl: 200, tp: 400, approach: 'skip' }));
  const [token, setToken] = useState(null);
  const [preview, setPreview] = useState(null);

  useEffect(() => {
    invoke('strategy_approach_options').then((o) => setApproaches((list) => [...list,
      ...(o.saved || []).map((s) => [`ref:${s.ref_id}`, `${s.label} (${s.version_label})`])]), () => {});
  }, []);
  // A change of what the approach token covers makes the last preview's token stale.
  const update = (next) => {
    if (next.side !== values.side || next.symbol !== values.symbol || next.approach !== values.approach) setToken(null);
    setValues(next);
  };

  const actions = [
    {
      id: 'ticket-place', label: 'Place order', primary: true,
      run: (r) => invoke('place_order', token ? { ...orderArgs(r), approachToken: token } : orderArgs(r)),
      done: describeFill,
    },
    {
      id: 'ticket-preview', label: 'Preview', notice: false,
      run: async (r) => {
        try {
          const p = await invoke('preview_order', orderArgs(r));
          setToken(p && typeof p.approach_token === 'string' ? p.approach_token : null);
          setPreview({ result: 'ok', text: JSON.stringify(p, null, 2) });
          return p;
        } catch (e) {
          setPreview({ result: 'error', text: e.message });
          throw e;
        }
      },
      done: () => 'Preview ready',
    },
  ];
  const events = engineEvents.value;
  return html`<section class="screen">
    <h2>Order ticket</h2>
    <${HaltToggle} />
    <${CommandForm} id="ticket" legend="New order" fields=${fields} values=${values} setValues=${update} actions=${actions}
      footer=${preview && html`<pre id="ticket-preview-out" data-result=${preview.result}>${preview.text}</pre>`} />
    <h3>Orders sent</h3>
    ${events.length ? html`<ol id="trade-events" class="log">${events.map(({ seq, at, e }) => (e.type === 'risk'
      ? html`<li key=${seq} data-kind="risk">${localTime(at, { seconds: true })} ${e.code}: ${e.message}</li>`
      : html`<li key=${seq} data-id=${e.id} data-state=${e.state} data-source=${e.source}>${e.state}: ${e.wire} (${e.source})</li>`))}</ol>`
      : html`<${EmptyState} id="trade-events-empty" title="No order sent since this window opened." next="Orders placed from here, the desk or the phone show up as MetaTrader handles them." />`}
  </section>`;
}

// Price alerts: the list (pause, resume, delete), a form whose fields follow the chosen kind, and
// the history of fired alerts. Refreshes on "price-alerts-changed".
import { html, useEffect, useState } from '../lib/html.js';
import { invoke, on } from '../lib/ipc.js';
import { CommandForm } from '../lib/form.js';
import { DataTable } from '../lib/table.js';
import { ActionButton, StatusText } from '../lib/action.js';
import { EmptyState } from '../lib/empty.js';
import { localTime, price } from '../lib/format.js';

const claims = (words) => [new RegExp(words, 'i')];
const KINDS = [
  ['cross_above', 'Price crosses above'], ['cross_below', 'Price crosses below'], ['touch', 'Price touches'],
  ['rsi_above', 'RSI crosses above'], ['rsi_below', 'RSI crosses below'],
  ['ma_cross_above', 'Closes above a moving average'], ['ma_cross_below', 'Closes below a moving average'],
  ['bb_touch_upper', 'Touches the upper Bollinger band'], ['bb_touch_lower', 'Touches the lower Bollinger band'],
  ['macd_cross_up', 'MACD crosses above its signal'], ['macd_cross_down', 'MACD crosses below its signal'],
  ['pin_bull', 'Bullish pin bar'], ['pin_bear', 'Bearish pin bar'], ['inside_bar', 'Inside bar'],
  ['engulf_bull', 'Bullish engulfing candle'], ['engulf_bear', 'Bearish engulfing candle'],
];
const PRICE_KINDS = ['touch', 'cross_above', 'cross_below'];

function fieldsFor(kind) {
  const bar = !PRICE_KINDS.includes(kind);
  const f = [
    { name: 'symbol', label: 'Symbol', kind: 'text', claims: claims('symbol name') },
    { name: 'kind', label: 'Alert when', kind: 'select', options: KINDS, claims: claims('watches for') },
  ];
  if (!bar) f.push({ name: 'level', label: 'Price level', kind: 'number', claims: claims('price level') });
  if (bar) f.push({ name: 'timeframe', label: 'Timeframe', kind: 'select', options: ['M5', 'M15', 'M30', 'H1', 'H4', 'D1'].map((t) => [t, t]), claims: claims('timeframe') });
  if (kind === 'rsi_above' || kind === 'rsi_below') f.push({ name: 'level', label: 'RSI level', kind: 'number', claims: claims('RSI') });
  if (kind === 'ma_cross_above' || kind === 'ma_cross_below') {
    f.push({ name: 'ma_type', label: 'Average', kind: 'select', options: [['ema', 'EMA'], ['sma', 'SMA']] });
    f.push({ name: 'period', label: 'Period (bars)', kind: 'int', claims: claims('period') });
  }
  f.push({ name: 'note', label: 'Note', kind: 'text' });
  f.push({ name: 'every_time', label: 'Alert every time (re-arm)', kind: 'bool' });
  f.push({ name: 'cooldown_min', label: 'Minutes between alerts', kind: 'int' });
  f.push({ name: 'expires_at', label: 'Expires', kind: 'datetime', claims: claims('expiry') });
  return f;
}

export default function Alerts() {
  const [data, setData] = useState(null);
  const [error, setError] = useState(null);
  const [status, setStatus] = useState(null);
  const [values, setValues] = useState({ symbol: '', kind: 'cross_above', level: '', timeframe: 'H1', ma_type: 'ema', period: '',
    note: '', every_time: false, cooldown_min: '60', expires_at: '' });
  const load = async () => {
    try {
      setData(await invoke('price_alerts_list'));
      setError(null);
    } catch (e) {
      setError(e.message);
    }
  };
  useEffect(() => { load(); return on('price-alerts-changed', load); }, []);
  const fields = fieldsFor(values.kind);
  const actions = [{
    id: 'alert-save', label: 'Add alert', primary: true, pending: 'Asking MetaTrader for the price…',
    run: (r) => invoke('price_alert_save', { alert: r }),
    done: (a) => `Alert set: ${a.symbol} ${a.condition}`,
  }];
  const columns = [
    { key: 'symbol', label: 'Symbol' },
    { key: 'condition', label: 'Condition' },
    { key: 'status', label: 'Status' },
    { key: 'note', label: 'Note' },
    { key: 'last_price', label: 'Last price', numeric: true, render: (a) => (a.last_price == null ? '' : price(a.last_price, 5)) },
    { key: 'fired_count', label: 'Fired', numeric: true },
    { key: 'act', label: '', sortable: false, render: (a) => html`<span class="cell-actions">
      ${a.status === 'active' && html`<${ActionButton} className="alert-pause" label="Pause" status=${setStatus}
        run=${() => invoke('price_alert_pause', { id: a.id, paused: true })} done=${() => 'Paused'} />`}
      ${a.status === 'paused' && html`<${ActionButton} className="alert-resume" label="Resume" status=${setStatus}
        run=${() => invoke('price_alert_pause', { id: a.id, paused: false })} done=${() => 'Resumed'} />`}
      <${ActionButton} className="danger alert-delete" label="Delete" status=${setStatus}
        confirm=${{ title: 'Delete this alert?', body: `${a.symbol} ${a.condition}`, confirmLabel: 'Delete' }}
        run=${() => invoke('price_alert_delete', { id: a.id })} done=${() => 'Deleted'} /></span>` },
  ];
  const fireColumns = [
    { key: 'at', label: 'When', render: (f) => localTime(f.at) },
    { key: 'title', label: 'Alert' },
    { key: 'body', label: 'Details' },
  ];
  return html`<section class="screen" id="alerts">
    <h2>Alerts</h2>
    <p class="hint">Alerts are checked about every 20 seconds while MetaTrader is connected; with many symbols a round takes longer.</p>
    ${error && html`<p class="form-error">${error}</p>`}
    <${CommandForm} id="alert-form" fields=${fields} values=${values} setValues=${setValues} actions=${actions} />
    <${DataTable} id="alerts-list" columns=${columns} rows=${data ? data.alerts : []} rowKey=${(a) => a.id}
      rowData=${(a) => ({ 'data-alert': a.id, 'data-status': a.status })} noun=${['alert', 'alerts']}
      empty=${html`<${EmptyState} title="No alerts yet." next="Add one with the form above." />`} />
    <div class="actions"><${StatusText} id="alerts-status" value=${status} /></div>
    <h3>Fired</h3>
    <${DataTable} id="alert-fires" columns=${fireColumns} rows=${data ? data.fires : []} rowKey=${(f) => f.id} noun=${['alert', 'alerts']}
      empty=${html`<${EmptyState} title="Nothing has fired yet." />`} />
    <div class="actions">
      <${ActionButton} id="alert-fires-clear" label="Clear history" status=${setStatus}
        confirm=${{ title: 'Clear the history?', body: 'The alerts stay; only the list of fired alerts is emptied.', confirmLabel: 'Clear' }}
        run=${() => invoke('price_alert_clear_history')} done=${() => 'History cleared'} />
    </div>
  </section>`;
}

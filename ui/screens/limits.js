// The risk limits: the whole record is saved at once (the halt flag is changed only by the halt
// button), and the daily-loss halt can be lifted.
import { html, useState, useEffect } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { CommandForm, rawValues } from '../lib/form.js';
import { ActionButton, StatusText } from '../lib/action.js';
import { refreshStatus } from '../lib/status.js';

const claims = (words) => [new RegExp(words, 'i')];
const fields = [
  { name: 'max_lots', label: 'Largest order (lots)', kind: 'number', claims: claims('^max lots') },
  { name: 'max_total_lots', label: 'Total open lots', kind: 'number', claims: claims('total lots') },
  { name: 'max_open_positions', label: 'Open positions', kind: 'int', claims: claims('open positions') },
  { name: 'max_positions_per_symbol', label: 'Positions per symbol', kind: 'int', claims: claims('per symbol') },
  { name: 'require_stop_loss', label: 'Every order needs a stop', kind: 'bool' },
  { name: 'max_risk_per_trade_pct', label: 'Risk per trade (%)', kind: 'number', claims: claims('risk per trade') },
  { name: 'default_risk_pct', label: 'Risk when sizing (%)', kind: 'number', claims: claims('sizing risk') },
  { name: 'daily_loss_limit_pct', label: 'Daily loss limit (%)', kind: 'number', claims: claims('daily loss') },
  { name: 'flatten_on_daily_loss', label: 'Close everything at the daily limit', kind: 'bool' },
  { name: 'max_trades_per_day', label: 'Trades per day', kind: 'int', claims: claims('trades per day') },
  { name: 'day_reset_hour', label: 'New trading day at (hour)', kind: 'int', claims: claims('reset hour') },
  { name: 'weekly_loss_limit_pct', label: 'Weekly loss limit (%)', kind: 'number', claims: claims('weekly loss') },
  { name: 'max_loss_pct', label: 'Maximum loss (%)', kind: 'number', claims: claims('^max(imum)? loss') },
  { name: 'max_margin_pct', label: 'Margin cap (%)', kind: 'number', claims: claims('margin') },
  { name: 'max_notional_x', label: 'Notional cap (× equity)', kind: 'number', claims: claims('notional') },
  { name: 'max_open_risk_pct', label: 'Open risk to stops cap (%)', kind: 'number', claims: claims('open risk') },
  { name: 'max_currency_risk_pct', label: 'Risk per currency cap (%)', kind: 'number', claims: claims('per currency') },
];

export default function Limits() {
  const [loaded, setLoaded] = useState(null);
  const [values, setValues] = useState(rawValues(fields));
  const [result, setResult] = useState(null);
  const load = async () => {
    try {
      const limits = (await invoke('get_status')).limits;
      setLoaded(limits);
      setValues(rawValues(fields, limits));
    } catch (e) {
      setResult({ result: 'error', text: e.message });
    }
  };
  useEffect(() => { load(); }, []);
  const actions = [{
    id: 'limits-save', label: 'Save limits', primary: true,
    run: (r) => invoke('set_risk_limits', { limits: { ...(loaded || {}), ...r } }),
    done: () => { load(); return 'Limits saved'; },
  }];
  return html`<section class="screen">
    <h2>Risk limits</h2>
    <${CommandForm} id="limits" fields=${fields} values=${values} setValues=${setValues} actions=${actions} loaded=${!!loaded} />
    <div class="actions">
      <${StatusText} id="loss-halt-status" value=${result} />
      <${ActionButton} id="loss-halt-clear" label="Lift the daily-loss halt" status=${setResult}
        run=${() => invoke('clear_loss_halt')} done=${() => 'The daily-loss halt is lifted'} after=${refreshStatus} />
    </div>
  </section>`;
}

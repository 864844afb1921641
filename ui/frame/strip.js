// The status strip on every screen: the terminal and its account, whether trading is halted,
// today's result and the active challenge.
import { html } from '../lib/html.js';
import { status, statusError, halted, today, challenge, account } from '../lib/status.js';
import { money, percent } from '../lib/format.js';

function terminal() {
  const s = status.value;
  if (!s) return { state: statusError.value ? 'error' : 'unknown', text: statusError.value || 'Checking the terminal…' };
  if (s.bridge_error) return { state: 'error', text: `The bridge is not listening: ${s.bridge_error}` };
  if (!s.ea_online) return { state: 'offline', text: `MetaTrader is not connected${s.listen_port ? ` (bridge on port ${s.listen_port})` : ''}` };
  const others = (s.other_accounts || []).length ? `; also ${s.other_accounts.join(', ')}` : '';
  return { state: 'online', text: `MetaTrader connected: account ${s.account ?? 'unknown'}${others}` };
}

function trading() {
  const s = status.value;
  if (!s) return { state: 'unknown', text: '' };
  if (halted.value) return { state: 'halted', text: 'Trading halted' };
  if (s.day && s.day.loss_halted) return { state: 'halted', text: 'Daily loss limit hit' };
  return { state: 'on', text: 'Trading on' };
}

export function StatusStrip() {
  const t = terminal();
  const tr = trading();
  const d = today.value;
  const c = challenge.value;
  return html`<div class="strip" role="region" aria-label="Status">
    <span id="strip-terminal" data-state=${t.state}>${t.text}</span>
    <span id="strip-trading" data-state=${tr.state}>${tr.text}</span>
    <span id="strip-today" data-sign=${d ? Math.sign(d.money) : undefined}>${d
      ? `Today ${percent(d.pct, 2, { sign: true })} (${money(d.money, account.value, { sign: true })})`
      : 'Today: no result yet'}</span>
    <span id="strip-challenge">${c
      ? `${c.name}: phase ${c.phase} of ${Math.max(c.phases, 1)}, ${c.status}`
      : c === null ? 'No challenge' : ''}</span>
  </div>`;
}

// The risk screen of the main window: what holds new orders back (daily-loss halt, pause, maximum
// loss, emergency close, positions without a stop) with their acknowledgements, the news blackouts,
// the commands whose outcome nobody knows, and the prop-firm challenge.
'use strict';

(() => {
  const corvane = window.corvane;
  if (!corvane || corvane.view !== 'main') return;

  function el(tag, props = {}, ...children) {
    const node = document.createElement(tag);
    for (const [k, v] of Object.entries(props)) {
      if (k === 'dataset') Object.assign(node.dataset, v);
      else node[k] = v;
    }
    for (const c of children) node.append(c);
    return node;
  }
  function field(label, control) {
    return el('label', { className: 'field' }, el('span', { textContent: label }), control);
  }
  function showResult(node, result, text) {
    node.textContent = text;
    node.dataset.result = result;
  }
  function button(id, text, onClick) {
    const b = el('button', { id, type: 'button', textContent: text });
    b.addEventListener('click', onClick);
    return b;
  }
  const fmtTime = (ms) => (ms == null ? '' : new Date(ms).toLocaleString());
  const pct = (v) => (v == null ? '–' : `${Number(v).toFixed(2)}`);

  // ---- Holds on new orders -----------------------------------------------------------------
  const holds = el('ul', { id: 'risk-holds' });
  const holdsStatus = el('p', { id: 'risk-holds-status', className: 'save-status' });

  async function act(command, args, done) {
    try {
      const answer = await corvane.invoke(command, args);
      showResult(holdsStatus, 'ok', done(answer));
    } catch (e) {
      showResult(holdsStatus, 'error', e.message);
    }
    refresh();
  }

  function holdItems(s) {
    const items = [];
    const day = s.day || {};
    const risk = s.risk || {};
    if (s.limits && s.limits.trading_halted) items.push(el('li', { dataset: { hold: 'halted' }, textContent: 'Trading is halted.' }));
    if (day.loss_halted) {
      items.push(el('li', { dataset: { hold: 'daily-loss' } }, 'The daily loss limit was reached. ',
        button('hold-clear-loss', 'Lift it', () => act('clear_loss_halt', undefined, () => 'The daily-loss halt is lifted'))));
    }
    if (risk.paused_until_ms != null) {
      items.push(el('li', { dataset: { hold: 'pause' } },
        `New orders are paused until ${fmtTime(risk.paused_until_ms)}${risk.pause_reason ? ` (${risk.pause_reason})` : ''}. `,
        button('hold-clear-pause', 'Resume new orders', () => act('clear_pause', undefined, () => 'New orders are allowed again'))));
    }
    if (risk.max_loss_halted) {
      items.push(el('li', { dataset: { hold: 'max-loss' } }, 'The maximum loss was reached. ',
        button('hold-ack-max-loss', 'Acknowledge', () => act('acknowledge_max_loss', undefined, () => 'Acknowledged'))));
    }
    if (risk.weekly_halted) items.push(el('li', { dataset: { hold: 'weekly' }, textContent: 'The weekly loss limit was reached.' }));
    if (s.emergency) {
      const e = s.emergency;
      items.push(el('li', { dataset: { hold: 'emergency', phase: e.phase } },
        `Emergency close: ${e.phase}, ${e.closed} closed, ${(e.remaining || []).length} left${e.last_error ? ` (${e.last_error})` : ''}. `,
        button('hold-ack-emergency', 'Acknowledge', () => act('acknowledge_emergency', undefined,
          (was) => (was ? 'Acknowledged' : 'There was no emergency close to acknowledge')))));
    }
    for (const p of s.protection || []) {
      if (p.state !== 'unprotected') continue;
      items.push(el('li', { dataset: { hold: 'unprotected', ticket: String(p.ticket) } },
        `#${p.ticket} ${p.side} ${p.symbol} has no stop loss at the broker. `,
        button(`hold-ack-${p.ticket}`, 'Allow new orders anyway', () => act('acknowledge_unprotected', { ticket: p.ticket },
          (ok) => (ok ? 'Acknowledged' : 'That position is no longer waiting for an acknowledgement')))));
    }
    if (!items.length) items.push(el('li', { dataset: { hold: 'none' }, textContent: 'Nothing holds new orders back.' }));
    return items;
  }

  // ---- Challenge ---------------------------------------------------------------------------
  const challengeInfo = el('div', { id: 'challenge-info' });
  const challengeStatus = el('p', { id: 'challenge-status', className: 'save-status' });
  const presetSelect = el('select', { id: 'challenge-preset' });
  const challengeName = el('input', { id: 'challenge-name', type: 'text', placeholder: 'Challenge' });
  const challengeBalance = el('input', { id: 'challenge-balance', type: 'number', step: 'any', min: '0' });
  let presets = [];

  async function challengeCall(command, args) {
    try {
      await corvane.invoke(command, args);
      showResult(challengeStatus, 'ok', 'Done');
    } catch (e) {
      showResult(challengeStatus, 'error', e.message);
    }
    refresh();
  }
  const startButton = button('challenge-start', 'Start', () => {
    const preset = presets.find((p) => p.id === presetSelect.value);
    if (!preset) return;
    challengeCall('challenge_start', { name: challengeName.value || preset.name, rules: preset.rules,
      startBalance: Number(challengeBalance.value) });
  });
  const nextButton = button('challenge-next', 'Next phase', () => challengeCall('challenge_next_phase',
    { startBalance: Number(challengeBalance.value) }));
  const endButton = button('challenge-end', 'End the challenge', () => challengeCall('challenge_end'));

  function showChallenge(c) {
    if (!c) {
      challengeInfo.replaceChildren(el('p', { textContent: 'No challenge is running.' }));
      challengeInfo.dataset.state = 'none';
      return;
    }
    challengeInfo.dataset.state = c.status;
    challengeInfo.replaceChildren(
      el('p', { textContent: `${c.name} (account ${c.account}), phase ${c.phase} of ${c.phases}: ${c.status}${c.reason ? ` (${c.reason})` : ''}` }),
      el('p', { textContent: `Profit ${pct(c.profit)} of target ${pct(c.target_money)}; daily room ${pct(c.daily_room)}, overall room ${pct(c.overall_room)}; trading days ${c.trading_days}/${c.min_trading_days}${c.days_left != null ? `, ${c.days_left} days left` : ''}` }),
      c.blocked ? el('p', { className: 'screen-error', textContent: c.blocked }) : '');
  }

  async function loadPresets() {
    try {
      presets = await corvane.invoke('challenge_presets');
      presetSelect.replaceChildren(...presets.map((p) => el('option', { value: p.id, textContent: p.name, title: p.summary })));
    } catch { /* the challenge commands are not served */ }
  }

  // ---- Blackouts ---------------------------------------------------------------------------
  const blackoutRows = el('tbody', { id: 'blackout-rows' });
  const blackoutStatus = el('p', { id: 'blackout-status', className: 'save-status' });
  const blackoutStart = el('input', { id: 'blackout-start', type: 'datetime-local' });
  const blackoutEnd = el('input', { id: 'blackout-end', type: 'datetime-local' });
  const blackoutSymbols = el('input', { id: 'blackout-symbols', type: 'text', placeholder: 'EURUSD, GBPUSD (empty: all)' });
  const blackoutReason = el('input', { id: 'blackout-reason', type: 'text' });

  async function loadBlackouts() {
    try {
      const list = await corvane.invoke('list_blackouts');
      blackoutRows.replaceChildren(...list.map((b) => el('tr', { dataset: { id: String(b.id) } },
        el('td', { textContent: fmtTime(b.start_ms) }), el('td', { textContent: fmtTime(b.end_ms) }),
        el('td', { textContent: b.symbols.length ? b.symbols.join(', ') : 'all' }), el('td', { textContent: b.reason }),
        el('td', {}, button(`blackout-remove-${b.id}`, 'Remove', async () => {
          try {
            await corvane.invoke('remove_blackout', { id: b.id });
            showResult(blackoutStatus, 'ok', 'Removed');
          } catch (e) {
            showResult(blackoutStatus, 'error', e.message);
          }
          loadBlackouts();
        })))));
      blackoutRows.dataset.count = String(list.length);
    } catch (e) {
      showResult(blackoutStatus, 'error', e.message);
    }
  }
  const addBlackout = button('blackout-add', 'Add blackout', async () => {
    const ms = (input) => (input.value ? new Date(input.value).getTime() : null);
    const blackout = { start_ms: ms(blackoutStart), end_ms: ms(blackoutEnd),
      symbols: blackoutSymbols.value.split(',').map((x) => x.trim()).filter((x) => x), reason: blackoutReason.value };
    try {
      await corvane.invoke('add_blackout', { blackout });
      showResult(blackoutStatus, 'ok', 'Added');
    } catch (e) {
      showResult(blackoutStatus, 'error', e.message);
    }
    loadBlackouts();
  });

  // ---- Unresolved commands -----------------------------------------------------------------
  const unresolvedRows = el('tbody', { id: 'unresolved-rows' });
  const unresolvedStatus = el('p', { id: 'unresolved-status', className: 'save-status' });
  async function loadUnresolved() {
    try {
      const list = await corvane.invoke('unresolved_commands');
      unresolvedRows.replaceChildren(...list.map((c) => el('tr', { dataset: { id: c.id, kind: c.kind } },
        el('td', { textContent: fmtTime(c.created_at) }), el('td', { textContent: `${c.action} ${c.target}` }),
        el('td', { textContent: c.kind === 'outcome_unknown' ? 'MetaTrader never said what happened' : 'never sent: the app restarted' }),
        el('td', { textContent: c.note ?? '' }),
        el('td', {}, button(`unresolved-review-${c.id}`, 'I checked it', async () => {
          try {
            await corvane.invoke('review_unresolved_command', { id: c.id });
            showResult(unresolvedStatus, 'ok', 'Marked as checked');
          } catch (e) {
            showResult(unresolvedStatus, 'error', e.message);
          }
          loadUnresolved();
        })))));
      unresolvedRows.dataset.count = String(list.length);
    } catch (e) {
      showResult(unresolvedStatus, 'error', e.message);
    }
  }

  async function refresh() {
    try {
      const s = await corvane.invoke('get_status');
      holds.replaceChildren(...holdItems(s));
      showChallenge(s.challenge);
    } catch (e) {
      showResult(holdsStatus, 'error', e.message);
    }
  }

  corvane.on('engine-event', (e) => {
    if (!e) return;
    if (e.type === 'risk' || (e.type === 'command' && e.state !== 'queued')) {
      refresh();
      if (e.type === 'command' && e.state === 'unknown') loadUnresolved();
    }
  });

  const table = (id, heads, body) => el('table', { id }, el('thead', {}, el('tr', {}, ...heads.map((h) => el('th', { textContent: h })))), body);
  const screen = el('section', { id: 'risk-screen' },
    el('h2', { textContent: 'Risk' }),
    el('fieldset', { id: 'holds', className: 'settings-section' }, el('legend', { textContent: 'New orders' }), holds, holdsStatus),
    el('fieldset', { id: 'challenge', className: 'settings-section' }, el('legend', { textContent: 'Prop-firm challenge' }),
      challengeInfo, field('Rules', presetSelect), field('Name', challengeName), field('Balance at the start', challengeBalance),
      el('div', { className: 'screen-actions' }, challengeStatus, startButton, nextButton, endButton)),
    el('fieldset', { id: 'blackouts', className: 'settings-section' }, el('legend', { textContent: 'News blackouts' }),
      table('blackout-table', ['From', 'Until', 'Symbols', 'Reason', ''], blackoutRows),
      field('From', blackoutStart), field('Until', blackoutEnd), field('Symbols', blackoutSymbols), field('Reason', blackoutReason),
      el('div', { className: 'screen-actions' }, blackoutStatus, addBlackout)),
    el('fieldset', { id: 'unresolved', className: 'settings-section' }, el('legend', { textContent: 'Commands to check in MetaTrader' }),
      table('unresolved-table', ['Sent', 'Command', 'What happened', 'Note', ''], unresolvedRows), unresolvedStatus));

  const anchor = document.getElementById('status-panel');
  if (anchor) anchor.before(screen); else document.getElementById('app').append(screen);

  refresh();
  loadPresets();
  loadBlackouts();
  loadUnresolved();
  setInterval(refresh, 5000);
})();

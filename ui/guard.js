// The protection screen of the main window: lifting the entry pause, acknowledging a maximum-loss
// halt or an emergency close, news blackouts, the commands whose outcome nobody knows, and the
// prop-firm challenge panel.
'use strict';

(() => {
  const corvane = window.corvane;
  if (!corvane || corvane.view !== 'main') return;

  const { el, field } = corvane;
  const show = (node, result, text) => { node.textContent = text; node.dataset.result = result; };
  const when = (ms) => (ms == null ? '' : new Date(ms).toLocaleString());
  const money = (v) => (v == null ? '–' : Number(v).toFixed(2));

  async function run(button, status, command, args, okText) {
    button.disabled = true;
    try {
      const answer = await corvane.invoke(command, args);
      show(status, 'ok', typeof okText === 'function' ? okText(answer) : okText);
      return answer;
    } catch (e) {
      show(status, 'error', e.message);
      return undefined;
    } finally {
      button.disabled = false;
    }
  }

  // ---- Account safety ----------------------------------------------------------------------
  const safetyStatus = el('span', { id: 'safety-status', className: 'save-status' });
  const clearPause = el('button', { id: 'clear-pause', type: 'button', textContent: 'Resume new orders (lift pause)' });
  const ackMaxLoss = el('button', { id: 'ack-max-loss', type: 'button', textContent: 'Acknowledge maximum loss' });
  const ackEmergency = el('button', { id: 'ack-emergency', type: 'button', textContent: 'Acknowledge emergency close' });
  clearPause.addEventListener('click', () => run(clearPause, safetyStatus, 'clear_pause', {}, 'Pause lifted'));
  ackMaxLoss.addEventListener('click', () =>
    run(ackMaxLoss, safetyStatus, 'acknowledge_max_loss', {}, 'Maximum-loss halt acknowledged'));
  ackEmergency.addEventListener('click', () => run(ackEmergency, safetyStatus, 'acknowledge_emergency', {},
    (found) => (found ? 'Emergency close acknowledged' : 'No emergency close to acknowledge')));

  // ---- Blackouts ---------------------------------------------------------------------------
  const blackoutRows = el('tbody', { id: 'blackout-rows' });
  const blackoutStatus = el('span', { id: 'blackout-status', className: 'save-status' });
  const bStart = el('input', { id: 'blackout-start', type: 'datetime-local' });
  const bEnd = el('input', { id: 'blackout-end', type: 'datetime-local' });
  const bSymbols = el('input', { id: 'blackout-symbols', type: 'text', placeholder: 'EURUSD, XAUUSD (empty: all)' });
  const bReason = el('input', { id: 'blackout-reason', type: 'text' });
  const bAdd = el('button', { id: 'blackout-add', type: 'button', textContent: 'Add blackout' });

  async function refreshBlackouts() {
    try {
      const list = await corvane.invoke('list_blackouts');
      blackoutRows.replaceChildren(...list.map((b) => {
        const remove = el('button', { type: 'button', textContent: 'Remove' });
        remove.addEventListener('click', async () => {
          await run(remove, blackoutStatus, 'remove_blackout', { id: b.id }, (ok) => (ok ? 'Removed' : 'Already gone'));
          refreshBlackouts();
        });
        return el('tr', { dataset: { id: String(b.id) } }, el('td', { textContent: when(b.start_ms) }),
          el('td', { textContent: when(b.end_ms) }), el('td', { textContent: b.symbols.join(', ') || 'all' }),
          el('td', { textContent: b.reason }), el('td', { textContent: b.source }), el('td', {}, remove));
      }));
    } catch (e) {
      show(blackoutStatus, 'error', e.message);
    }
  }
  bAdd.addEventListener('click', async () => {
    const blackout = {
      start_ms: bStart.value ? new Date(bStart.value).getTime() : Date.now(),
      end_ms: bEnd.value ? new Date(bEnd.value).getTime() : Date.now(),
      symbols: bSymbols.value.split(',').map((s) => s.trim()).filter((s) => s),
      reason: bReason.value,
    };
    await run(bAdd, blackoutStatus, 'add_blackout', { blackout }, 'Blackout added');
    refreshBlackouts();
  });

  // ---- Unresolved commands -----------------------------------------------------------------
  const unresolvedRows = el('tbody', { id: 'unresolved-rows' });
  const unresolvedStatus = el('span', { id: 'unresolved-status', className: 'save-status' });
  async function refreshUnresolved() {
    try {
      const list = await corvane.invoke('unresolved_commands');
      unresolvedRows.replaceChildren(...list.map((c) => {
        const review = el('button', { type: 'button', textContent: 'Checked in MetaTrader' });
        review.addEventListener('click', async () => {
          await run(review, unresolvedStatus, 'review_unresolved_command', { id: c.id },
            (ok) => (ok ? 'Marked as reviewed' : 'Already resolved'));
          refreshUnresolved();
        });
        const what = c.kind === 'outcome_unknown' ? 'outcome unknown' : 'never sent (restart)';
        return el('tr', { dataset: { id: c.id } }, el('td', { textContent: when(c.created_at) }),
          el('td', { textContent: `${c.action} ${c.target}` }), el('td', { textContent: c.source }),
          el('td', { textContent: what }), el('td', { textContent: c.note ?? '' }), el('td', {}, review));
      }));
    } catch (e) {
      show(unresolvedStatus, 'error', e.message);
    }
  }

  // ---- Challenge ---------------------------------------------------------------------------
  const preset = el('select', { id: 'challenge-preset' });
  const cName = el('input', { id: 'challenge-name', type: 'text', placeholder: 'Challenge' });
  const cBalance = el('input', { id: 'challenge-balance', type: 'number', step: 'any', min: '0' });
  const cStart = el('button', { id: 'challenge-start', type: 'button', textContent: 'Start challenge' });
  const cNext = el('button', { id: 'challenge-next', type: 'button', textContent: 'Start next phase' });
  const cEnd = el('button', { id: 'challenge-end', type: 'button', textContent: 'End challenge' });
  const cStatus = el('span', { id: 'challenge-status', className: 'save-status' });
  const cSummary = el('div', { id: 'challenge-summary' });
  const cHistory = el('tbody', { id: 'challenge-history' });
  let presets = [];

  function summarise(o) {
    if (!o) return [el('p', { textContent: 'No challenge is running.' })];
    const lines = [
      `${o.name}: phase ${o.phase} of ${Math.max(o.phases, 1)} on account ${o.account}, ${o.status}${o.reason ? ` (${o.reason})` : ''}`,
      `Balance ${money(o.balance)}, equity ${money(o.equity)}, profit ${money(o.profit)} of target ${money(o.target_money)}`,
      `Today (${o.day}): room ${money(o.effective_daily_room)} before the daily limit; overall room ${money(o.overall_room)}`,
      `Trading days ${o.trading_days} of ${o.min_trading_days}${o.days_left != null ? `, ${o.days_left} days left` : ''}`,
    ];
    if (o.pass_missing.length) lines.push(`Still missing: ${o.pass_missing.join('; ')}`);
    if (o.blocked) lines.push(`New orders blocked: ${o.blocked}`);
    return lines.map((t) => el('p', { textContent: t }));
  }

  async function refreshChallenge() {
    try {
      const ov = await corvane.invoke('challenge_overview');
      cSummary.replaceChildren(...summarise(ov.active));
      cHistory.replaceChildren(...ov.history.map((h) => el('tr', {},
        el('td', { textContent: h.name }), el('td', { textContent: String(h.phase) }),
        el('td', { textContent: h.status }), el('td', { textContent: when(h.start_ms) }),
        el('td', { textContent: String(h.trading_days) }))));
    } catch (e) {
      show(cStatus, 'error', e.message);
    }
  }
  async function loadPresets() {
    try {
      presets = await corvane.invoke('challenge_presets');
      preset.replaceChildren(...presets.map((p) => el('option', { value: p.id, textContent: `${p.name}: ${p.summary}` })));
    } catch { /* no presets: starting stays refused by the command */ }
  }
  cStart.addEventListener('click', async () => {
    const p = presets.find((x) => x.id === preset.value);
    await run(cStart, cStatus, 'challenge_start',
      { name: cName.value, rules: p ? p.rules : {}, startBalance: Number(cBalance.value) }, 'Challenge started');
    refreshChallenge();
  });
  cNext.addEventListener('click', async () => {
    await run(cNext, cStatus, 'challenge_next_phase', { startBalance: Number(cBalance.value) }, 'Next phase started');
    refreshChallenge();
  });
  cEnd.addEventListener('click', async () => {
    await run(cEnd, cStatus, 'challenge_end', {}, 'Challenge ended');
    refreshChallenge();
  });

  const table = (heads, body) => el('table', {}, el('thead', {}, el('tr', {}, ...heads.map((h) => el('th', { textContent: h })))), body);
  const screen = el('section', { id: 'protection-screen' },
    el('h2', { textContent: 'Protection' }),
    el('fieldset', { id: 'safety', className: 'settings-section' },
      el('legend', { textContent: 'Account safety' }),
      el('div', { className: 'screen-actions' }, safetyStatus, clearPause, ackMaxLoss, ackEmergency)),
    el('fieldset', { id: 'blackouts', className: 'settings-section' },
      el('legend', { textContent: 'News blackouts' }),
      table(['From', 'Until', 'Symbols', 'Reason', 'Source', ''], blackoutRows),
      field('From', bStart), field('Until', bEnd), field('Symbols', bSymbols), field('Reason', bReason),
      el('div', { className: 'screen-actions' }, blackoutStatus, bAdd)),
    el('fieldset', { id: 'unresolved', className: 'settings-section' },
      el('legend', { textContent: 'Commands to check in MetaTrader' }),
      table(['Time', 'Command', 'Source', 'What happened', 'Note', ''], unresolvedRows),
      el('div', { className: 'screen-actions' }, unresolvedStatus)),
    el('fieldset', { id: 'challenge', className: 'settings-section' },
      el('legend', { textContent: 'Prop-firm challenge' }),
      cSummary,
      field('Preset', preset), field('Name', cName), field('Start balance', cBalance),
      el('div', { className: 'screen-actions' }, cStatus, cStart, cNext, cEnd),
      table(['Name', 'Phase', 'Status', 'Started', 'Trading days'], cHistory)));

  const anchor = document.getElementById('status-panel');
  if (anchor) anchor.before(screen); else document.getElementById('app').append(screen);

  refreshBlackouts();
  refreshUnresolved();
  loadPresets();
  refreshChallenge();
  setInterval(refreshUnresolved, 15000);
})();

// The trading screen of the main window: the connection banner, the order ticket (preview and
// place), the open positions with close and modify, the trading halt, and the engine's command
// events as they arrive.
'use strict';

(() => {
  const corvane = window.corvane;
  if (!corvane || corvane.view !== 'main') return;

  const { el, field } = corvane;

  function showResult(node, result, text) {
    node.textContent = text;
    node.dataset.result = result;
  }

  // ---- Connection banner -------------------------------------------------------------------
  const banner = el('p', { id: 'ea-banner', dataset: { state: 'unknown' }, textContent: 'Checking the terminal…' });
  const haltButton = el('button', { id: 'halt-toggle', type: 'button', textContent: 'Halt trading' });
  const haltStatus = el('span', { id: 'halt-status', className: 'save-status' });
  let halted = null;

  function describeStatus(s) {
    if (s.bridge_error) return { state: 'error', text: `The bridge is not listening: ${s.bridge_error}` };
    if (!s.ea_online) {
      const where = s.listen_port ? ` (bridge on port ${s.listen_port})` : '';
      return { state: 'offline', text: `MetaTrader is not connected${where}` };
    }
    const others = (s.other_accounts || []).length ? `; also connected: ${s.other_accounts.join(', ')}` : '';
    return { state: 'online', text: `MetaTrader connected: account ${s.account ?? 'unknown'}${others}` };
  }

  async function refreshStatus() {
    try {
      const s = await corvane.invoke('get_status');
      const d = describeStatus(s);
      banner.dataset.state = d.state;
      banner.textContent = d.text;
      halted = !!(s.limits && s.limits.trading_halted);
      haltButton.textContent = halted ? 'Resume trading' : 'Halt trading';
      haltButton.dataset.halted = String(halted);
    } catch (e) {
      banner.dataset.state = 'error';
      banner.textContent = e.message;
    }
  }

  haltButton.addEventListener('click', async () => {
    if (halted === null) return;
    haltButton.disabled = true;
    try {
      await corvane.invoke('set_trading_halted', { halted: !halted });
      showResult(haltStatus, 'ok', halted ? 'Trading resumed' : 'Trading halted');
    } catch (e) {
      showResult(haltStatus, 'error', e.message);
    }
    haltButton.disabled = false;
    refreshStatus();
  });

  // ---- Order ticket ------------------------------------------------------------------------
  const side = el('select', { id: 'ticket-side' },
    el('option', { value: 'BUY', textContent: 'Buy' }), el('option', { value: 'SELL', textContent: 'Sell' }));
  const symbol = el('input', { id: 'ticket-symbol', type: 'text', value: 'EURUSD', autocomplete: 'off' });
  const lots = el('input', { id: 'ticket-lots', type: 'number', step: 'any', min: '0', value: '0.1' });
  const sl = el('input', { id: 'ticket-sl', type: 'number', step: '1', min: '0', value: '200' });
  const tp = el('input', { id: 'ticket-tp', type: 'number', step: '1', min: '0', value: '400' });
  const approach = el('select', { id: 'ticket-approach' },
    el('option', { value: 'skip', textContent: 'Skip for now' }),
    el('option', { value: 'none', textContent: 'No planned strategy' }));
  const previewButton = el('button', { id: 'ticket-preview', type: 'button', textContent: 'Preview' });
  const placeButton = el('button', { id: 'ticket-place', type: 'button', textContent: 'Place order' });
  const previewOut = el('pre', { id: 'ticket-preview-out' });
  const result = el('p', { id: 'ticket-result', className: 'save-status' });
  let approachToken = null;

  function approachArg() {
    if (approach.value === 'none') return { none_planned: true };
    if (approach.value.startsWith('ref:')) return { ref_id: Number(approach.value.slice(4)) };
    return null;
  }

  function orderArgs() {
    const n = (input) => (input.value.trim() === '' ? null : Number(input.value));
    const args = { side: side.value, symbol: symbol.value, lots: n(lots), slPoints: n(sl), tpPoints: n(tp) };
    const a = approachArg();
    if (a) args.approach = a;
    return args;
  }

  // A change of what the approach token covers makes the last preview's token stale.
  for (const c of [side, symbol, approach]) c.addEventListener('change', () => { approachToken = null; });

  async function loadApproaches() {
    try {
      const options = await corvane.invoke('strategy_approach_options');
      for (const s of options.saved || []) {
        approach.append(el('option', { value: `ref:${s.ref_id}`, textContent: `${s.label} (${s.version_label})` }));
      }
    } catch { /* only the built-in choices */ }
  }

  previewButton.addEventListener('click', async () => {
    previewButton.disabled = true;
    previewOut.textContent = '…';
    delete previewOut.dataset.result;
    try {
      const p = await corvane.invoke('preview_order', orderArgs());
      approachToken = p && typeof p.approach_token === 'string' ? p.approach_token : null;
      previewOut.textContent = JSON.stringify(p, null, 2);
      previewOut.dataset.result = 'ok';
    } catch (e) {
      previewOut.textContent = e.message;
      previewOut.dataset.result = 'error';
    }
    previewButton.disabled = false;
  });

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

  placeButton.addEventListener('click', async () => {
    placeButton.disabled = true;
    showResult(result, 'pending', 'Sending…');
    const args = orderArgs();
    if (approachToken) args.approachToken = approachToken;
    try {
      const reply = await corvane.invoke('place_order', args);
      const d = describeFill(reply);
      showResult(result, d.result, d.text);
      result.dataset.fill = (reply.fields && reply.fields.FILL_STATE) || '';
      refreshPositions();
    } catch (e) {
      showResult(result, 'error', e.message);
    }
    placeButton.disabled = false;
  });

  // ---- Positions ---------------------------------------------------------------------------
  const positionsBody = el('tbody', { id: 'positions-rows' });
  const positionsStatus = el('p', { id: 'positions-status', className: 'save-status' });
  const refreshButton = el('button', { id: 'positions-refresh', type: 'button', textContent: 'Refresh' });
  const closeAllButton = el('button', { id: 'positions-close-all', type: 'button', textContent: 'Close all' });

  async function act(command, args) {
    try {
      const reply = await corvane.invoke(command, args);
      showResult(positionsStatus, reply.status === 'ok' ? 'ok' : 'error',
        reply.status === 'ok' ? 'Done' : `MetaTrader refused: ${reply.detail ?? reply.raw}`);
    } catch (e) {
      showResult(positionsStatus, 'error', e.message);
    }
    refreshPositions();
  }

  function positionRow(r) {
    const ticket = Number(r.TICKET);
    const newSl = el('input', { type: 'number', step: 'any', min: '0', placeholder: 'stop', value: r.SL ?? '' });
    const close = el('button', { type: 'button', textContent: 'Close' });
    const modify = el('button', { type: 'button', textContent: 'Move stop' });
    close.addEventListener('click', () => act('close_position', { ticket, lots: Number(r.LOTS) }));
    modify.addEventListener('click', () => act('modify_position', {
      ticket, sl: newSl.value.trim() === '' ? null : Number(newSl.value), tp: r.TP ? Number(r.TP) : null,
    }));
    return el('tr', { dataset: { ticket: String(r.TICKET) } },
      el('td', { textContent: r.TICKET ?? '' }), el('td', { textContent: r.SYMBOL ?? '' }),
      el('td', { textContent: r.TYPE ?? '' }), el('td', { textContent: r.LOTS ?? '' }),
      el('td', { textContent: r.PRICE ?? '' }), el('td', {}, newSl, modify), el('td', {}, close));
  }

  async function refreshPositions() {
    try {
      const reply = await corvane.invoke('get_positions');
      positionsBody.replaceChildren(...(reply.records || []).map(positionRow));
      positionsBody.dataset.count = String((reply.records || []).length);
    } catch (e) {
      positionsBody.replaceChildren();
      showResult(positionsStatus, 'error', e.message);
    }
  }
  refreshButton.addEventListener('click', refreshPositions);
  closeAllButton.addEventListener('click', () => act('close_all'));

  // ---- Engine command events ---------------------------------------------------------------
  const commandEvents = el('ol', { id: 'trade-events' });
  corvane.on('engine-event', (e) => {
    if (!e || e.type !== 'command') {
      if (e && e.type === 'risk') commandEvents.prepend(el('li', { dataset: { kind: 'risk' }, textContent: `${e.code}: ${e.message}` }));
      return;
    }
    const item = el('li', { dataset: { id: e.id, state: e.state, source: e.source }, textContent: `${e.state}: ${e.wire} (${e.source})` });
    commandEvents.prepend(item);
    while (commandEvents.children.length > 50) commandEvents.lastChild.remove();
    refreshStatus();
    refreshRecent();
  });

  // ---- Risk limits -------------------------------------------------------------------------
  // The whole record is sent; the halt flag is changed only by the halt button.
  const limitFields = [
    ['max_lots', 'Largest order (lots)', 'num'], ['max_total_lots', 'Total open lots', 'num'],
    ['max_open_positions', 'Open positions', 'int'], ['max_positions_per_symbol', 'Positions per symbol', 'int'],
    ['require_stop_loss', 'Every order needs a stop', 'bool'], ['max_risk_per_trade_pct', 'Risk per trade (%)', 'num'],
    ['default_risk_pct', 'Risk when sizing (%)', 'num'], ['daily_loss_limit_pct', 'Daily loss limit (%)', 'num'],
    ['flatten_on_daily_loss', 'Close everything at the daily limit', 'bool'],
    ['max_trades_per_day', 'Trades per day', 'int'], ['day_reset_hour', 'New trading day at (hour)', 'int'],
    ['weekly_loss_limit_pct', 'Weekly loss limit (%)', 'num'], ['max_loss_pct', 'Maximum loss (%)', 'num'],
    ['max_margin_pct', 'Margin cap (%)', 'num'], ['max_notional_x', 'Notional cap (× equity)', 'num'],
    ['max_open_risk_pct', 'Open risk to stops cap (%)', 'num'], ['max_currency_risk_pct', 'Risk per currency cap (%)', 'num'],
  ];
  const limitInputs = limitFields.map(([key, label, kind]) => {
    const control = kind === 'bool'
      ? el('input', { id: `limits-${key}`, type: 'checkbox' })
      : el('input', { id: `limits-${key}`, type: 'number', step: kind === 'int' ? '1' : 'any' });
    return { key, kind, control, row: field(label, control) };
  });
  const limitsStatus = el('p', { id: 'limits-status', className: 'save-status' });
  const limitsSave = el('button', { id: 'limits-save', type: 'button', textContent: 'Save limits' });
  const lossHaltClear = el('button', { id: 'loss-halt-clear', type: 'button', textContent: 'Lift the daily-loss halt' });
  let loadedLimits = null;

  async function loadLimits() {
    try {
      loadedLimits = (await corvane.invoke('get_status')).limits;
      for (const i of limitInputs) {
        if (i.kind === 'bool') i.control.checked = !!loadedLimits[i.key];
        else i.control.value = loadedLimits[i.key] ?? '';
      }
      limitsBox.dataset.loaded = 'true';
    } catch (e) {
      showResult(limitsStatus, 'error', e.message);
    }
  }
  limitsSave.addEventListener('click', async () => {
    const limits = { ...(loadedLimits || {}) };
    for (const i of limitInputs) {
      limits[i.key] = i.kind === 'bool' ? i.control.checked : (i.control.value.trim() === '' ? null : Number(i.control.value));
    }
    try {
      await corvane.invoke('set_risk_limits', { limits });
      showResult(limitsStatus, 'ok', 'Saved');
      loadLimits();
    } catch (e) {
      showResult(limitsStatus, 'error', e.message);
    }
  });
  lossHaltClear.addEventListener('click', async () => {
    try {
      await corvane.invoke('clear_loss_halt');
      showResult(limitsStatus, 'ok', 'The daily-loss halt is lifted');
    } catch (e) {
      showResult(limitsStatus, 'error', e.message);
    }
    refreshStatus();
  });
  const limitsBox = el('fieldset', { id: 'limits', className: 'settings-section' },
    el('legend', { textContent: 'Risk limits' }), ...limitInputs.map((i) => i.row),
    el('div', { className: 'screen-actions' }, limitsStatus, lossHaltClear, limitsSave));

  // ---- Order log ---------------------------------------------------------------------------
  const recentBody = el('tbody', { id: 'recent-rows' });
  const recentRefresh = el('button', { id: 'recent-refresh', type: 'button', textContent: 'Refresh' });
  async function refreshRecent() {
    try {
      const rows = await corvane.invoke('recent_commands', { limit: 20 });
      recentBody.replaceChildren(...rows.map((r) => el('tr', { dataset: { id: r.id, state: r.state } },
        el('td', { textContent: new Date(r.created_at).toLocaleString() }), el('td', { textContent: r.source }),
        el('td', { textContent: r.wire }), el('td', { textContent: r.state }),
        el('td', { textContent: r.ticket ?? '' }), el('td', { textContent: r.ack ?? '' }))));
    } catch (e) {
      recentBody.replaceChildren(el('tr', {}, el('td', { textContent: e.message })));
    }
  }
  recentRefresh.addEventListener('click', refreshRecent);
  const recentBox = el('fieldset', { id: 'recent', className: 'settings-section' },
    el('legend', { textContent: 'Order log' }),
    el('table', {}, el('thead', {}, el('tr', {}, ...['Time', 'Source', 'Command', 'State', 'Ticket', 'Answer'].map(
      (h) => el('th', { textContent: h })))), recentBody),
    el('div', { className: 'screen-actions' }, recentRefresh));

  // ---- Orders with an unknown outcome ------------------------------------------------------
  const unknownList = el('ul', { id: 'unknown-orders' });
  const unknownStatus = el('p', { id: 'unknown-status', className: 'save-status' });
  async function resolveUnknown(intentId, ticket) {
    try {
      await corvane.invoke('strategy_unknown_resolve', ticket == null ? { intentId } : { intentId, ticket });
      showResult(unknownStatus, 'ok', ticket == null ? 'Marked as not filled' : `Linked to #${ticket}`);
    } catch (e) {
      showResult(unknownStatus, 'error', e.message);
    }
    loadUnknown();
  }
  async function loadUnknown() {
    try {
      const orders = await corvane.invoke('strategy_unknown_orders');
      unknownList.dataset.count = String(orders.length);
      if (!orders.length) {
        unknownList.replaceChildren(el('li', { textContent: 'No order has an unknown outcome.' }));
        return;
      }
      unknownList.replaceChildren(...orders.map(({ intent, approach: label }) => {
        const pick = el('select', {}, el('option', { value: '', textContent: 'Which position is it?' }));
        const item = el('li', { dataset: { intent: intent.id } },
          `${intent.side} ${intent.symbol} (${new Date(intent.created_ms).toLocaleString()})${label ? `, ${label}` : ''}: ${intent.detail} `,
          pick,
          button(null, 'It filled as this one', () => pick.value && resolveUnknown(intent.id, Number(pick.value))),
          button(null, "It didn't fill", () => resolveUnknown(intent.id, null)));
        corvane.invoke('strategy_unknown_candidates', { intentId: intent.id }).then((list) => {
          for (const c of list) {
            pick.append(el('option', { value: String(c.ticket),
              textContent: `#${c.ticket} ${c.side} ${c.symbol} (${c.source === 'position' ? 'open' : 'closed'}${c.comment_matches ? ', its comment' : ''})` }));
          }
        }, () => {});
        return item;
      }));
    } catch (e) {
      showResult(unknownStatus, 'error', e.message);
    }
  }
  function button(id, text, onClick) {
    const b = el('button', { type: 'button', textContent: text });
    if (id) b.id = id;
    b.addEventListener('click', onClick);
    return b;
  }
  const unknownBox = el('fieldset', { id: 'unknown', className: 'settings-section' },
    el('legend', { textContent: 'Orders with an unknown outcome' }), unknownList, unknownStatus);

  const screen = el('section', { id: 'trade-screen' },
    el('h2', { textContent: 'Trade' }),
    banner,
    el('div', { className: 'trade-row' }, haltButton, haltStatus),
    el('fieldset', { id: 'ticket', className: 'settings-section' },
      el('legend', { textContent: 'Order ticket' }),
      field('Side', side), field('Symbol', symbol), field('Lots', lots),
      field('Stop (points)', sl), field('Target (points)', tp), field('Approach', approach),
      el('div', { className: 'screen-actions' }, result, previewButton, placeButton),
      previewOut),
    el('fieldset', { id: 'positions', className: 'settings-section' },
      el('legend', { textContent: 'Positions' }),
      el('table', {}, el('thead', {}, el('tr', {}, ...['Ticket', 'Symbol', 'Type', 'Lots', 'Price', 'Stop', ''].map(
        (h) => el('th', { textContent: h })))), positionsBody),
      el('div', { className: 'screen-actions' }, positionsStatus, refreshButton, closeAllButton)),
    el('h3', { textContent: 'Orders sent' }),
    commandEvents,
    limitsBox,
    recentBox,
    unknownBox);

  const anchor = document.getElementById('status-panel');
  if (anchor) anchor.before(screen); else document.getElementById('app').append(screen);

  refreshStatus();
  loadApproaches();
  loadLimits();
  refreshRecent();
  loadUnknown();
  setInterval(refreshStatus, 2000);
})();

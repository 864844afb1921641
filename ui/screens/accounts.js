// Settings → Trading accounts: every account with its counts, aliases and the three edits; the
// terminals waiting for a decision; earlier history; and which accounts the history screens cover.
import { html, usePoll, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { DataTable } from '../lib/table.js';
import { ActionButton, StatusText, runAction } from '../lib/action.js';
import { EmptyState } from '../lib/empty.js';
import { localTime } from '../lib/format.js';

const kinds = [['', 'Not said'], ['demo', 'Demo'], ['live', 'Live'], ['prop', 'Prop']];

function RenameCell({ account, after }) {
  const [name, setName] = useState(account.name);
  return html`<span class="inline-edit">
    <input class="account-name" aria-label=${`Name of ${account.label}`} value=${name} maxlength="60"
      onInput=${(e) => setName(e.target.value)} />
    <${ActionButton} className="account-rename" label="Rename"
      run=${() => invoke('trading_account_rename', { id: account.id, name })} done=${(a) => `Renamed to ${a.name || 'its identity'}`} after=${after} />
  </span>`;
}

function EarlierHistoryPlan({ accounts, after }) {
  const [target, setTarget] = useState('');
  const [mode, setMode] = useState('confirmed');
  const [plan, setPlan] = useState(null);
  const [status, setStatus] = useState(null);
  const chosen = target || (accounts[0] ? String(accounts[0].id) : '');
  const show = () => runAction({ run: () => invoke('legacy_mapping_plan', { accountId: Number(chosen), mode }),
    done: (p) => { setPlan(p); return `${p.trades} ${p.trades === 1 ? 'trade' : 'trades'} would move`; }, status: setStatus, notice: false });
  const skippedColumns = [
    { key: 'ticket', label: 'Ticket' },
    { key: 'symbol', label: 'Symbol' },
    { key: 'close_ms', label: 'Closed', render: (t) => localTime(t.close_ms) },
    { key: 'reason', label: 'Stays because' },
  ];
  return html`<div class="legacy-plan">
    <label>Account <select id="legacy-target" value=${chosen} onChange=${(e) => { setTarget(e.target.value); setPlan(null); }}>
      ${accounts.map((a) => html`<option value=${String(a.id)}>${a.label}</option>`)}</select></label>
    <label>Which trades <select id="legacy-mode" value=${mode} onChange=${(e) => { setMode(e.target.value); setPlan(null); }}>
      <option value="confirmed">Only those its MetaTrader confirmed</option>
      <option value="remaining">All that remain</option></select></label>
    <button type="button" id="legacy-plan" disabled=${!chosen} onClick=${show}>Show what would move</button>
    <${StatusText} id="legacy-status" value=${status} />
    ${plan ? html`<div id="legacy-plan-result">
      <p>${plan.trades} ${plan.trades === 1 ? 'trade' : 'trades'} (net ${plan.net}), ${plan.days_move.length} ${plan.days_move.length === 1 ? 'day' : 'days'} and ${plan.live_rows} live ${plan.live_rows === 1 ? 'record' : 'records'} would move to ${plan.label}.</p>
      ${plan.days_stay.length ? html`<ul class="legacy-days-stay">${plan.days_stay.map((d) => html`<li>${d.day}: ${d.reason}</li>`)}</ul>` : ''}
      <${DataTable} id="legacy-skipped" columns=${skippedColumns} rows=${plan.skipped} rowKey=${(t) => t.trade_id}
        noun=${['trade that stays', 'trades that stay']} empty=${html`<${EmptyState} title="No trade stays behind." next="" />`} />
      <${ActionButton} id="legacy-apply" label="Assign" status=${setStatus}
        confirm=${{ title: `Assign earlier history to ${plan.label}?`, body: `${plan.trades} trades and ${plan.days_move.length} days move; you can move them back later.`, confirmLabel: 'Assign' }}
        run=${() => invoke('legacy_mapping_apply', { accountId: plan.account_id, mode: plan.mode })}
        done=${(m) => { setPlan(null); return `${m.trades} trades and ${m.days} days assigned to ${m.label}`; }} after=${after} />
    </div>` : ''}
  </div>`;
}

export default function Accounts() {
  const [overview, setOverview] = useState(null);
  const [view, setView] = useState(null);
  const [scopeStatus, setScopeStatus] = useState(null);
  const load = async () => {
    const [o, v] = await Promise.all([invoke('trading_accounts'), invoke('reporting_account')]);
    setOverview(o);
    setView(v);
  };
  usePoll(load, 15000);
  if (!overview || !view) return html`<section class="screen"><h2>Trading accounts</h2></section>`;

  const real = overview.accounts.filter((a) => a.id !== 1);
  const accountColumns = [
    { key: 'label', label: 'Account', render: (a) => html`<span class="account-label">${a.label}</span>${a.active ? html` <em>(active)</em>` : ''}` },
    { key: 'identity', label: 'MetaTrader', value: (a) => `${a.platform} ${a.login} · ${a.server}` },
    { key: 'currency', label: 'Currency' },
    { key: 'trades', label: 'Trades' },
    { key: 'days', label: 'Days' },
    { key: 'aliases', label: 'Also seen as', value: (a) => a.aliases.map((x) => `${x.platform} ${x.login} · ${x.server}`).join(', ') },
    { key: 'name', label: 'Name', sortable: false, render: (a) => html`<${RenameCell} key=${`${a.id}:${a.name}`} account=${a} after=${load} />` },
    { key: 'kind', label: 'Kind', sortable: false, render: (a) => html`<select class="account-kind" aria-label=${`Kind of ${a.label}`} value=${a.kind}
        onChange=${(e) => runAction({ run: () => invoke('trading_account_kind', { id: a.id, kind: e.target.value }), done: () => 'Kind saved' }).then(load)}>
        ${kinds.map(([v, l]) => html`<option value=${v}>${l}</option>`)}</select>` },
    { key: 'archived_ms', label: '', sortable: false, render: (a) => html`<${ActionButton} className="account-archive"
        label=${a.archived_ms == null ? 'Archive' : 'Restore'}
        run=${() => invoke('trading_account_archive', { id: a.id, archived: a.archived_ms == null })}
        done=${(x) => (x.archived_ms == null ? 'Account restored' : 'Account archived')} after=${load} />` },
  ];
  const pendingColumns = [
    { key: 'identity', label: 'Terminal', value: (p) => `${p.platform} ${p.login} · ${p.server}` },
    { key: 'broker', label: 'Broker' },
    { key: 'last_seen_ms', label: 'Last seen', render: (p) => localTime(p.last_seen_ms) },
    { key: 'decide', label: 'Decide', sortable: false, render: (p) => html`<span class="pending-choices">
        ${p.candidates.map((c) => html`<${ActionButton} className="pending-same" label=${`Same account as ${c.name || `${c.platform} ${c.login} · ${c.server}`}`}
          run=${() => invoke('trading_account_resolve', { pendingId: p.id, sameAs: c.id })} done=${() => 'Recorded as the same account'} after=${load} />`)}
        <${ActionButton} className="pending-own" label="Its own account"
          run=${() => invoke('trading_account_resolve', { pendingId: p.id })} done=${() => 'Added as its own account'} after=${load} />
      </span>` },
  ];
  const legacy = overview.legacy;
  const evidenceColumns = [
    { key: 'label', label: 'Account', value: (e) => e.label ?? `account ${e.account_id}` },
    { key: 'matched', label: 'Same details' },
    { key: 'mismatched', label: 'Different details' },
  ];
  const mappingColumns = [
    { key: 'created_ms', label: 'When', render: (m) => localTime(m.created_ms) },
    { key: 'label', label: 'Account' },
    { key: 'mode', label: 'Mode' },
    { key: 'trades', label: 'Trades' },
    { key: 'days', label: 'Days' },
    { key: 'reverted_ms', label: 'Moved back', render: (m) => (m.reverted_ms == null ? '' : localTime(m.reverted_ms)) },
    { key: 'note', label: 'Note' },
    { key: 'revert', label: '', sortable: false, render: (m) => (m.reverted_ms == null ? html`<${ActionButton} className="mapping-revert" label="Move back"
        confirm=${{ title: 'Move this assignment back?', body: `${m.trades} trades and ${m.days} days go back to earlier history where nothing changed since.`, confirmLabel: 'Move back' }}
        run=${() => invoke('legacy_mapping_revert', { id: m.id })}
        done=${(r) => `${r.trades} trades and ${r.days} days moved back${r.kept.length ? `; ${r.kept.join('; ')}` : ''}`} after=${load} />` : '') },
  ];

  const selected = view.scope.kind === 'all' ? 'all' : String(view.selected ?? '');
  const choose = (value) => runAction({
    run: () => invoke('reporting_account_set', { scope: value === 'all' ? { kind: 'all' } : { kind: 'only', ids: [Number(value)] } }),
    done: (v) => `Viewing ${v.label}`, status: setScopeStatus,
  }).then(load);

  return html`<section class="screen">
    <h2>Trading accounts</h2>
    <h3>Viewing in History and My Trading Day</h3>
    <label>Accounts <select id="reporting-scope" value=${selected} onChange=${(e) => choose(e.target.value)}>
      <option value="all">All accounts</option>
      ${view.scope.kind === 'only' && view.selected == null ? html`<option value="">${view.label}</option>` : ''}
      ${view.options.map((o) => html`<option value=${String(o.id)}>${o.label}${o.archived ? ' (archived)' : ''}</option>`)}
    </select></label>
    <p id="reporting-label">${view.label}</p>
    ${view.legacy_note ? html`<p id="reporting-legacy-note">${view.legacy_note}</p>` : ''}
    ${view.mixed_currency ? html`<p id="reporting-mixed">These accounts are in more than one currency: money figures aren't added up.</p>` : ''}
    <${StatusText} id="reporting-status" value=${scopeStatus} />

    <h3>Accounts</h3>
    <${DataTable} id="accounts" columns=${accountColumns} rows=${real} rowKey=${(a) => a.id} rowData=${(a) => ({ 'data-id': String(a.id) })}
      noun=${['account', 'accounts']} empty=${html`<${EmptyState} id="accounts-empty" title="No trading account yet." next="Connect MetaTrader: its account appears here after the first sync." />`} />

    <h3>Waiting for a decision</h3>
    <${DataTable} id="pending" columns=${pendingColumns} rows=${overview.pending} rowKey=${(p) => p.id} rowData=${(p) => ({ 'data-id': String(p.id) })}
      noun=${['terminal', 'terminals']} empty=${html`<${EmptyState} id="pending-empty" title="No terminal waits." next="A login you already have on another server name shows up here for you to decide." />`} />

    <h3>Earlier history (no account)</h3>
    <p id="legacy-summary">${legacy.trades} ${legacy.trades === 1 ? 'trade' : 'trades'} and ${legacy.days} ${legacy.days === 1 ? 'day' : 'days'} recorded before the app told accounts apart${legacy.first_close_ms == null ? '' : `, closed ${localTime(legacy.first_close_ms)} to ${localTime(legacy.last_close_ms)}`}.</p>
    ${legacy.trades > 0 && !legacy.dismissed ? html`<${EarlierHistoryPlan} accounts=${real.filter((a) => a.archived_ms == null)} after=${load} />` : ''}
    <${ActionButton} id="legacy-dismiss" label=${legacy.dismissed ? 'Show the earlier-history prompt again' : 'Dismiss the earlier-history prompt'}
      run=${() => invoke('legacy_mapping_dismiss', { dismissed: !legacy.dismissed })} done=${() => 'Saved'} after=${load} />
    <${DataTable} id="legacy-evidence" columns=${evidenceColumns} rows=${legacy.evidence} rowKey=${(e) => e.account_id}
      noun=${['account', 'accounts']} empty=${html`<${EmptyState} title="No account has reported these tickets." next="The history sync and statement imports add evidence here." />`} />
    <${DataTable} id="mappings" columns=${mappingColumns} rows=${overview.mappings} rowKey=${(m) => m.id}
      noun=${['assignment', 'assignments']} empty=${html`<${EmptyState} title="No assignment yet." next="Earlier trades stay under earlier history until they are assigned." />`} />
  </section>`;
}

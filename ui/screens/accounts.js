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
    <${DataTable} id="legacy-evidence" columns=${evidenceColumns} rows=${legacy.evidence} rowKey=${(e) => e.account_id}
      noun=${['account', 'accounts']} empty=${html`<${EmptyState} title="No account has reported these tickets." next="The history sync and statement imports add evidence here." />`} />
    <${DataTable} id="mappings" columns=${mappingColumns} rows=${overview.mappings} rowKey=${(m) => m.id}
      noun=${['assignment', 'assignments']} empty=${html`<${EmptyState} title="No assignment yet." next="Earlier trades stay under earlier history until they are assigned." />`} />
  </section>`;
}

// Statement import: a MetaTrader statement file read in the page and sent as data, the reading
// choices and the account it belongs to, progress with Cancel, the preview (header, proposal,
// counts, blockers) with its rows paged by status, then Import and the outcome.
// Everything the file says (names, servers, row texts) is shown as text.
import { html, useEffect, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { ProgressBar } from '../lib/progress.js';
import { notify } from '../lib/notices.js';
import { EmptyState } from '../lib/empty.js';

const statuses = ['', 'new', 'duplicate', 'enrich', 'conflict', 'legacy_match', 'legacy_conflict', 'reactivate',
  'cash_new', 'cash_duplicate', 'cash_conflict', 'skipped', 'rejected'];
const pageSize = 50;

function toBase64(buffer) {
  const bytes = new Uint8Array(buffer);
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

function Rows({ token, total }) {
  const [status, setStatus] = useState('');
  const [offset, setOffset] = useState(0);
  const [page, setPage] = useState(null);
  const load = async (s, o) => {
    try {
      setPage(await invoke('import_preview_rows', { token, status: s ? [s] : [], offset: o, limit: pageSize }));
      setStatus(s);
      setOffset(o);
    } catch (e) { notify('error', e.message); }
  };
  useEffect(() => { load('', 0); }, [token]);
  if (page === null) return null;
  return html`<div id="import-rows" data-total=${page.total}>
    <label for="import-status">Rows</label>
    <select id="import-status" value=${status} onChange=${(e) => load(e.currentTarget.value, 0)}>
      ${statuses.map((s) => html`<option value=${s}>${s || `all (${total})`}</option>`)}
    </select>
    <table class="import-rows"><thead><tr><th>#</th><th>Where</th><th>Status</th><th>Symbol</th><th>Side</th>
      <th>Net</th><th>What happens</th></tr></thead>
      <tbody>${page.rows.map((r) => html`<tr data-n=${r.n} data-status=${r.status}><td>${r.n}</td><td>${r.row}</td>
        <td>${r.status}</td><td>${r.symbol}</td><td>${r.side}</td><td>${r.net ?? r.amount ?? ''}</td><td>${r.text}</td></tr>`)}</tbody>
    </table>
    <span id="import-page">${page.total === 0 ? 'No rows' : `${offset + 1}-${Math.min(offset + pageSize, page.total)} of ${page.total}`}</span>
    <button type="button" id="import-prev" disabled=${offset === 0} onClick=${() => load(status, Math.max(0, offset - pageSize))}>Previous</button>
    <button type="button" id="import-next" disabled=${offset + pageSize >= page.total} onClick=${() => load(status, offset + pageSize)}>Next</button>
  </div>`;
}

function Preview({ preview, onImported }) {
  const [busy, setBusy] = useState(false);
  const h = preview.header;
  const commit = async () => {
    setBusy(true);
    try { onImported(await invoke('import_commit', { token: preview.token })); } catch (e) { notify('error', e.message); }
    setBusy(false);
  };
  const c = preview.counts;
  return html`<div id="import-preview" data-token=${preview.token}>
    <h3>${preview.file_name}</h3>
    <p id="import-format">${preview.format_label}</p>
    <dl class="import-header">
      <dt>Account holder</dt><dd id="import-name">${h.name}</dd>
      <dt>Login</dt><dd>${h.login}</dd><dt>Server</dt><dd>${h.server}</dd><dt>Broker</dt><dd>${h.company}</dd>
      <dt>Currency</dt><dd>${preview.currency}</dd>
    </dl>
    <p id="import-proposal">${preview.proposal.text}</p>
    <p>${preview.currency_note}</p>
    <p id="import-counts">${c.trades} trades (${c.new} new, ${c.duplicates} already there, ${c.enrich} to complete,
      ${c.conflicts} differing), ${c.cash_flows} cash flows (${c.cash_new} new)</p>
    ${preview.blockers.length > 0 && html`<ul id="import-blockers">${preview.blockers.map((b) => html`<li>${b}</li>`)}</ul>`}
    <${Rows} key=${preview.token} token=${preview.token} total=${preview.rows_total} />
    <button type="button" id="import-commit" class="primary" disabled=${busy || preview.blockers.length > 0}
      onClick=${commit}>Import</button>
    <${ProgressBar} id="import-commit-progress" event="import-progress" match=${(p) => p.request_id === preview.token}
      label=${(p) => p.stage} />
  </div>`;
}

export default function Import() {
  const [file, setFile] = useState(null);
  const [settings, setSettings] = useState({ decimal: '', separator: '', margin_mode: '' });
  const [accountId, setAccountId] = useState('');
  const [preview, setPreview] = useState(null);
  const [outcome, setOutcome] = useState(null);
  const [requestId, setRequestId] = useState('');
  const [busy, setBusy] = useState(false);

  const pick = async (e) => {
    const f = e.currentTarget.files[0];
    if (!f) return;
    setFile({ name: f.name, data_b64: toBase64(await f.arrayBuffer()) });
    setPreview(null);
    setOutcome(null);
  };
  const run = async () => {
    if (!file) { notify('error', 'Choose the statement file first.'); return; }
    const id = `import-${Date.now()}`;
    setRequestId(id);
    setBusy(true);
    setOutcome(null);
    const mapping = accountId ? { kind: 'existing', account_id: Number(accountId) } : { kind: 'auto' };
    try {
      setPreview(await invoke('import_preview', { source: { kind: 'data', ...file }, settings, mapping, requestId: id }));
    } catch (e) { notify('error', e.message); }
    setBusy(false);
  };
  const set = (key) => (e) => setSettings({ ...settings, [key]: e.currentTarget.value });
  return html`<section class="screen" id="import-screen">
    <h2>Import a statement</h2>
    <label for="import-file">Statement file (HTML or CSV)</label>
    <input type="file" id="import-file" accept=".htm,.html,.csv" onChange=${pick} />
    <label for="import-decimal">Decimal mark</label>
    <select id="import-decimal" value=${settings.decimal} onChange=${set('decimal')}>
      <option value="">Detect</option><option value="point">Point</option><option value="comma">Comma</option></select>
    <label for="import-separator">CSV separator</label>
    <select id="import-separator" value=${settings.separator} onChange=${set('separator')}>
      <option value="">Detect</option><option value="comma">Comma</option><option value="semicolon">Semicolon</option>
      <option value="tab">Tab</option></select>
    <label for="import-margin">Positions (MT5)</label>
    <select id="import-margin" value=${settings.margin_mode} onChange=${set('margin_mode')}>
      <option value="">As the file says</option><option value="hedging">Hedging</option><option value="netting">Netting</option></select>
    <label for="import-account">Account id (empty: as proposed)</label>
    <input id="import-account" value=${accountId} onInput=${(e) => setAccountId(e.currentTarget.value.trim())} />
    <button type="button" id="import-run" class="primary" disabled=${busy} onClick=${run}>Preview</button>
    ${busy && html`<${ProgressBar} id="import-progress" event="import-progress" match=${(p) => p.request_id === requestId}
      label=${(p) => p.stage} cancel=${{ command: 'import_cancel', args: () => ({ requestId }) }} />`}
    ${outcome && html`<p id="import-outcome" data-batch=${outcome.batch_id}>${outcome.summary}</p>`}
    ${preview && !outcome && html`<${Preview} preview=${preview} onImported=${(o) => { setOutcome(o); setPreview(null); }} />`}
    ${!preview && !outcome && html`<${EmptyState} title="No statement previewed yet." next="Choose a file, then Preview." />`}
  </section>`;
}

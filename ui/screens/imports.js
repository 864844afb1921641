// Import history and trade record checks: every statement import with its conflicts, the undo
// (a preview first, then the undo itself), and the checks the history sync or an import raised
// about trades whose records disagree, with their decisions and undo.
import { html, useEffect, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { EmptyState } from '../lib/empty.js';
import { confirmAction } from '../lib/confirm.js';
import { notify } from '../lib/notices.js';
import { localTime } from '../lib/format.js';

const show = (v) => (typeof v === 'string' ? v : JSON.stringify(v));

export default function Imports() {
  const [batches, setBatches] = useState(null);
  const [conflicts, setConflicts] = useState([]);
  const [checks, setChecks] = useState([]);
  const [preview, setPreview] = useState(null);
  const refresh = () => {
    invoke('import_batches').then(setBatches, (e) => { notify('error', e.message); setBatches([]); });
    invoke('import_conflicts').then(setConflicts, (e) => notify('error', e.message));
    invoke('identity_conflicts').then(setChecks, (e) => notify('error', e.message));
  };
  useEffect(() => { refresh(); }, []);
  const act = async (fn, text) => { try { await fn(); notify('ok', text); } catch (e) { notify('error', e.message); } refresh(); };
  const showPreview = async (id) => { try { setPreview(await invoke('import_undo_preview', { id })); } catch (e) { notify('error', e.message); } };
  const undo = async () => {
    if (!(await confirmAction({ title: `Undo the import of ${preview.file_name}?`, body: preview.summary, confirmLabel: 'Undo import' }))) return;
    await act(async () => setPreview(await invoke('import_undo', { id: preview.batch_id })), 'Import undone');
  };
  return html`<section class="screen" id="imports" data-loaded=${String(batches !== null)}>
    <h2>Import history</h2>
    <ul id="import-batches">${(batches || []).map((b) => html`<li key=${b.id} data-id=${b.id}>
      <strong>${b.file_name}</strong> <span>${b.format_label} · ${b.account_label} · ${localTime(b.created_ms)}</span>
      <span>${b.added} added, ${b.matched} matched, ${b.conflicts_open} open conflicts${b.undone_ms ? ' · undone' : ''}</span>
      ${!b.undone_ms && html`<button type="button" id=${`undo-preview-${b.id}`} onClick=${() => showPreview(b.id)}>Undo…</button>`}
    </li>`)}</ul>
    ${batches && batches.length === 0 && html`<${EmptyState} title="No statements imported yet." />`}
    ${preview && html`<section id="undo-preview" data-undone=${String(!!preview.undone_ms)}>
      <h3>Undoing ${preview.file_name}</h3>
      <ul>${preview.effects.map((e) => html`<li>${e}</li>`)}</ul>
      <p id="undo-summary">${preview.summary}</p>
      ${!preview.undone_ms && html`<button type="button" id="undo-apply" class="primary" onClick=${undo}>Undo this import</button>`}
    </section>`}
    <h3>Conflicts to decide</h3>
    <ul id="import-conflicts">${conflicts.map((c) => html`<li key=${c.id} data-id=${c.id}>
      <span>${c.file_name}: ${c.label} of #${c.ext_id ?? ''} ${c.symbol}: journal ${show(c.existing)}, statement ${show(c.incoming)}</span>
      <button type="button" onClick=${() => act(() => invoke('import_conflict_resolve', { id: c.id, useStatement: true }), 'Statement value used')}>Use the statement's</button>
      <button type="button" onClick=${() => act(() => invoke('import_conflict_resolve', { id: c.id, useStatement: false }), 'Journal value kept')}>Keep the journal's</button>
    </li>`)}</ul>
    <h3>Trade record checks</h3>
    <ul id="identity-checks">${checks.map((c) => html`<li key=${c.id} data-id=${c.id}>
      <strong>${c.title}</strong> <span>${c.account_label}</span><p>${c.explanation}</p>
      ${c.actions.map((a) => html`<button type="button" key=${`${a.key}-${a.keep}`}
        onClick=${() => act(() => invoke('identity_conflict_resolve', { id: c.id, action: a.key, keep: a.keep }), 'Decided')}>${a.label}</button>`)}
      ${c.undo && html`<button type="button" onClick=${() => act(() => invoke('identity_conflict_undo', { id: c.id }), 'Decision undone')}>Undo</button>`}
    </li>`)}</ul>
    ${checks.length === 0 && html`<p class="muted">No open checks.</p>`}
  </section>`;
}

// The journal's review part: the header (trades to journal, approaches missing, the last sync or its
// error), the queue and the trade list with its word filter, the entry editor of one trade (reason,
// notes, plan score, mood, setup and mistakes, suggestions to confirm or dismiss, the opening
// proposal), its pictures, the tag manager and the CSV export. Every text from the records goes in
// as text (`${value}` in a template), never as markup.
import { html, useEffect, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { EmptyState } from '../lib/empty.js';
import { confirmAction } from '../lib/confirm.js';
import { notify } from '../lib/notices.js';
import { localTime, number } from '../lib/format.js';

const moods = ['calm', 'bored', 'anxious', 'euphoric', 'confident', 'frustrated'];
const words = [['all', 'All'], ['open', 'Not journaled'], ['done', 'Journaled'], ['approach', 'Approach missing']];

const attempt = async (run, ok) => {
  try { const r = await run(); if (ok) notify('ok', ok); return r; } catch (e) { notify('error', e.message); return undefined; }
};

function Header({ stats }) {
  if (!stats) return html`<p id="journal-header" data-loaded="false">Loading…</p>`;
  const s = stats.stats;
  return html`<div id="journal-header" data-loaded="true" class="journal-header">
    <span id="journal-to-journal">To journal: ${stats.to_journal}</span>
    <span id="journal-approach-missing">Approach missing: ${stats.approach_missing}</span>
    <span id="journal-period">Last 30 days: ${s.trades} trades, ${s.wins} won, net ${number(s.net)}</span>
    ${stats.error ? html`<span id="journal-sync-error" class="error">${stats.error}</span>`
      : html`<span id="journal-synced">${stats.synced_ms ? `Synced ${localTime(stats.synced_ms)}` : 'Not synced since launch'}</span>`}
  </div>`;
}

function TradeList({ id, trades, pick, selected }) {
  if (trades === null) return html`<p id=${id} data-loaded="false">Loading…</p>`;
  if (trades.length === 0) return html`<div id=${id} data-loaded="true"><${EmptyState} title="No trades here." /></div>`;
  return html`<table id=${id} data-loaded="true" class="journal-trades"><thead><tr>
      <th>Closed</th><th>Symbol</th><th>Side</th><th>Net</th><th>R</th><th>Journal</th><th>Approach</th></tr></thead>
    <tbody>${trades.map((t) => html`<tr key=${t.id} data-id=${t.id} class=${t.id === selected ? 'selected' : ''}
        onClick=${() => pick(t.id)}>
      <td>${localTime(t.close_ms)}</td><td>${t.symbol}</td><td>${t.side}</td>
      <td>${number(t.profit + t.swap + t.commission)}</td><td>${t.r === null ? '—' : number(t.r)}</td>
      <td>${t.journal.journaled ? 'Journaled' : t.journal.suggested ? `${t.journal.suggested} suggested` : 'Open'}</td>
      <td>${t.approach.text}</td></tr>`)}</tbody></table>`;
}

function Pictures({ ticket }) {
  const [images, setImages] = useState(null);
  const [urls, setUrls] = useState({});
  const load = async () => {
    const list = (await attempt(() => invoke('journal_images', { ticket }))) || [];
    setImages(list);
    const next = {};
    for (const image of list) {
      try { next[image.id] = await invoke('journal_image_data', { id: image.id }); } catch (e) { next[image.id] = null; }
    }
    setUrls(next);
  };
  useEffect(() => { load(); }, [ticket]);
  const addData = async (data) => { if (await attempt(() => invoke('journal_image_add', { ticket, data }), 'Picture added')) load(); };
  const addFile = (file) => {
    if (!file) return;
    const reader = new FileReader();
    reader.onload = () => addData(String(reader.result));
    reader.readAsDataURL(file);
  };
  const onPaste = (e) => {
    const item = [...(e.clipboardData?.items || [])].find((i) => i.kind === 'file');
    if (item) { e.preventDefault(); addFile(item.getAsFile()); }
  };
  const onDrop = (e) => { e.preventDefault(); addFile(e.dataTransfer?.files?.[0]); };
  const caption = (image, text) => attempt(() => invoke('journal_image_caption', { id: image.id, caption: text }), 'Caption saved');
  const remove = async (image) => {
    if (!(await confirmAction({ title: 'Remove this picture?', body: 'Its file is deleted.', confirmLabel: 'Remove' }))) return;
    if (await attempt(() => invoke('journal_image_remove', { id: image.id }), 'Picture removed') !== undefined) load();
  };
  return html`<fieldset id="journal-pictures" data-loaded=${String(images !== null)}>
    <legend>Pictures</legend>
    <div id="journal-picture-drop" class="drop" tabindex="0" onPaste=${onPaste} onDrop=${onDrop}
      onDragOver=${(e) => e.preventDefault()}>Paste or drop a chart picture here, or
      <label>choose a file <input id="journal-picture-file" type="file" accept="image/png,image/jpeg,image/webp"
        onChange=${(e) => addFile(e.currentTarget.files[0])} /></label></div>
    <ul>${(images || []).map((image) => html`<li key=${image.id} class="journal-picture" data-id=${image.id}>
      ${urls[image.id] ? html`<img src=${urls[image.id]} alt=${image.caption} />` : html`<span>Picture file missing</span>`}
      <input aria-label="Caption" value=${image.caption} onChange=${(e) => caption(image, e.currentTarget.value)} />
      <button type="button" onClick=${() => remove(image)}>Remove</button></li>`)}</ul>
  </fieldset>`;
}

function Entry({ ticket, tags, saved }) {
  const [entry, setEntry] = useState(null);
  const [form, setForm] = useState(null);
  useEffect(() => {
    setEntry(null);
    invoke('journal_entry_get', { ticket }).then((e) => {
      setEntry(e);
      const confirmed = (kind) => e.tags.filter((t) => t.kind === kind && t.state === 'confirmed').map((t) => t.tag_id);
      setForm({ reason: e.reason, notes: e.notes, plan_score: e.plan_score, mood: e.mood,
        setup_id: confirmed('setup')[0] ?? null, mistake_ids: confirmed('mistake'), dismissed_ids: [] });
    }, (err) => notify('error', err.message));
  }, [ticket]);
  if (!entry || !form) return html`<p id="journal-entry" data-loaded="false">Loading…</p>`;
  const set = (k, v) => setForm({ ...form, [k]: v });
  const setups = tags.filter((t) => t.kind === 'setup');
  const mistakes = tags.filter((t) => t.kind === 'mistake');
  const suggested = entry.tags.filter((t) => t.state === 'suggested');
  const confirmTag = (t) => {
    if (t.kind === 'setup') setForm({ ...form, setup_id: t.tag_id, dismissed_ids: form.dismissed_ids.filter((x) => x !== t.tag_id) });
    else setForm({ ...form, mistake_ids: [...new Set([...form.mistake_ids, t.tag_id])], dismissed_ids: form.dismissed_ids.filter((x) => x !== t.tag_id) });
  };
  const dismissTag = (t) => setForm({ ...form, dismissed_ids: [...new Set([...form.dismissed_ids, t.tag_id])],
    mistake_ids: form.mistake_ids.filter((x) => x !== t.tag_id), setup_id: form.setup_id === t.tag_id ? null : form.setup_id });
  const state = (t) => (form.dismissed_ids.includes(t.tag_id) ? 'dismissed'
    : (form.mistake_ids.includes(t.tag_id) || form.setup_id === t.tag_id) ? 'confirmed' : 'suggested');
  const save = async () => {
    const e = await attempt(() => invoke('journal_entry_save', { entry: { ticket, ...form } }), 'Entry saved');
    if (e) { setEntry(e); saved(); }
  };
  const p = entry.proposal;
  return html`<form id="journal-entry" data-loaded="true" data-ticket=${ticket} onSubmit=${(e) => { e.preventDefault(); save(); }}>
    <h3>Trade #${ticket}</h3>
    ${p && html`<div id="journal-proposal"><strong>Desk proposal</strong> (${p.decided_by})
      <p id="journal-rationale">${p.rationale}</p>${p.invalidation && html`<p>Wrong if: ${p.invalidation}</p>`}</div>`}
    <label for="journal-reason">Reason</label>
    <textarea id="journal-reason" value=${form.reason} onInput=${(e) => set('reason', e.currentTarget.value)} />
    <label for="journal-notes">Notes</label>
    <textarea id="journal-notes" value=${form.notes} onInput=${(e) => set('notes', e.currentTarget.value)} />
    <label for="journal-plan">Plan followed</label>
    <select id="journal-plan" value=${form.plan_score ?? ''} onChange=${(e) => set('plan_score', e.currentTarget.value === '' ? null : Number(e.currentTarget.value))}>
      <option value="">Not scored</option>${[1, 2, 3, 4, 5].map((n) => html`<option value=${n}>${n}</option>`)}</select>
    <label for="journal-mood">Mood</label>
    <select id="journal-mood" value=${form.mood ?? ''} onChange=${(e) => set('mood', e.currentTarget.value || null)}>
      <option value="">None</option>${moods.map((m) => html`<option value=${m}>${m}</option>`)}</select>
    <label for="journal-setup">Setup</label>
    <select id="journal-setup" value=${form.setup_id ?? ''} onChange=${(e) => set('setup_id', e.currentTarget.value === '' ? null : Number(e.currentTarget.value))}>
      <option value="">None</option>${setups.map((t) => html`<option value=${t.id}>${t.name}</option>`)}</select>
    <fieldset id="journal-mistakes"><legend>Mistakes</legend>${mistakes.map((t) => html`<label key=${t.id}>
      <input type="checkbox" data-tag=${t.id} checked=${form.mistake_ids.includes(t.id)}
        onChange=${(e) => set('mistake_ids', e.currentTarget.checked ? [...form.mistake_ids, t.id] : form.mistake_ids.filter((x) => x !== t.id))} />
      ${t.name}</label>`)}</fieldset>
    ${suggested.length > 0 && html`<ul id="journal-suggestions">${suggested.map((t) => html`<li key=${t.tag_id} data-tag=${t.tag_id} data-state=${state(t)}>
      <strong>${t.name}</strong> <span class="tag-note">${t.note}</span> <em>${state(t)}</em>
      <button type="button" class="tag-confirm" onClick=${() => confirmTag(t)}>Confirm</button>
      <button type="button" class="tag-dismiss" onClick=${() => dismissTag(t)}>Dismiss</button></li>`)}</ul>`}
    ${entry.categories.length > 0 && html`<p id="journal-categories">${entry.categories.map((c) => `${c.name}: ${c.values.map((v) => v.name).join(', ')}`).join('; ')}</p>`}
    <button type="submit" id="journal-entry-save">Save entry</button>
    ${entry.reviewed_ms && html`<span id="journal-reviewed">Reviewed ${localTime(entry.reviewed_ms)}</span>`}
    <${Pictures} ticket=${ticket} />
  </form>`;
}

function TagManager({ tags, reload }) {
  const [kind, setKind] = useState('setup');
  const [name, setName] = useState('');
  const add = async () => { if (await attempt(() => invoke('journal_tag_save', { kind, name }), 'Tag added')) { setName(''); reload(); } };
  const save = async (t, changes) => { if (await attempt(() => invoke('journal_tag_save', { id: t.id, kind: t.kind, name: t.name, archived: t.archived, ...changes }))) reload(); };
  return html`<details id="journal-tags"><summary>Tags</summary>
    <ul>${tags.map((t) => html`<li key=${t.id} data-id=${t.id}>${t.kind}: <input aria-label="Tag name" value=${t.name}
        onChange=${(e) => save(t, { name: e.currentTarget.value })} />
      <button type="button" onClick=${() => save(t, { archived: !t.archived })}>${t.archived ? 'Restore' : 'Archive'}</button></li>`)}</ul>
    <select id="journal-tag-kind" value=${kind} onChange=${(e) => setKind(e.currentTarget.value)}>
      <option value="setup">Setup</option><option value="mistake">Mistake</option></select>
    <input id="journal-tag-name" aria-label="New tag" value=${name} onInput=${(e) => setName(e.currentTarget.value)} />
    <button type="button" id="journal-tag-add" onClick=${add}>Add tag</button>
  </details>`;
}

export function JournalReview() {
  const [stats, setStats] = useState(null);
  const [queue, setQueue] = useState(null);
  const [trades, setTrades] = useState(null);
  const [word, setWord] = useState('all');
  const [tags, setTags] = useState([]);
  const [picked, setPicked] = useState(null);
  const [exported, setExported] = useState('');
  const loadTags = () => invoke('journal_tags', { archived: true }).then(setTags, () => setTags([]));
  const reload = () => {
    invoke('journal_stats').then(setStats, (e) => notify('error', e.message));
    invoke('journal_queue').then(setQueue, () => setQueue([]));
    invoke('journal_trades', { filter: word }).then(setTrades, () => setTrades([]));
  };
  useEffect(() => { loadTags(); }, []);
  useEffect(() => { reload(); }, [word]);
  const exportCsv = async () => {
    const path = await attempt(() => invoke('journal_export_csv', {}));
    if (path) setExported(path);
  };
  return html`<div id="journal-review">
    <${Header} stats=${stats} />
    <h3>To journal</h3>
    <${TradeList} id="journal-queue" trades=${queue} pick=${setPicked} selected=${picked} />
    <h3>Trades</h3>
    <label for="journal-word">Show</label>
    <select id="journal-word" value=${word} onChange=${(e) => setWord(e.currentTarget.value)}>
      ${words.map(([v, label]) => html`<option value=${v}>${label}</option>`)}
      ${tags.filter((t) => !t.archived).map((t) => html`<option value=${`tag:${t.id}`}>${t.kind}: ${t.name}</option>`)}</select>
    <${TradeList} id="journal-trades" trades=${trades} pick=${setPicked} selected=${picked} />
    ${picked !== null && html`<${Entry} key=${picked} ticket=${picked} tags=${tags.filter((t) => !t.archived)} saved=${reload} />`}
    <${TagManager} tags=${tags} reload=${loadTags} />
    <p><button type="button" id="journal-export" onClick=${exportCsv}>Export CSV</button>
      ${exported && html`<span id="journal-exported">Written to ${exported}</span>`}</p>
  </div>`;
}

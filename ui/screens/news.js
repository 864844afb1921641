// The news: the stored items with their analysis, impacts and price reactions, newest first;
// "Refresh" runs a news update now, "Paste an item" stores and analyses a text the trader has.
// Alerts of an update arrive as toasts; the list reloads when the update ends.
import { html, useEffect, usePoll, useState } from '../lib/html.js';
import { invoke, on } from '../lib/ipc.js';
import { notify } from '../lib/notices.js';
import { runAction } from '../lib/action.js';
import { EmptyState } from '../lib/empty.js';
import { localTime, price } from '../lib/format.js';

// Only web addresses become links (never javascript: or data:).
export const isHttpLink = (text) => typeof text === 'string' && /^https?:\/\/\S+$/i.test(text.trim());

function Impacts({ impacts }) {
  if (!impacts.length) return null;
  return html`<ul class="news-impacts">${impacts.map((i) => html`<li key=${i.symbol}>
    <strong>${i.symbol}</strong> ${i.direction} (${i.magnitude})${i.rationale ? ` – ${i.rationale}` : ''}</li>`)}</ul>`;
}

function Reactions({ reactions }) {
  if (!reactions.length) return null;
  return html`<p class="news-reactions">${reactions.map((r) => html`<span key=${`${r.symbol}|${r.horizon}`}
    class="news-reaction" data-horizon=${r.horizon}>${r.symbol} ${r.horizon === '0' ? 'at analysis' : `+${r.horizon}`}: ${price(r.price)} </span>`)}</p>`;
}

function Item({ item }) {
  const a = item.analysis;
  const title = isHttpLink(item.url)
    ? html`<a href=${item.url.trim()} target="_blank" rel="noopener noreferrer">${item.title}</a>`
    : item.title;
  return html`<li class="news-item" data-id=${item.id} data-status=${item.status}>
    <div class="news-head">
      ${a && html`<span class="badge news-importance" data-importance=${a.importance}>${a.importance}</span>`}
      <span class="news-title">${title}</span>
    </div>
    <div class="news-meta">${item.source} · ${localTime(item.published_ms ?? item.fetched_ms)} · ${item.status}${a ? ` · ${a.provider}` : ''}</div>
    ${a ? html`<p class="news-analysis">${a.summary}</p>` : item.summary && html`<p class="news-summary">${item.summary}</p>`}
    ${a && html`<${Impacts} impacts=${a.impacts} />`}
    <${Reactions} reactions=${item.reactions} />
  </li>`;
}

function PasteForm({ done }) {
  const [open, setOpen] = useState(false);
  const [title, setTitle] = useState('');
  const [text, setText] = useState('');
  const [url, setUrl] = useState('');
  if (!open) return html`<button type="button" id="news-paste-open" onClick=${() => setOpen(true)}>Paste an item</button>`;
  const submit = async (e) => {
    e.preventDefault();
    const id = await runAction({ run: () => invoke('add_manual_news', { title, text, url }), done: () => 'Item stored; it is being analysed' });
    if (id !== undefined) {
      setTitle(''); setText(''); setUrl(''); setOpen(false);
      done();
    }
  };
  return html`<form id="news-paste" class="news-paste" onSubmit=${submit}>
    <label>Headline <input id="news-paste-title" value=${title} onInput=${(e) => setTitle(e.target.value)} /></label>
    <label>Text <textarea id="news-paste-text" value=${text} onInput=${(e) => setText(e.target.value)}></textarea></label>
    <label>Link <input id="news-paste-url" value=${url} onInput=${(e) => setUrl(e.target.value)} /></label>
    <button type="submit" id="news-paste-save">Store and analyse</button>
    <button type="button" onClick=${() => setOpen(false)}>Cancel</button>
  </form>`;
}

export default function News() {
  const [items, setItems] = useState(null);
  const [relevantOnly, setRelevantOnly] = useState(false);
  const [problem, setProblem] = useState(null);
  const [update, setUpdate] = useState(null);
  const load = async () => {
    try {
      setItems(await invoke('list_news', { relevantOnly }));
      setProblem(null);
    } catch (e) {
      setProblem(e.message);
    }
  };
  usePoll(load, 60000, [relevantOnly]);
  useEffect(() => on('agent-event', (e) => {
    if (!e || typeof e !== 'object') return;
    if (e.type === 'news_alert') {
      notify('ok', `${e.title}${e.symbols && e.symbols.length ? ` (${e.symbols.join(', ')})` : ''}`);
    } else if (e.type === 'news_updated') {
      setUpdate(e.error ? { result: 'error', text: e.error } : { result: 'ok', text: `News updated: ${e.new_items} new` });
      load();
    }
  }), [relevantOnly]);
  // The update's end ("news_updated") may arrive before the command's answer: the pending line
  // is shown first and only a refusal replaces it.
  const refresh = async () => {
    setUpdate({ result: 'pending', text: 'Updating the news…' });
    try {
      await invoke('refresh_news');
    } catch (e) {
      setUpdate({ result: 'error', text: e.message });
    }
  };
  return html`<section class="screen" id="news" data-loaded=${items ? 'true' : 'false'}>
    <h2>News</h2>
    <div class="news-actions">
      <button type="button" id="news-refresh" onClick=${refresh}>Refresh</button>
      <${PasteForm} done=${load} />
      <label><input type="checkbox" id="news-relevant" checked=${relevantOnly}
        onChange=${(e) => setRelevantOnly(e.target.checked)} /> Relevant only</label>
      <span id="news-update" class="form-status" data-result=${update ? update.result : undefined}>${update ? update.text : ''}</span>
    </div>
    ${problem && html`<p class="form-error">${problem}</p>`}
    ${items && items.length === 0 && html`<${EmptyState} title="No news yet."
      next="Press Refresh, or add a feed under Settings → AI, news and desk." />`}
    <ul id="news-items" class="news-items">${(items || []).map((i) => html`<${Item} key=${i.id} item=${i} />`)}</ul>
  </section>`;
}

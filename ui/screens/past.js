// History: search every stored morning brief (with its research) and news item (with its AI
// summary) by words, see how often the news and brief calls were right, and read the weekly
// reviews. Stored texts are shown as text.
import { html, useEffect, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { DataTable } from '../lib/table.js';
import { EmptyState } from '../lib/empty.js';
import { localTime } from '../lib/format.js';

const tallyColumns = [
  { key: 'key', label: 'Group' },
  { key: 'calls', label: 'Calls', numeric: true },
  { key: 'hits', label: 'Right', numeric: true },
  { key: 'rate', label: 'Hit rate', numeric: true, render: (t) => (t.calls ? `${Math.round((100 * t.hits) / t.calls)}%` : '–') },
  { key: 'avg_move_pct', label: 'Average move', numeric: true, render: (t) => `${t.avg_move_pct.toFixed(2)}%` },
];
const rows = (map) => Object.entries(map).map(([key, t]) => ({ key, ...t }));

function Search() {
  const [query, setQuery] = useState('');
  const [hits, setHits] = useState(null);
  const [error, setError] = useState('');
  const run = async (e) => {
    e.preventDefault();
    try {
      setError('');
      setHits(await invoke('search_history', { query }));
    } catch (err) {
      setError(err.message);
    }
  };
  return html`<div id="history-search">
    <form onSubmit=${run}><input id="history-query" type="search" aria-label="Words to find" placeholder="Words to find, e.g. fed hike"
      value=${query} onInput=${(e) => setQuery(e.target.value)} /> <button id="history-search-go" type="submit">Search</button></form>
    ${error && html`<p class="form-error">${error}</p>`}
    ${hits && (hits.length === 0
      ? html`<${EmptyState} id="history-no-hits" title="Nothing found." next="Every word must appear in the same brief or headline." />`
      : html`<ul class="history-hits">${hits.map((h) => html`<li key=${`${h.kind}${h.id}`} class="history-hit" data-kind=${h.kind}>
          <strong>${h.title}</strong> <span class="badge">${h.kind}</span> <span class="muted">${localTime(h.at_ms)}</span>
          ${h.snippet && html`<p>${h.snippet}</p>`}</li>`)}</ul>`)}
  </div>`;
}

function TrackRecords() {
  const [rec, setRec] = useState(null);
  useEffect(() => { invoke('track_records', { days: 90 }).then(setRec, () => setRec(null)); }, []);
  if (!rec) return null;
  const i = rec.ideas;
  return html`<div id="track-records">
    <h4>Morning brief bias against the next day's close</h4>
    <${DataTable} id="track-brief" columns=${tallyColumns} rows=${[{ key: 'All', ...rec.briefs.overall }, ...rows(rec.briefs.by_symbol)]} rowKey=${(t) => t.key} />
    <h4>News direction calls</h4>
    <${DataTable} id="track-news" columns=${tallyColumns} rows=${rows(rec.news.by_horizon)} rowKey=${(t) => t.key}
      empty=${html`<${EmptyState} title="No measured news calls yet." />`} />
    <p id="track-ideas">Brief trade ideas: ${i.ideas} ideas, ${i.wins} won, ${i.losses} lost, ${i.open} unresolved;
      stated ${i.stated_prob_pct}% vs actual ${i.actual_win_pct}%.</p>
  </div>`;
}

function Reviews() {
  const [list, setList] = useState([]);
  useEffect(() => { invoke('list_reviews').then(setList, () => setList([])); }, []);
  if (!list.length) return html`<${EmptyState} id="reviews-empty" title="No weekly reviews yet." />`;
  return html`<ul id="reviews">${list.map((r) => html`<li key=${r.id} data-status=${r.status}>
    <details><summary>${localTime(r.created_at)} · ${r.status} · ${r.provider}</summary>
      ${r.error && html`<p class="form-error">${r.error}</p>`}
      ${r.review && html`<p>${r.review.summary}</p>
        ${[['what_worked', 'What worked'], ['what_did_not', 'What did not'], ['lessons', 'Lessons'], ['watch_next', 'Watch next']]
          .map(([k, t]) => r.review[k].length > 0 && html`<h5>${t}</h5><ul>${r.review[k].map((x) => html`<li>${x}</li>`)}</ul>`)}`}
    </details></li>`)}</ul>`;
}

export default function Past() {
  return html`<section id="past">
    <h2>History</h2>
    <h3>Search briefs and news</h3>
    <${Search} />
    <h3>Track records (90 days)</h3>
    <${TrackRecords} />
    <h3>Weekly reviews</h3>
    <${Reviews} />
  </section>`;
}

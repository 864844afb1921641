// Settings sections the back end serves: each form loads its section with the section's get
// command and saves the whole section with its set command; members the form does not show keep
// their loaded values.
import { html, useEffect, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { CommandForm, rawValues } from '../lib/form.js';
import { DataTable } from '../lib/table.js';
import { runAction, StatusText } from '../lib/action.js';

const choices = (list) => list.map((v) => [v, v]);
const sections = [
  {
    id: 'brief', title: 'Morning brief', arg: 'brief', set: 'set_brief_settings',
    load: async () => (await invoke('get_ai_settings')).brief,
    fields: [
      { name: 'enabled', label: 'Write a brief', kind: 'bool' },
      { name: 'time', label: 'Time (HH:MM)', kind: 'text', claims: [/time/i] },
      { name: 'days', label: 'Days (1 = Mon … 7 = Sun)', kind: 'ints', claims: [/days/i] },
      { name: 'symbols', label: 'Symbols', kind: 'list', claims: [/symbol/i] },
      { name: 'quiet_day_light', label: 'Shorter brief on quiet days', kind: 'bool' },
    ],
  },
  {
    id: 'news', title: 'News', arg: 'news', set: 'set_news_settings',
    load: () => invoke('get_news_settings'),
    fields: [
      { name: 'enabled', label: 'Read news feeds', kind: 'bool' },
      { name: 'poll_minutes', label: 'Poll every (minutes)', kind: 'int', claims: [/poll/i] },
      { name: 'analyze', label: 'Analyse news with AI', kind: 'bool' },
      { name: 'max_age_hours', label: 'Maximum age (hours)', kind: 'int', claims: [/age/i] },
      { name: 'prefilter', label: 'Skip unrelated items first', kind: 'bool' },
    ],
  },
  {
    id: 'desk', title: 'Desk and auto mode', arg: 'desk', set: 'set_desk_settings',
    load: () => invoke('get_desk_settings'),
    fields: [
      { name: 'scan_enabled', label: 'Scan on its own', kind: 'bool' },
      { name: 'scan_minutes', label: 'Scan every (minutes)', kind: 'int', claims: [/scan/i] },
      { name: 'trader', label: 'Who trades', kind: 'select', options: choices(['lead', 'rules', 'both']) },
      { name: 'auto_execute', label: 'Auto mode places trades', kind: 'bool' },
      { name: 'auto_min_confidence', label: 'Lowest confidence', kind: 'select', options: choices(['low', 'medium', 'high']) },
      { name: 'auto_max_risk_pct', label: 'Auto risk cap per trade (%)', kind: 'number', claims: [/risk/i] },
      { name: 'max_quiet_hours', label: 'Quiet limit (hours)', kind: 'int', claims: [/quiet/i] },
      { name: 'max_ideas_per_day', label: 'Ideas per day', kind: 'int', claims: [/ideas/i] },
      { name: 'auto_skip_symbols', label: 'Symbols auto mode skips', kind: 'list', claims: [/symbol/i] },
    ],
  },
  {
    id: 'trend', title: 'Trend desk', arg: 'trend', set: 'set_trend_settings',
    load: () => invoke('get_trend_settings'),
    fields: [
      { name: 'enabled', label: 'Run the trend desk', kind: 'bool' },
      { name: 'timeframe', label: 'Bars', kind: 'select', options: choices(['H4', 'D1']) },
      { name: 'check_minutes', label: 'Check every (minutes)', kind: 'int', claims: [/minutes|check/i] },
      { name: 'symbols', label: 'Markets (empty: the brief watchlist)', kind: 'list', claims: [/symbol|market/i] },
      { name: 'max_same_way', label: 'Positions leaning the same way per currency', kind: 'int', claims: [/same/i] },
    ],
  },
];

function Section({ section }) {
  const [loaded, setLoaded] = useState(null);
  const [values, setValues] = useState(rawValues(section.fields));
  const [problem, setProblem] = useState(null);
  const load = async () => {
    try {
      const v = await section.load();
      setLoaded(v);
      setValues(rawValues(section.fields, v));
    } catch (e) {
      setProblem(e.status === 404 ? 'Not available in this version yet.' : e.message);
    }
  };
  useEffect(() => { load(); }, []);
  const actions = [{
    id: `${section.id}-save`, label: 'Save', primary: true,
    run: (r) => invoke(section.set, { [section.arg]: { ...loaded, ...r } }),
    done: () => { load(); return `${section.title}: saved`; },
  }];
  return html`<${CommandForm} id=${section.id} legend=${section.title} fields=${section.fields} values=${values}
    setValues=${setValues} actions=${actions} loaded=${!!loaded}>
    ${problem && html`<p class="form-error">${problem}</p>`}
  </${CommandForm}>`;
}

// The news feeds the app reads: its built-in ones first, then the trader's (read-only here).
const feedColumns = [
  { key: 'title', label: 'Feed' },
  { key: 'builtin', label: 'Built in', render: (f) => (f.builtin ? 'built in' : '') },
  { key: 'enabled', label: 'On', render: (f) => (f.enabled ? 'on' : 'off') },
  { key: 'items', label: 'Items', numeric: true },
  { key: 'last_error', label: 'Last error', render: (f) => f.last_error || '' },
];

function Feeds() {
  const [feeds, setFeeds] = useState(null);
  const [problem, setProblem] = useState(null);
  const [url, setUrl] = useState('');
  const [status, setStatus] = useState(null);
  const load = () => invoke('list_feeds').then((f) => { setFeeds(f); setProblem(null); }, (e) => setProblem(e.message));
  useEffect(() => { load(); }, []);
  const add = async (e) => {
    e.preventDefault();
    setStatus({ result: 'pending', text: 'Reading the feed…' });
    const id = await runAction({ run: () => invoke('add_feed', { url }), done: () => 'Feed added', status: setStatus });
    if (id !== undefined) { setUrl(''); load(); }
  };
  const columns = [
    ...feedColumns,
    { key: 'actions', label: '', render: (f) => html`<span class="row-actions">
      <button type="button" class="feed-toggle" data-id=${f.id} onClick=${() => runAction({
        run: () => invoke('set_feed_enabled', { id: f.id, enabled: !f.enabled }), done: () => (f.enabled ? 'Feed off' : 'Feed on'),
      }).then(load)}>${f.enabled ? 'Switch off' : 'Switch on'}</button>
      ${!f.builtin && html`<button type="button" class="feed-delete" data-id=${f.id} onClick=${() => runAction({
        run: () => invoke('delete_feed', { id: f.id }), done: () => 'Feed deleted', confirm: { title: 'Delete this feed?', body: f.title, confirmLabel: 'Delete' },
      }).then(load)}>Delete</button>`}
    </span>` },
  ];
  return html`<fieldset id="news-feeds" data-loaded=${feeds ? 'true' : 'false'}><legend>News feeds</legend>
    ${problem && html`<p class="form-error">${problem}</p>`}
    <form id="feed-add" onSubmit=${add}>
      <label>Feed address <input id="feed-add-url" value=${url} onInput=${(e) => setUrl(e.target.value)} /></label>
      <button type="submit" id="feed-add-save">Add feed</button>
      <${StatusText} id="feed-add-status" value=${status} />
    </form>
    <${DataTable} id="feeds" columns=${columns} rows=${feeds || []} noun=${['feed', 'feeds']} rowKey=${(f) => f.id} />
  </fieldset>`;
}

export default function Settings() {
  return html`<section class="screen">
    <h2>AI, news and desk</h2>
    ${sections.map((s) => html`<${Section} key=${s.id} section=${s} />${s.id === 'news' && html`<${Feeds} />`}`)}
  </section>`;
}

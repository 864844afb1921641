// AI usage: what the AI requests of a recent window cost, per task and per model, the month's
// projection, and the AI work the application did without a model.
import { html, useEffect, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { DataTable } from '../lib/table.js';
import { EmptyState } from '../lib/empty.js';

const usd = (v) => `$${v.toFixed(v < 1 ? 4 : 2)}`;
const taskColumns = [
  { key: 'label', label: 'Task' },
  { key: 'models', label: 'Models', sortable: false, render: (t) => t.models.join(', ') },
  { key: 'calls', label: 'Requests', numeric: true },
  { key: 'failed', label: 'Failed', numeric: true },
  { key: 'input_tokens', label: 'Tokens in', numeric: true },
  { key: 'output_tokens', label: 'Tokens out', numeric: true },
  { key: 'cost_usd', label: 'Cost', numeric: true, render: (t) => usd(t.cost_usd) },
];
const modelColumns = [
  { key: 'model', label: 'Model' },
  { key: 'provider', label: 'Provider' },
  { key: 'calls', label: 'Uses', numeric: true },
  { key: 'cache_read', label: 'Cache read', numeric: true, render: (m) => (m.cache_known ? m.cache_read : '–') },
  { key: 'cost_usd', label: 'Cost', numeric: true, render: (m) => usd(m.cost_usd) },
];
const saved = [
  ['news_filtered', 'Headlines settled without AI'], ['code_briefs', 'Technical briefs written by the app'],
  ['companion_answered', 'Companion answers given by the app'], ['scans_skipped', 'Lead scans skipped (nothing changed)'],
  ['research_reused', 'Research reused'], ['briefs_hybrid', 'Briefs with an app-written technical half'],
  ['briefs_light', 'Lighter briefs on quiet days'], ['news_batched', 'News rating calls saved by batching'],
  ['wakes_settled', 'Lead checks settled in code'], ['watch_lines', 'Price watches noted without the lead'],
  ['comments_in_code', 'Rule comments written by the app'],
];

export default function AiUsage() {
  const [days, setDays] = useState(30);
  const [rep, setRep] = useState(null);
  const [error, setError] = useState('');
  useEffect(() => {
    invoke('ai_usage', { days }).then((r) => { setRep(r); setError(''); }, (e) => setError(e.message));
  }, [days]);
  return html`<section id="ai-usage">
    <h2>AI usage</h2>
    <label>Window <select id="ai-usage-days" value=${days} onChange=${(e) => setDays(Number(e.target.value))}>
      ${[7, 30, 90, 365].map((d) => html`<option value=${d}>${d} days</option>`)}</select></label>
    ${error && html`<p class="form-error">${error}</p>`}
    ${rep && html`<p id="ai-usage-total">${rep.calls} requests on ${rep.active_days} days cost ${usd(rep.cost_usd)};
      a month at this pace: about ${usd(rep.month_estimate_usd)}.</p>
      <${DataTable} id="ai-usage-tasks" columns=${taskColumns} rows=${rep.tasks} rowKey=${(t) => t.task}
        empty=${html`<${EmptyState} title="No AI requests in this window." />`} />
      <h3>Models</h3>
      <${DataTable} id="ai-usage-models" columns=${modelColumns} rows=${rep.models} rowKey=${(m) => `${m.model}|${m.provider}`} />
      <h3>Work done without AI</h3>
      <ul id="ai-usage-saved">${saved.map(([k, label]) => html`<li key=${k}>${label}: ${rep.saved[k]}</li>`)}</ul>`}
  </section>`;
}

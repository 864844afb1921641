// Strategy page of one saved rule, chosen by its id: the rule's versions with what changed, their
// lifecycle step, counts and evidence ladder with the next step; the deployment in force and what
// the deployment steps allow; the described strategy it came from; the saved tests and
// walk-forwards tied to its versions; its shadow runs; the live record of its trades; notes.
// Read-only: the actions a next step names live on their own screens.
import { html, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { DataTable } from '../lib/table.js';
import { EmptyState } from '../lib/empty.js';
import { CommandForm } from '../lib/form.js';
import { localTime, number } from '../lib/format.js';

const fields = [{ name: 'id', label: 'Rule id', kind: 'int', attrs: { placeholder: '1', min: '1' } }];
const when = (ms) => (ms === null || ms === undefined ? '–' : localTime(ms));
const money = (v) => (v === null || v === undefined ? '–' : number(v, 2));

function Ladder({ evidence, id }) {
  if (!evidence) return html`<p class="muted" id=${id}>No evidence could be gathered for this version.</p>`;
  return html`<div class="evidence" id=${id} data-done=${evidence.done} data-total=${evidence.total}>
    <p><strong>${evidence.done} of ${evidence.total}</strong> evidence steps done · stage: ${evidence.stage_label}</p>
    <ol class="ladder">${evidence.checks.map((c) => html`<li key=${c.id} data-check=${c.id} data-done=${String(c.done)}>
      <span class="check">${c.done ? '✓' : '○'} ${c.label}</span> <span class="detail">${c.detail}</span></li>`)}</ol>
    ${evidence.next && html`<p class="next-step" data-next=${evidence.next.id}><strong>Next: ${evidence.next.label}.</strong>
      ${' '}${evidence.next.text}</p>`}
  </div>`;
}

function Version({ v }) {
  return html`<article class="version" id=${`sp-version-${v.id}`} data-current=${String(v.current)}>
    <h4>v${v.version}${v.current ? ' (current)' : ''} <small>${v.origin}, ${when(v.created_ms)}</small></h4>
    <p>${v.lifecycle ? `${v.lifecycle.label} since ${when(v.lifecycle.since_ms)}` : 'Not tracked in the deployment steps'}
      · ${v.shadows} shadow run${v.shadows === 1 ? '' : 's'} · ${v.records} closing record${v.records === 1 ? '' : 's'}
      · ${v.experiments} saved test${v.experiments === 1 ? '' : 's'}</p>
    ${v.changes.length
      ? html`<ul class="changes">${v.changes.map((c) => html`<li key=${c.path}><code>${c.path}</code>: ${c.before} → ${c.after}</li>`)}</ul>`
      : html`<p class="muted">No behaviour change from the version before.</p>`}
    <${Ladder} evidence=${v.evidence} id=${`sp-evidence-${v.id}`} />
  </article>`;
}

const experimentColumns = [
  { key: 'id', label: 'Run', numeric: true, render: (e) => `#${e.run.id}`, value: (e) => e.run.id },
  { key: 'name', label: 'Name', render: (e) => e.run.name, value: (e) => e.run.name },
  { key: 'market', label: 'Market', render: (e) => `${e.run.symbol} ${e.run.timeframe}` },
  { key: 'trades', label: 'Trades', numeric: true, render: (e) => e.run.stats.trades },
  { key: 'exp', label: 'Expectancy (R)', numeric: true, render: (e) => number(e.run.stats.expectancy_r, 2) },
  { key: 'why', label: 'Why it belongs', render: (e) => e.reasons.join('; ') },
];
const wfColumns = [
  { key: 'id', label: 'Walk-forward', numeric: true, render: (m) => `#${m.saved.id}` },
  { key: 'name', label: 'Name', render: (m) => m.saved.name },
  { key: 'version', label: 'Version', render: (m) => m.version_label },
  { key: 'oos', label: 'Out of sample (R)', numeric: true, render: (m) => number(m.saved.oos.expectancy_r, 2) },
  { key: 'why', label: 'Why it belongs', render: (m) => m.reason },
];
const shadowColumns = [
  { key: 'id', label: 'Shadow', numeric: true, render: (s) => `#${s.run.id}` },
  { key: 'name', label: 'Name', render: (s) => s.run.name },
  { key: 'status', label: 'Status', render: (s) => s.status_text },
  { key: 'trades', label: 'Trades', numeric: true },
  { key: 'net_r', label: 'Net R', numeric: true, render: (s) => number(s.net_r, 2) },
  { key: 'open', label: 'Open', numeric: true },
];
const attributionColumns = [
  { key: 'version_label', label: 'Version' },
  { key: 'records', label: 'Records', numeric: true },
  { key: 'wins', label: 'Wins', numeric: true },
  { key: 'losses', label: 'Losses', numeric: true },
  { key: 'captured', label: 'Tied before entry', numeric: true },
  { key: 'later', label: 'Assigned later', numeric: true },
  { key: 'net', label: 'Net', numeric: true, render: (v) => money(v.net) },
];

function Page({ p }) {
  const a = p.attribution;
  return html`<div id="sp-page" data-rule=${p.rule_id} data-deleted=${String(p.deleted_ms !== null)}>
    <h3 id="sp-name">${p.name} <small>${p.key}</small></h3>
    ${p.deleted_ms !== null && html`<p class="warning" id="sp-deleted">Deleted ${when(p.deleted_ms)}: shown read-only.</p>`}
    <section id="sp-gate" data-state=${p.gate.state}><h4>Deployment</h4>
      <p>${p.gate.text}</p>
      ${p.deployment
        ? html`<p id="sp-deployment">Running v-id ${p.deployment.version_id} on ${p.deployment.mode}
            (${p.deployment.symbols.length ? p.deployment.symbols.join(', ') : 'the watchlist'}),
            ${p.deployment.enabled ? 'switched on' : 'switched off'}, since ${when(p.deployment.from_ms)}.</p>`
        : html`<p id="sp-deployment" class="muted">No deployment in force.</p>`}
      ${p.described && html`<p id="sp-described">Made from the described strategy “${p.described.name}”
        (revision ${p.described.revision}).</p>`}
    </section>
    <section id="sp-versions"><h4>Versions</h4>
      ${p.versions.length ? p.versions.map((v) => html`<${Version} key=${v.id} v=${v} />`)
        : html`<${EmptyState} id="sp-no-versions" title="No versions recorded yet." next="A version is recorded when the rule is saved or run." />`}
    </section>
    <section><h4>Saved tests</h4>
      <${DataTable} id="sp-experiments" columns=${experimentColumns} rows=${p.experiments} rowKey=${(e) => e.run.id}
        noun=${['saved test', 'saved tests']}
        empty=${html`<${EmptyState} id="sp-no-experiments" title="No saved test is tied to this rule." next="Test a version in the Backtester and save it." />`} />
    </section>
    <section><h4>Walk-forwards</h4>
      <${DataTable} id="sp-walk-forwards" columns=${wfColumns} rows=${p.walk_forwards} rowKey=${(m) => m.saved.id}
        noun=${['walk-forward', 'walk-forwards']}
        empty=${html`<${EmptyState} id="sp-no-walk-forwards" title="No walk-forward started from these versions." />`} />
    </section>
    <section><h4>Shadow runs</h4>
      <${DataTable} id="sp-shadows" columns=${shadowColumns} rows=${p.shadows} rowKey=${(s) => s.run.id}
        noun=${['shadow run', 'shadow runs']}
        empty=${html`<${EmptyState} id="sp-no-shadows" title="No shadow run of this rule." />`} />
    </section>
    <section id="sp-attribution" data-records=${a.records}><h4>Live record</h4>
      <p>${a.records} closing record${a.records === 1 ? '' : 's'}${a.currency ? ` in ${a.currency}` : ''}.</p>
      ${a.mixed_note && html`<p class="warning" id="sp-mixed">${a.mixed_note}</p>`}
      <${DataTable} id="sp-attribution-versions" columns=${attributionColumns} rows=${a.versions}
        rowKey=${(v) => v.version_id} noun=${['version', 'versions']}
        empty=${html`<${EmptyState} id="sp-no-records" title="No closing record is tied to this rule yet." />`} />
      ${a.notes.map((n) => html`<p class="muted" key=${n}>${n}</p>`)}
    </section>
    <section id="sp-notes"><h4>Notes</h4>${p.notes.map((n) => html`<p key=${n}>${n}</p>`)}</section>
  </div>`;
}

export default function StrategyPage() {
  const [values, setValues] = useState({ id: '' });
  const [page, setPage] = useState(null);
  const actions = [{
    id: 'sp-open', label: 'Open', primary: true, pending: 'Gathering the page…', notice: false,
    run: (r) => invoke('strategy_page_rule', { id: r.id }),
    done: (p) => { setPage(p); return `${p.versions.length} version${p.versions.length === 1 ? '' : 's'}`; },
  }];
  return html`<section class="screen" id="strategy-page" data-state=${page ? 'page' : 'idle'}>
    <h2>Strategy page</h2>
    <${CommandForm} id="sp-form" legend="One of your rules, by its id" fields=${fields} values=${values}
      setValues=${setValues} actions=${actions} />
    ${page && html`<${Page} p=${page} />`}
  </section>`;
}

// Playbooks: the list (archived ones on request), one playbook with its versions, and one version's
// checklist. Names, descriptions and rules go in as text.
import { html, useEffect, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { EmptyState } from '../lib/empty.js';
import { notify } from '../lib/notices.js';
import { localTime } from '../lib/format.js';

function Version({ version }) {
  return html`<div id="playbook-version" data-id=${version.id}>
    <h4>${version.name} — version ${version.version}</h4>
    ${version.description && html`<p class="playbook-description">${version.description}</p>`}
    ${version.rationale && html`<p><strong>Why it works:</strong> ${version.rationale}</p>`}
    ${version.market_context && html`<p><strong>Market context:</strong> ${version.market_context}</p>`}
    <ol id="playbook-rules">${version.rules.map((r) => html`<li key=${r.id} data-group=${r.group}>
      <em>${r.group}</em> ${r.text}${r.required ? '' : ' (optional)'}</li>`)}</ol>
    <p>Used by ${version.trades} trades, ${version.day_plans} day plans, ${version.practice_sessions} practice sessions.</p>
  </div>`;
}

function Playbook({ id }) {
  const [playbook, setPlaybook] = useState(null);
  const [version, setVersion] = useState(null);
  useEffect(() => {
    invoke('playbook_get', { id }).then((p) => { setPlaybook(p); setVersion(p.current); }, (e) => notify('error', e.message));
  }, [id]);
  if (!playbook) return html`<p id="playbook" data-loaded="false">Loading…</p>`;
  const open = (versionId) => invoke('playbook_version_get', { versionId }).then(setVersion, (e) => notify('error', e.message));
  return html`<section id="playbook" data-loaded="true" data-id=${playbook.id}>
    <h3>${playbook.current.name}${playbook.archived ? ' (archived)' : ''}</h3>
    <p>${playbook.trades} trades linked.</p>
    <ul id="playbook-versions">${playbook.versions.map((v) => html`<li key=${v.id}>
      <button type="button" data-version=${v.id} onClick=${() => open(v.id)}>Version ${v.version}</button>
      ${localTime(v.created_ms)}, ${v.trades} trades</li>`)}</ul>
    ${version && html`<${Version} version=${version} />`}
  </section>`;
}

export default function Playbooks() {
  const [archived, setArchived] = useState(false);
  const [list, setList] = useState(null);
  const [picked, setPicked] = useState(null);
  useEffect(() => { invoke('playbook_list', { archived }).then(setList, () => setList([])); }, [archived]);
  return html`<section class="screen">
    <h2>Playbooks</h2>
    <label><input id="playbooks-archived" type="checkbox" checked=${archived}
      onChange=${(e) => setArchived(e.currentTarget.checked)} /> Show archived playbooks</label>
    <ul id="playbooks" data-loaded=${String(list !== null)}>${(list || []).map((p) => html`<li key=${p.id} data-id=${p.id}>
      <button type="button" onClick=${() => setPicked(p.id)}>${p.name}</button>
      ${p.archived ? ' (archived)' : ''} — ${p.rules} rules, ${p.required} required, ${p.trades} trades
      <span class="playbook-description">${p.description}</span></li>`)}</ul>
    ${list && list.length === 0 && html`<${EmptyState} title="No playbooks." />`}
    ${picked !== null && html`<${Playbook} key=${picked} id=${picked} />`}
  </section>`;
}

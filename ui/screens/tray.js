// The menu-bar menu as the application keeps it ("tray-state" events): its tooltip, and its items
// as buttons.
import { html, useEffect, useState } from '../lib/html.js';
import { on, shell } from '../lib/ipc.js';
import { EmptyState } from '../lib/empty.js';

export default function Tray() {
  const [state, setState] = useState(null);
  useEffect(() => {
    shell('/shell/tray').then((s) => { if (s && typeof s === 'object') setState(s); }, (e) => console.error(e.message));
    return on('tray-state', (s) => { if (s && typeof s === 'object') setState(s); });
  }, []);
  const choose = (id) => shell('/shell/tray', { id }).catch((e) => console.error(e.message));
  return html`<section class="screen" id="tray-panel">
    <h2>Menu-bar menu</h2>
    ${!state ? html`<${EmptyState} title="The menu-bar menu is not built yet." next="It appears once the application has finished starting." />`
      : html`<pre id="tray-tooltip">${state.tooltip || ''}</pre>
        <ul id="tray-menu">${(state.menu || []).map((entry, i) => (entry.separator
          ? html`<li key=${i} class="separator" role="separator"></li>`
          : html`<li key=${entry.id}><button type="button" data-id=${entry.id} disabled=${!entry.enabled} onClick=${() => choose(entry.id)}>${entry.label}</button></li>`))}</ul>`}
  </section>`;
}

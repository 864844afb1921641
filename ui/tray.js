// The tray panel of the main window: the status icon's tooltip and menu as the application keeps
// them ("tray-state" events), and its items as buttons.
'use strict';

(() => {
  const params = new URLSearchParams(location.hash.replace(/^#/, ''));
  const token = params.get('token') || '';
  const panel = document.getElementById('tray-panel');
  if (!panel || params.has('companion') || !token || !window.corvane) return;
  const tooltip = document.getElementById('tray-tooltip');
  const menu = document.getElementById('tray-menu');
  const headers = { 'Authorization': `Bearer ${token}`, 'Content-Type': 'application/json' };

  async function choose(id) {
    await fetch('/shell/tray', { method: 'POST', headers, body: JSON.stringify({ id }), cache: 'no-store' });
  }

  function render(state) {
    if (!state || typeof state !== 'object') return;
    panel.hidden = false;
    tooltip.textContent = state.tooltip || '';
    menu.replaceChildren();
    for (const entry of state.menu || []) {
      const item = document.createElement('li');
      if (entry.separator) {
        item.className = 'separator';
        item.setAttribute('role', 'separator');
      } else {
        const button = document.createElement('button');
        button.type = 'button';
        button.textContent = entry.label;
        button.dataset.id = entry.id;
        button.disabled = !entry.enabled;
        button.addEventListener('click', () => choose(entry.id).catch(console.error));
        item.append(button);
      }
      menu.append(item);
    }
  }

  window.corvane.on('tray-state', render);
  fetch('/shell/tray', { headers, cache: 'no-store' })
    .then((r) => (r.ok ? r.json() : null))
    .then(render)
    .catch(console.error);
})();

// Confirmation of destructive actions (close all, delete, undo an import): confirmAction() opens a
// modal dialog and resolves to true only when the trader confirms. Escape or Cancel resolve false.
import { html, signal, useEffect, useRef } from './html.js';

const pending = signal(null);

export function confirmAction({ title, body = '', confirmLabel = 'Confirm', danger = true }) {
  if (pending.value) pending.value.resolve(false);
  return new Promise((resolve) => {
    pending.value = { title, body, confirmLabel, danger, resolve, opener: document.activeElement };
  });
}

function close(answer) {
  const p = pending.value;
  if (!p) return;
  pending.value = null;
  p.resolve(answer);
  if (p.opener && p.opener.isConnected) p.opener.focus();
}

export function ConfirmHost() {
  const dialog = useRef(null);
  const p = pending.value;
  useEffect(() => {
    const d = dialog.current;
    if (!d) return;
    if (p && !d.open) d.showModal();
    if (!p && d.open) d.close();
  }, [p]);
  return html`<dialog id="confirm-dialog" ref=${dialog} aria-labelledby="confirm-title"
      onCancel=${(e) => { e.preventDefault(); close(false); }}>
    ${p && html`<h2 id="confirm-title">${p.title}</h2>
      ${p.body && html`<p id="confirm-body">${p.body}</p>`}
      <div class="actions">
        <button type="button" id="confirm-cancel" autofocus onClick=${() => close(false)}>Cancel</button>
        <button type="button" id="confirm-ok" class=${p.danger ? 'danger' : 'primary'} onClick=${() => close(true)}>${p.confirmLabel}</button>
      </div>`}
  </dialog>`;
}

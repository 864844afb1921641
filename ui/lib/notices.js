// The notice area: refusals and successes of commands, newest first. notify() adds one; a success
// fades after a while, a refusal stays until the trader dismisses it.
import { html, signal } from './html.js';

export const notices = signal([]);
let nextId = 1;
const kShown = 5;
const kSuccessMs = 8000;

export function notify(kind, text) {
  const id = nextId++;
  notices.value = [{ id, kind, text }, ...notices.value].slice(0, kShown);
  if (kind !== 'error') setTimeout(() => dismiss(id), kSuccessMs);
  return id;
}

export function dismiss(id) {
  notices.value = notices.value.filter((n) => n.id !== id);
}

export function NoticeArea() {
  return html`<div id="notices" class="notices" role="status" aria-live="polite">
    ${notices.value.map((n) => html`<div class="notice" key=${n.id} data-kind=${n.kind}>
      <span class="notice-text">${n.text}</span>
      <button type="button" class="notice-close" aria-label="Dismiss" onClick=${() => dismiss(n.id)}>×</button>
    </div>`)}
  </div>`;
}

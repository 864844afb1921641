// The notice area: refusals and successes of commands, newest first. notify() adds one; a success
// goes after 8 s, a refusal after 60 s or when the trader dismisses it.
import { html, signal } from './html.js';

export const notices = signal([]);
let nextId = 1;
const kShown = 5;
const kSuccessMs = 8000;
const kRefusalMs = 60000;

export function notify(kind, text) {
  const id = nextId++;
  notices.value = [{ id, kind, text }, ...notices.value].slice(0, kShown);
  setTimeout(() => dismiss(id), kind === 'error' ? kRefusalMs : kSuccessMs);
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

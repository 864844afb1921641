// What a screen shows when a list is empty: what it means and what to do next.
import { html } from './html.js';

export function EmptyState({ title, next, children, id }) {
  return html`<div class="empty" id=${id}>
    <p class="empty-title">${title}</p>
    ${next && html`<p class="empty-next">${next}</p>`}
    ${children}
  </div>`;
}

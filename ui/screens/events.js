// The window events the application sent since this window opened, newest first.
import { html } from '../lib/html.js';
import { recentEvents } from '../lib/ipc.js';
import { EmptyState } from '../lib/empty.js';
import { localTime } from '../lib/format.js';

export default function Events() {
  const list = recentEvents.value;
  return html`<section class="screen">
    <h2>Events</h2>
    ${list.length ? null : html`<${EmptyState} title="No event yet." next="Engine, desk and alert events appear here as the application sends them." />`}
    <ol id="events" class="log">${list.map((e) => html`<li key=${e.seq} data-event=${e.name} title=${localTime(e.at, { seconds: true })}>${e.name} ${JSON.stringify(e.payload)}</li>`)}</ol>
  </section>`;
}

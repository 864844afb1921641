// The economic calendar: the releases of the next days (and the last three hours) in local time.
import { html, usePoll, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { DataTable } from '../lib/table.js';
import { EmptyState } from '../lib/empty.js';
import { localTime } from '../lib/format.js';

const columns = [
  { key: 'at_ms', label: 'Time', render: (e) => localTime(e.at_ms) },
  { key: 'currency', label: 'Currency' },
  { key: 'title', label: 'Release' },
  { key: 'impact', label: 'Impact' },
  { key: 'forecast', label: 'Forecast' },
  { key: 'previous', label: 'Previous' },
];

export default function Calendar() {
  const [events, setEvents] = useState(null);
  const [problem, setProblem] = useState(null);
  usePoll(async () => {
    try {
      setEvents(await invoke('calendar_events', { days: 7 }));
      setProblem(null);
    } catch (e) {
      setProblem(e.message);
    }
  }, 60000);
  return html`<section class="screen" id="calendar" data-loaded=${events ? 'true' : 'false'}>
    <h2>Economic calendar</h2>
    ${problem && html`<p class="form-error">${problem}</p>`}
    <${DataTable} id="calendar-events" columns=${columns} rows=${events || []} noun=${['release', 'releases']}
      rowKey=${(e) => `${e.at_ms}|${e.currency}|${e.title}`}
      empty=${html`<${EmptyState} title="No releases in the next 7 days."
        next="The calendar fills in once the economic calendar is switched on in Settings." />`} />
  </section>`;
}

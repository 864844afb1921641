// A progress bar for long jobs, driven by their progress events ("import-progress",
// "tools-progress": { done, total, stage or text, request_id or task }), with Cancel when the
// job's command offers one.
import { html, useLayoutEffect, useState } from './html.js';
import { on, invoke } from './ipc.js';
import { notify } from './notices.js';

// The newest payload of the event that `match` accepts (all, when no match is given).
export function useProgress(event, match) {
  const [p, setP] = useState(null);
  useLayoutEffect(() => on(event, (payload) => {
    if (payload && (!match || match(payload))) setP(payload);
  }), [event]);
  return [p, setP];
}

export function ProgressBar({ id, event, match, label, cancel }) {
  const [p, setP] = useProgress(event, match);
  const [cancelling, setCancelling] = useState(false);
  if (!p) return null;
  const total = Number(p.total) || 0;
  const done = Math.min(Number(p.done) || 0, total);
  const finished = total > 0 && done >= total;
  const text = label ? label(p) : (p.text || p.stage || '');
  async function stop() {
    setCancelling(true);
    try {
      await invoke(cancel.command, cancel.args ? cancel.args(p) : {});
      notify('ok', 'Cancelled');
      setP(null);
    } catch (e) {
      notify('error', e.message);
    }
    setCancelling(false);
  }
  return html`<div class="progress" id=${id} data-done=${done} data-total=${total}>
    <label>
      <span class="progress-text">${text}${total ? ` (${Math.round((done / total) * 100)}%)` : ''}</span>
      <progress max=${total || undefined} value=${total ? done : undefined}></progress>
    </label>
    ${cancel && !finished && html`<button type="button" class="progress-cancel" disabled=${cancelling} onClick=${stop}>Cancel</button>`}
  </div>`;
}

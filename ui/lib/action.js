// A button that runs one command: the answer or the refusal goes to the notice area and, when a
// `status` setter is given, beside the button; `confirm` asks first (destructive actions).
import { html, useState } from './html.js';
import { notify } from './notices.js';
import { confirmAction } from './confirm.js';

export async function runAction({ run, done, confirm, status, notice = true }) {
  if (confirm && !(await confirmAction(confirm))) return undefined;
  try {
    const answer = await run();
    const outcome = done ? done(answer) : 'Done';
    const o = typeof outcome === 'string' ? { result: 'ok', text: outcome } : outcome;
    if (status) status(o);
    if (notice && o.text) notify(o.result === 'error' ? 'error' : 'ok', o.text);
    return answer;
  } catch (e) {
    if (status) status({ result: 'error', text: e.message });
    if (notice) notify('error', e.message);
    return undefined;
  }
}

export function ActionButton({ id, label, className, after, ...action }) {
  const [busy, setBusy] = useState(false);
  const onClick = async () => {
    setBusy(true);
    const answer = await runAction(action);
    setBusy(false);
    if (after) after(answer);
  };
  return html`<button type="button" id=${id} class=${className} disabled=${busy} onClick=${onClick}>${label}</button>`;
}

// A status line beside actions: { result: 'ok' | 'error' | 'pending', text }.
export function StatusText({ id, value }) {
  return html`<span id=${id} class="form-status" data-result=${value ? value.result : undefined}>${value ? value.text : ''}</span>`;
}

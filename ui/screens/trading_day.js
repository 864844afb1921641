// My Trading Day: one broker day of the account the app works on: its clock frame and rules, the
// status, the plan versions (with whether each was written after trading had begun), notes,
// reviews with their totals, the lesson, the AI summary, the day's categories and the six planning
// questions. A day that has no record yet says so and offers to open it.
import { html, useEffect, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { localTime } from '../lib/format.js';

const timingWords = { no: 'before trading began', yes: 'after trading had begun', unknown: 'timing unknown' };

function Plan({ plan }) {
  const c = plan.content;
  return html`<li class="day-plan" data-version=${String(plan.version)}>
    <strong>Version ${plan.version} (${plan.kind})</strong>, ${localTime(plan.committed_ms)},
    <span class="plan-timing">${timingWords[plan.written_after_trading] || plan.written_after_trading}</span>
    ${c.symbols.length > 0 && html`<div>Symbols: ${c.symbols.join(', ')}</div>`}
    ${c.sessions.length > 0 && html`<div>Sessions: ${c.sessions.map((s) => `${s.from_hour}-${s.to_hour}${s.label ? ` ${s.label}` : ''}`).join('; ')}</div>`}
    ${c.playbooks.length > 0 && html`<div>Playbooks: ${c.playbooks.map((p) => `${p.name} v${p.version}`).join(', ')}</div>`}
    ${c.intentions && html`<div class="plan-intentions">${c.intentions}</div>`}
    ${c.max_trades !== null && html`<div>Most trades: ${c.max_trades}</div>`}
    ${c.max_loss !== null && html`<div>Most loss: ${c.max_loss}</div>`}
  </li>`;
}

function Review({ review }) {
  const s = review.snapshot;
  return html`<li class="day-review">
    Completed ${localTime(review.completed_ms)}${review.reopened_ms ? `, reopened ${localTime(review.reopened_ms)}` : ''}:
    <span class="review-totals">${s.trades} ${s.trades === 1 ? 'trade' : 'trades'}, net ${s.net}, ${s.journaled} journaled, ${s.open_positions} open</span>
    ${review.reflection && html`<div>${review.reflection}</div>`}
  </li>`;
}

function DayView({ view }) {
  const r = view.record;
  return html`<div class="day-view" data-day=${r.day}>
    <p>Status: <span id="trading-day-status">${r.status}</span>${view.account_label ? ` · ${view.account_label}` : ''}</p>
    <h3>Plan</h3>
    ${r.plans.length === 0 ? html`<p>No plan yet.</p>` : html`<ol id="trading-day-plans">${r.plans.map((p) => html`<${Plan} plan=${p} />`)}</ol>`}
    <h3>Notes</h3>
    ${r.notes.length === 0 ? html`<p>No notes.</p>` : html`<ul id="trading-day-notes">${r.notes.map((n) => html`<li>${localTime(n.at_ms)} (${n.phase}): ${n.text}</li>`)}</ul>`}
    <h3>Reviews</h3>
    ${r.reviews.length === 0 ? html`<p>Not reviewed.</p>` : html`<ul id="trading-day-reviews">${r.reviews.map((x) => html`<${Review} review=${x} />`)}</ul>`}
    ${r.lesson && html`<p id="trading-day-lesson">Lesson: ${r.lesson.text}</p>`}
    ${r.summary && html`<div id="trading-day-summary"><h3>AI summary</h3><p>${r.summary.summary}</p>
      ${r.summary.caveats.length > 0 && html`<ul>${r.summary.caveats.map((c) => html`<li>${c}</li>`)}</ul>`}</div>`}
    ${view.categories.length > 0 && html`<p id="trading-day-categories">${view.categories.map((c) => `${c.name}: ${c.values.map((v) => v.name).join(', ')}`).join(' · ')}</p>`}
    <h3>Questions</h3>
    <ol class="day-prompts">${view.prompts.map((q) => html`<li>${q}</li>`)}</ol>
  </div>`;
}

export default function TradingDay() {
  const [day, setDay] = useState('');
  const [shown, setShown] = useState({ state: 'loading' });
  const load = async (text, open = false) => {
    try {
      const view = await invoke(open ? 'trading_day_open' : 'trading_day_get', { day: text });
      setShown(view ? { state: 'day', view } : { state: 'none', text });
    } catch (e) {
      setShown({ state: 'problem', message: e.message });
    }
  };
  useEffect(() => { load(''); }, []);
  const ctx = shown.view && shown.view.context;
  return html`<section class="screen" id="trading-day" data-loaded=${shown.state === 'loading' ? 'false' : 'true'} data-state=${shown.state}>
    <h2>My Trading Day</h2>
    <form class="day-picker" onSubmit=${(e) => { e.preventDefault(); load(day); }}>
      <label>Day <input id="trading-day-pick" placeholder="YYYY-MM-DD (empty: the broker's today)" value=${day}
        onInput=${(e) => setDay(e.target.value)} /></label>
      <button id="trading-day-show" type="submit">Show</button>
    </form>
    ${shown.state === 'problem' && html`<p class="form-error" id="trading-day-problem">${shown.message}</p>`}
    ${shown.state === 'none' && html`<div id="trading-day-none"><p>Nothing is recorded for this day yet.</p>
      <button id="trading-day-open" onClick=${() => load(shown.text, true)}>Open this day</button></div>`}
    ${ctx && html`<div class="day-context">
      <p>Day <span id="trading-day-day">${ctx.day}</span>; broker's today ${ctx.broker_today}</p>
      ${ctx.notes.map((n) => html`<p class="day-note">${n}</p>`)}
      <details><summary>What counts in a day</summary><ul>${ctx.rules.map((r) => html`<li>${r}</li>`)}</ul></details>
    </div>`}
    ${shown.state === 'day' && html`<${DayView} view=${shown.view} />`}
  </section>`;
}

// My Trading Day: one broker day of the account the app works on: its clock frame and rules, the
// status, the plan versions (with whether each was written after trading had begun), notes,
// reviews with their totals, the lesson, the AI summary, the day's categories and the six planning
// questions. A day that has no record yet says so and offers to open it. Beside it: the days of the
// last weeks (saved and unrecorded ones), notes by phase with a form to add one, and the day's
// facts: trades with their journal state, open positions from the terminal, statistics, the plan
// comparison, the review queue, moods, checks and whether a completed review is stale.
import { html, useEffect, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { localTime, number } from '../lib/format.js';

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

const phases = ['prepare', 'trade', 'review'];

function Notes({ notes, day, onView }) {
  const [phase, setPhase] = useState('prepare');
  const [text, setText] = useState('');
  const [problem, setProblem] = useState('');
  const add = async (e) => {
    e.preventDefault();
    try {
      onView(await invoke('trading_day_add_note', { day, phase, text }));
      setText('');
      setProblem('');
    } catch (err) {
      setProblem(err.message);
    }
  };
  return html`<div id="trading-day-notes-box">
    ${notes.length === 0 ? html`<p>No notes.</p>` : phases.map((ph) => {
      const list = notes.filter((n) => n.phase === ph);
      return list.length > 0 && html`<div class="notes-phase" data-phase=${ph}><h4>${ph}</h4>
        <ul id=${`trading-day-notes-${ph}`}>${list.map((n) => html`<li>${localTime(n.at_ms)}: ${n.text}</li>`)}</ul></div>`;
    })}
    <form id="trading-day-note-form" onSubmit=${add}>
      <select id="trading-day-note-phase" value=${phase} onChange=${(e) => setPhase(e.target.value)}>
        ${phases.map((ph) => html`<option value=${ph}>${ph}</option>`)}</select>
      <textarea id="trading-day-note-text" maxlength="2000" value=${text} onInput=${(e) => setText(e.target.value)}></textarea>
      <button id="trading-day-note-add" type="submit">Add note</button>
      ${problem && html`<p class="form-error" id="trading-day-note-problem">${problem}</p>`}
    </form>
  </div>`;
}

function tradeLine(t) {
  const j = t.journal;
  const net = t.profit + t.swap + t.commission;
  const state = j.journaled ? 'journaled' : j.draft ? 'draft' : 'not journaled';
  return `#${t.ticket} ${t.symbol} ${t.side} ${t.lots} · ${number(net)} · ${state}${j.setup ? ` · ${j.setup}` : ''}`;
}

function Facts({ facts }) {
  const s = facts.stats;
  const c = facts.comparison;
  return html`<div id="trading-day-facts">
    <h3>What happened</h3>
    ${facts.changes.length > 0 && html`<ul id="trading-day-changes" class="form-error">${facts.changes.map((x) => html`<li>${x}</li>`)}</ul>`}
    <p id="trading-day-stats">${s.trades} closed ${s.trades === 1 ? 'trade' : 'trades'}, ${s.wins} won, ${s.losses} lost, net ${number(s.net)}${s.avg_r !== null ? `, average ${s.avg_r} R` : ''}</p>
    ${facts.trades.length > 0 && html`<ul id="trading-day-trades">${facts.trades.map((t) => html`<li>${tradeLine(t)}</li>`)}</ul>`}
    ${facts.carried_out.length > 0 && html`<p>Carried out of the day:</p><ul id="trading-day-carried">${facts.carried_out.map((t) => html`<li>${tradeLine(t)}</li>`)}</ul>`}
    ${facts.open_positions.length > 0 && html`<p>Open now${facts.floating !== null ? `, floating ${number(facts.floating)}` : ''}:</p>
      <ul id="trading-day-positions">${facts.open_positions.map((p) => html`<li>#${p.ticket} ${p.symbol} ${p.side} ${p.lots} · ${number(p.floating)}${p.opened_in_day ? ' · opened today' : ''}</li>`)}</ul>`}
    ${c && html`<div id="trading-day-comparison"><h4>Against the plan (version ${c.plan_version})</h4>
      <table><tbody>${c.items.map((i) => html`<tr data-key=${i.key}><td>${i.label}</td><td>${i.planned}</td><td>${i.actual}</td>
        <td>${i.within_plan === null ? '' : i.within_plan ? 'within the plan' : 'outside the plan'}</td></tr>`)}</tbody></table>
      ${c.not_measurable.length > 0 && html`<ul class="not-measurable">${c.not_measurable.map((x) => html`<li>${x}</li>`)}</ul>`}
      ${c.suggestions.length > 0 && html`<ul class="suggestions">${c.suggestions.map((x) => html`<li>${x}</li>`)}</ul>`}</div>`}
    ${facts.queue.length > 0 && html`<p>Still to do:</p><ul id="trading-day-queue">${facts.queue.map((q) => html`<li>#${q.ticket} ${q.symbol}: ${q.needs.join(', ')}</li>`)}</ul>`}
    ${facts.moods.length > 0 && html`<p>Moods: ${facts.moods.map((m) => `${localTime(m.at_ms)} ${m.mood}`).join(', ')}</p>`}
    ${facts.checks.length > 0 && html`<p>Pre-trade checks: ${facts.checks.map((k) => `#${k.ticket} ${k.symbol} (${k.items.filter((i) => i.state === 'fail' || i.state === 'no').length} broken)`).join(', ')}</p>`}
    ${facts.companion_review && html`<p id="trading-day-companion">Companion: ${facts.companion_review.text}</p>`}
    ${facts.notes.map((n) => html`<p class="day-note">${n}</p>`)}
  </div>`;
}

function DayList({ onPick }) {
  const [list, setList] = useState(null);
  useEffect(() => {
    const to = new Date();
    const from = new Date(to.getTime() - 29 * 86400000);
    const text = (d) => d.toISOString().slice(0, 10);
    invoke('trading_day_list', { from: text(from), to: text(to) }).then(setList, () => setList(null));
  }, []);
  if (!list) return null;
  return html`<details id="trading-day-list" open=${list.days.length + list.unrecorded.length > 0}>
    <summary>Days ${list.from} to ${list.to}</summary>
    <ul>${list.days.map((d) => html`<li><a href="#" data-day=${d.day} onClick=${(e) => { e.preventDefault(); onPick(d.day); }}>${d.day}</a> · ${d.status} · ${d.trades} ${d.trades === 1 ? 'trade' : 'trades'}, ${number(d.net)}</li>`)}</ul>
    ${list.unrecorded.length > 0 && html`<p>Not recorded yet:</p><ul id="trading-day-unrecorded">${list.unrecorded.map((d) => html`<li><a href="#" data-day=${d.day} onClick=${(e) => { e.preventDefault(); onPick(d.day); }}>${d.day}</a> · ${d.trades} ${d.trades === 1 ? 'trade' : 'trades'}, ${number(d.net)}</li>`)}</ul>`}
    ${list.legacy_hint && html`<p class="day-note">${list.legacy_hint}</p>`}
  </details>`;
}

function DayView({ view, onView }) {
  const r = view.record;
  const [facts, setFacts] = useState(null);
  useEffect(() => {
    let gone = false;
    (async () => {
      let positions = [];
      try {
        const reply = await invoke('get_positions');
        positions = (reply.records || []).map((p) => Object.fromEntries(Object.entries(p).map(([k, v]) => [k, String(v)])));
      } catch (e) { /* the terminal is not connected: no open positions */ }
      try {
        const f = await invoke('trading_day_facts', { day: r.day, positions });
        if (!gone) setFacts(f);
      } catch (e) { if (!gone) setFacts(null); }
    })();
    return () => { gone = true; };
  }, [r.day, r.notes.length, r.plans.length]);
  return html`<div class="day-view" data-day=${r.day}>
    <p>Status: <span id="trading-day-status">${r.status}</span>${view.account_label ? ` · ${view.account_label}` : ''}</p>
    <h3>Plan</h3>
    ${r.plans.length === 0 ? html`<p>No plan yet.</p>` : html`<ol id="trading-day-plans">${r.plans.map((p) => html`<${Plan} plan=${p} />`)}</ol>`}
    <h3>Notes</h3>
    <div id="trading-day-notes"><${Notes} notes=${r.notes} day=${r.day} onView=${onView} /></div>
    <h3>Reviews</h3>
    ${r.reviews.length === 0 ? html`<p>Not reviewed.</p>` : html`<ul id="trading-day-reviews">${r.reviews.map((x) => html`<${Review} review=${x} />`)}</ul>`}
    ${r.lesson && html`<p id="trading-day-lesson">Lesson: ${r.lesson.text}</p>`}
    ${r.summary && html`<div id="trading-day-summary"><h3>AI summary</h3><p>${r.summary.summary}</p>
      ${r.summary.caveats.length > 0 && html`<ul>${r.summary.caveats.map((c) => html`<li>${c}</li>`)}</ul>`}</div>`}
    ${view.categories.length > 0 && html`<p id="trading-day-categories">${view.categories.map((c) => `${c.name}: ${c.values.map((v) => v.name).join(', ')}`).join(' · ')}</p>`}
    <h3>Questions</h3>
    <ol class="day-prompts">${view.prompts.map((q) => html`<li>${q}</li>`)}</ol>
    ${facts && html`<${Facts} facts=${facts} />`}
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
    <${DayList} onPick=${(d) => { setDay(d); load(d); }} />
    ${shown.state === 'day' && html`<${DayView} view=${shown.view} onView=${(v) => setShown({ state: 'day', view: v })} />`}
  </section>`;
}

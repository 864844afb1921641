// Scorecards: whether the lead's proposals beat random entries (with "Score now", which replays
// the bars that followed the open proposals and shows how many it scored), how the desk's
// distinct ideas have done along nine dimensions (with the sentence when the lead's own
// confidence label runs backwards, and small samples marked), and the paper book of the board's
// backed signals with its verdict. Stored texts are shown as text.
import { html, useEffect, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { DataTable } from '../lib/table.js';
import { EmptyState } from '../lib/empty.js';

const r2 = (v) => (v === null || v === undefined ? '–' : `${v >= 0 ? '+' : ''}${v.toFixed(2)}R`);
const pct = (v) => (v === null || v === undefined ? '–' : `${v.toFixed(1)}%`);
const range = (b) => (b.low_r === null ? '–' : `${b.low_r.toFixed(2)} to ${b.high_r.toFixed(2)}`);

const bucketColumns = [
  { key: 'key', label: 'Group', render: (b) => html`${b.key || '(none)'}${b.small_sample
    ? html` <span class="badge small-sample" title="Fewer than 20 results: a small sample can mislead">small sample</span>` : ''}` },
  { key: 'n', label: 'Scored', numeric: true },
  { key: 'up', label: 'Up', numeric: true },
  { key: 'down', label: 'Down', numeric: true },
  { key: 'avg_r', label: 'Average', numeric: true, render: (b) => r2(b.avg_r) },
  { key: 'low_r', label: 'Range of the average', sortable: false, render: range },
  { key: 'avg_mfe_r', label: 'Best on the way', numeric: true, render: (b) => r2(b.avg_mfe_r) },
  { key: 'avg_mae_r', label: 'Worst on the way', numeric: true, render: (b) => r2(b.avg_mae_r) },
];

const groupColumns = [
  { key: 'key', label: 'Group' },
  { key: 'n', label: 'Trades', numeric: true },
  { key: 'wins', label: 'Won', numeric: true },
  { key: 'losses', label: 'Lost', numeric: true },
  { key: 'timeouts', label: 'Timed out', numeric: true },
  { key: 'win_pct', label: 'Win rate', numeric: true, render: (g) => pct(g.win_pct) },
  { key: 'avg_r', label: 'Average', numeric: true, render: (g) => r2(g.avg_r) },
  { key: 'total_r', label: 'Total', numeric: true, render: (g) => r2(g.total_r) },
  { key: 'low_r', label: 'Range of the average', sortable: false, render: range },
];

const breakdowns = [
  ['by_symbol', 'By symbol'], ['by_reason', 'What backed it'], ['by_quality', 'Signal quality'],
  ['by_funds', 'Funds positioning'], ['by_crowding', 'Crowding'], ['by_rates', 'Interest rates'],
];

function ProposalScorecard({ card }) {
  return html`<div id="proposal-scorecard">
    <p class="verdict" id="proposal-verdict" data-verdict=${card.verdict}>${card.verdict_text}</p>
    <p class="summary">${card.proposals} proposals in ${card.days} days: ${card.scored} scored, ${card.running} waiting
      for bars, ${card.no_data} without data.${card.bracket_win_pct !== null
      ? ` With a target they won ${card.bracket_win_pct}% against ${card.chance_win_pct}% for random entries.` : ''}</p>
    ${[['by_confidence', 'By confidence'], ['by_decision', 'What became of them'], ['by_symbol', 'By symbol'],
      ['by_maker', 'Who proposed them']].map(([key, title]) => card[key].length > 0 && html`<details key=${key}>
      <summary>${title}</summary>
      <${DataTable} id=${`proposals-${key}`} columns=${groupColumns} rows=${card[key]} rowKey=${(g) => g.key} />
    </details>`)}
  </div>`;
}

function IdeaScorecard({ card }) {
  if (!card.ideas) {
    return html`<${EmptyState} id="ideas-empty" title="No desk ideas in this window yet."
      next="Ideas appear here once the lead proposes trades and their outcomes are scored." />`;
  }
  return html`<div id="idea-scorecard">
    <p class="summary">${card.ideas} distinct ideas from ${card.proposals} proposals: ${card.scored} scored,
      ${card.running} still running. Overall ${r2(card.overall.avg_r)} over ${card.overall.n}.
      ${card.refit_ready ? '' : ` ${card.refit_min - card.scored} more scored ideas before the record is large enough to refit on.`}</p>
    ${card.inversion && html`<p class="notice inversion" id="idea-inversion">${card.inversion}</p>`}
    ${card.dimensions.map((d) => html`<details key=${d.id} open=${d.id === 'confidence'}>
      <summary>${d.title}</summary>
      <${DataTable} id=${`ideas-${d.id}`} columns=${bucketColumns} rows=${d.buckets} rowKey=${(b) => b.key} />
    </details>`)}
  </div>`;
}

function PaperBook({ book }) {
  return html`<div id="paper-book">
    <p class="verdict" id="paper-verdict" data-verdict=${book.verdict}>${book.verdict_text}</p>
    <p class="summary">${book.signals} signals in ${book.days} days: ${book.scored} scored, ${book.running} running.</p>
    <${DataTable} id="paper-overall" columns=${groupColumns} rows=${[book.overall]} rowKey=${(g) => g.key} />
    ${breakdowns.map(([key, title]) => book[key].length > 0 && html`<details key=${key}>
      <summary>${title}</summary>
      <${DataTable} id=${`paper-${key}`} columns=${groupColumns} rows=${book[key]} rowKey=${(g) => g.key} />
    </details>`)}
  </div>`;
}

export default function Scorecards() {
  const [days, setDays] = useState(90);
  const [lead, setLead] = useState(null);
  const [card, setCard] = useState(null);
  const [book, setBook] = useState(null);
  const [error, setError] = useState('');
  const [scoring, setScoring] = useState('');
  const load = async () => {
    try {
      setError('');
      setLead(await invoke('proposal_scorecard', { days }));
      setCard(await invoke('idea_scorecard', { days }));
      setBook(await invoke('paper_book', { days: Math.min(days, 3650) }));
    } catch (e) {
      setError(e.message);
    }
  };
  useEffect(() => { load(); }, [days]);
  const score = async () => {
    setScoring('Scoring…');
    try {
      const n = await invoke('proposal_scorecard_refresh');
      setScoring(`${n} proposal${n === 1 ? '' : 's'} scored.`);
      await load();
    } catch (e) {
      setScoring(e.message);
    }
  };
  return html`<section id="scorecards">
    <h2>Scorecards</h2>
    <label>Window <select id="scorecard-days" value=${days} onChange=${(e) => setDays(Number(e.target.value))}>
      ${[30, 60, 90, 180, 365].map((d) => html`<option value=${d}>${d} days</option>`)}</select></label>
    ${error && html`<p class="form-error" id="scorecard-error">${error}</p>`}
    <h3>Lead proposals against random entries</h3>
    <button type="button" id="proposal-score-now" onClick=${score}>Score now</button>
    <span id="proposal-score-status" role="status">${scoring}</span>
    ${lead && html`<${ProposalScorecard} card=${lead} />`}
    <h3>Desk ideas</h3>
    ${card && html`<${IdeaScorecard} card=${card} />`}
    <h3>Paper book of the board's signals</h3>
    ${book && html`<${PaperBook} book=${book} />`}
  </section>`;
}

// The indicator catalogue by category, with the agents' set: tick the indicators the AI agents
// read and save. Above it, the panel: every indicator's reading on the latest bars of one series
// (live from MetaTrader, or the stored history while it is offline) with both vote tallies.
import { html, useState, useEffect } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { ActionButton, StatusText, runAction } from '../lib/action.js';
import { number } from '../lib/format.js';

const TIMEFRAMES = ['M1', 'M5', 'M15', 'M30', 'H1', 'H4', 'D1', 'W1'];
const tally = (c) => `${c.label} (score ${c.score}: ${c.bullish} bullish, ${c.bearish} bearish, ${c.neutral} neutral)`;

function Panel({ categories }) {
  const [symbol, setSymbol] = useState('EURUSD');
  const [timeframe, setTimeframe] = useState('H1');
  const [status, setStatus] = useState(null);
  const [panel, setPanel] = useState(null);
  const show = () => runAction({ run: () => invoke('indicator_panel', { symbol, timeframe }), status: setStatus, notice: false,
    done: (p) => { setPanel(p); return ''; } });
  return html`<div id="indicator-panel-form" class="panel-form"><h3>Readings now</h3>
    <label>Symbol <input id="indicator-panel-symbol" value=${symbol} onInput=${(e) => setSymbol(e.target.value)} /></label>
    <label>Timeframe <select id="indicator-panel-timeframe" value=${timeframe} onChange=${(e) => setTimeframe(e.target.value)}>
      ${TIMEFRAMES.map((t) => html`<option value=${t}>${t}</option>`)}</select></label>
    <button type="button" id="indicator-panel-show" onClick=${show}>Show readings</button>
    <${StatusText} id="indicator-panel-status" value=${status} />
    ${panel && html`<div id="indicator-panel" data-bars=${panel.bars} data-readings=${panel.readings.length}>
      <p id="indicator-panel-source">${`${panel.symbol} ${panel.timeframe}: ${panel.bars} bars from ${panel.source}; last bar ${
        panel.last_time} closed at ${number(panel.last_close, 5)}${panel.has_volume ? '' : ' (no volume in the recent bars)'}.`}</p>
      <p id="indicator-panel-consensus">All indicators: ${tally(panel.consensus)}</p>
      <p id="indicator-panel-agents">The agents' set: ${tally(panel.agent_consensus)}</p>
      ${categories.map(([key, label]) => {
        const rows = panel.readings.filter((r) => r.category === key);
        return rows.length > 0 && html`<details class="panel-category" data-category=${key}><summary>${label} (${rows.length})</summary>
          <ul>${rows.map((r) => html`<li data-id=${r.id} data-label=${r.label}><b>${r.name}</b>: ${r.text}</li>`)}</ul></details>`;
      })}
    </div>`}
  </div>`;
}

export default function Indicators() {
  const [cat, setCat] = useState(null);
  const [chosen, setChosen] = useState([]);
  const [result, setResult] = useState(null);
  const load = async () => {
    try {
      const c = await invoke('indicator_catalog');
      setCat(c);
      setChosen(c.agent_set);
    } catch (e) {
      setResult({ result: 'error', text: e.message });
    }
  };
  useEffect(() => { load(); }, []);
  const toggle = (id) => setChosen(chosen.includes(id) ? chosen.filter((x) => x !== id) : [...chosen, id]);
  const params = (d) => d.params.map((p) => `${p.label} ${p.default}`).join(', ');
  return html`<section class="screen" id="indicators" data-loaded=${cat ? 'true' : 'false'}>
    <h2>Indicators</h2>
    ${cat && html`<${Panel} categories=${cat.categories} />`}
    <p>The AI agents read the ticked indicators (${chosen.length} of ${cat ? cat.indicators.length : 0}).</p>
    <div class="actions">
      <${StatusText} id="indicators-status" value=${result} />
      <${ActionButton} id="indicators-save" label="Save the agents' set" status=${setResult}
        run=${() => invoke('set_agent_indicators', { ids: chosen })}
        done=${(kept) => { setChosen(kept); return `Saved ${kept.length} indicators`; }} />
    </div>
    ${cat && cat.categories.map(([key, label]) => html`<fieldset id=${`indicators-${key}`}>
      <legend>${label}</legend>
      ${cat.indicators.filter((d) => d.category === key).map((d) => html`<label class="indicator">
        <input type="checkbox" id=${`indicator-${d.id}`} checked=${chosen.includes(d.id)} onChange=${() => toggle(d.id)} />
        <b>${d.name}</b> <small>${params(d)}</small>
        <span class="description">${d.description}</span></label>`)}
    </fieldset>`)}
  </section>`;
}

// The indicator catalogue by category, with the agents' set: tick the indicators the AI agents
// read and save.
import { html, useState, useEffect } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { ActionButton, StatusText } from '../lib/action.js';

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

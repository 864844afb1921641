// The application's status as the engine reports it, in full.
import { html, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';

export default function Status() {
  const [answer, setAnswer] = useState(null);
  const check = async () => {
    setAnswer({ result: 'pending', text: '…' });
    try {
      setAnswer({ result: 'ok', text: JSON.stringify(await invoke('get_status'), null, 2) });
    } catch (e) {
      setAnswer({ result: 'error', text: e.message });
    }
  };
  return html`<section class="screen">
    <h2>Status</h2>
    <div class="actions"><button type="button" id="check-status" class="primary" onClick=${check}>Check status</button></div>
    <pre id="answer" data-result=${answer ? answer.result : undefined}>${answer ? answer.text : 'Check to see the engine\'s full status.'}</pre>
  </section>`;
}

// The Terms of Use, shown over the main window at start until the current version is accepted.
// Accepting sends back the version that was shown. The document is shown as text: headings,
// paragraphs and list items.
import { html, signal, useEffect, useRef, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';

export const termsShown = signal(false);

function blocks(text) {
  const out = [];
  let paragraph = [];
  let list = null;
  const flush = () => {
    if (paragraph.length) out.push({ kind: 'p', text: paragraph.join(' ') });
    paragraph = [];
  };
  for (const raw of text.split('\n')) {
    const line = raw.trimEnd();
    const heading = /^(#{1,3})\s+(.*)$/.exec(line);
    const item = /^[-*]\s+(.*)$/.exec(line);
    if (heading) {
      flush(); list = null;
      out.push({ kind: `h${heading[1].length + 1}`, text: heading[2] });
    } else if (item) {
      flush();
      if (!list) { list = { kind: 'ul', items: [] }; out.push(list); }
      list.items.push(item[1]);
    } else if (line === '') {
      flush(); list = null;
    } else {
      paragraph.push(line.trim());
    }
  }
  flush();
  return out;
}

export function Terms() {
  const [doc, setDoc] = useState(null);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const accept = useRef(null);
  // Asked until answered: the window may open while the application is still starting.
  useEffect(() => {
    let timer = 0;
    const ask = (delay) => invoke('terms_status').then((s) => {
      if (!s.accepted) { setDoc(s); termsShown.value = true; }
    }, (e) => {
      console.warn('terms status:', e.message);
      timer = setTimeout(() => ask(Math.min(delay * 2, 5000)), delay);
    });
    ask(250);
    return () => clearTimeout(timer);
  }, []);
  useEffect(() => { if (doc) accept.current?.focus(); }, [doc]);
  if (!doc) return null;
  async function onAccept() {
    setBusy(true);
    setError('');
    try {
      const after = await invoke('accept_terms', { version: doc.version });
      if (after.accepted) {
        setDoc(null);
        termsShown.value = false;
        return;
      }
    } catch (e) {
      setError(e.message);
    }
    setBusy(false);
  }
  return html`<section id="terms-screen" class="overlay" role="dialog" aria-modal="true" aria-label="Terms of Use" data-version=${doc.version}>
    <div class="overlay-panel">
      <div class="terms-text">${blocks(doc.text).map((b, i) => b.kind === 'ul'
        ? html`<ul key=${i}>${b.items.map((t) => html`<li>${t}</li>`)}</ul>`
        : html`<${b.kind} key=${i}>${b.text}</${b.kind}>`)}</div>
      <div class="actions">
        <p id="terms-error" class="form-error">${error}</p>
        <button type="button" id="terms-accept" class="primary" ref=${accept} disabled=${busy} onClick=${onAccept}>I accept</button>
      </div>
    </div>
  </section>`;
}

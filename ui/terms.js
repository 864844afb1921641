// The Terms of Use screen: shown over the main window at start until the current version is
// accepted. Accepting sends back the version that was shown.
'use strict';

(() => {
  const corvane = window.corvane;
  if (!corvane || corvane.view !== 'main') return;

  const { el } = corvane;

  // A small Markdown reader for the terms document: headings, paragraphs and list items, as text.
  function renderMarkdown(text) {
    const out = el('div', { className: 'terms-text' });
    let paragraph = [];
    let list = null;
    const flush = () => {
      if (paragraph.length) out.append(el('p', { textContent: paragraph.join(' ') }));
      paragraph = [];
    };
    for (const raw of text.split('\n')) {
      const line = raw.trimEnd();
      const heading = /^(#{1,3})\s+(.*)$/.exec(line);
      const item = /^[-*]\s+(.*)$/.exec(line);
      if (heading) {
        flush();
        list = null;
        out.append(el(`h${heading[1].length + 1}`, { textContent: heading[2] }));
      } else if (item) {
        flush();
        if (!list) { list = el('ul'); out.append(list); }
        list.append(el('li', { textContent: item[1] }));
      } else if (line === '') {
        flush();
        list = null;
      } else {
        paragraph.push(line.trim());
      }
    }
    flush();
    return out;
  }

  async function show() {
    let status;
    try {
      status = await corvane.invoke('terms_status');
    } catch (e) {
      console.error('terms status:', e.message);
      return;
    }
    if (status.accepted) return;
    const error = el('p', { id: 'terms-error', className: 'screen-error' });
    const accept = el('button', { id: 'terms-accept', type: 'button', textContent: 'I accept' });
    const screen = el('section', { id: 'terms-screen', className: 'screen-overlay', dataset: { version: status.version } },
      el('div', { className: 'screen-panel' },
        renderMarkdown(status.text),
        el('div', { className: 'screen-actions' }, error, accept)));
    accept.addEventListener('click', async () => {
      accept.disabled = true;
      error.textContent = '';
      try {
        const after = await corvane.invoke('accept_terms', { version: status.version });
        if (after.accepted) {
          screen.remove();
          document.dispatchEvent(new CustomEvent('corvane-terms-accepted', { detail: after }));
          return;
        }
      } catch (e) {
        error.textContent = e.message;
      }
      accept.disabled = false;
    });
    document.body.append(screen);
    accept.focus();
  }

  corvane.showTerms = show;
  show();
})();

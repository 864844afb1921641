// Corvane web UI: the window's token comes from the URL fragment ("#token=T" for the main window,
// "#companion&token=T" for the companion window) and travels only in the Authorization header.
'use strict';

(() => {
  const params = new URLSearchParams(location.hash.replace(/^#/, ''));
  const token = params.get('token') || '';
  const view = params.has('companion') ? 'companion' : 'main';
  document.body.classList.add(view);

  const listeners = new Map();
  const connection = document.getElementById('connection');
  const eventList = document.getElementById('events');
  const kShownEvents = 100;

  function setConnection(state, text) {
    connection.dataset.state = state;
    connection.textContent = text;
  }

  // Calls a command of the application. Resolves to the command's value; rejects with an Error whose
  // message is the application's sentence.
  async function invoke(command, args) {
    const response = await fetch(`/ipc/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers: { 'Authorization': `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: args === undefined ? '' : JSON.stringify(args),
      cache: 'no-store',
    });
    const text = await response.text();
    let value = null;
    try { value = text ? JSON.parse(text) : null; } catch { value = text; }
    if (response.ok) return value;
    const error = new Error(typeof value === 'string' ? value : `request failed (${response.status})`);
    error.status = response.status;
    throw error;
  }

  // Registers fn for the event name; returns a function that removes it.
  function on(name, fn) {
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(fn);
    return () => listeners.get(name).delete(fn);
  }

  function deliver(name, payload) {
    const item = document.createElement('li');
    item.textContent = `${name} ${JSON.stringify(payload)}`;
    item.dataset.event = name;
    eventList.prepend(item);
    while (eventList.children.length > kShownEvents) eventList.lastChild.remove();
    for (const fn of listeners.get(name) || []) {
      try { fn(payload); } catch (e) { console.error(e); }
    }
  }

  function parseFrame(frame) {
    let name = 'message';
    const data = [];
    for (const line of frame.split('\n')) {
      if (line.startsWith(':')) continue;
      const colon = line.indexOf(':');
      const field = colon < 0 ? line : line.slice(0, colon);
      let value = colon < 0 ? '' : line.slice(colon + 1);
      if (value.startsWith(' ')) value = value.slice(1);
      if (field === 'event') name = value;
      else if (field === 'data') data.push(value);
    }
    if (data.length === 0) return;
    let payload = null;
    try { payload = JSON.parse(data.join('\n')); } catch { return; }
    deliver(name, payload);
  }

  // The event stream, read with fetch() so the token stays in a header. Reconnects after a pause.
  async function stream() {
    for (let delay = 500; ; delay = Math.min(delay * 2, 10000)) {
      try {
        const response = await fetch('/events', {
          headers: { 'Authorization': `Bearer ${token}` },
          cache: 'no-store',
        });
        if (!response.ok || !response.body) throw new Error(`event stream refused (${response.status})`);
        setConnection('open', 'Connected');
        delay = 500;
        const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
        let buffer = '';
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          buffer += value;
          let end;
          while ((end = buffer.indexOf('\n\n')) >= 0) {
            parseFrame(buffer.slice(0, end));
            buffer = buffer.slice(end + 2);
          }
        }
        setConnection('closed', 'Disconnected; reconnecting…');
      } catch (e) {
        setConnection('closed', `Disconnected (${e.message}); reconnecting…`);
      }
      await new Promise((resolve) => setTimeout(resolve, delay));
    }
  }

  on('window-focus', () => window.focus());

  const answer = document.getElementById('answer');
  document.getElementById('check-status').addEventListener('click', async () => {
    answer.textContent = '…';
    try {
      answer.textContent = JSON.stringify(await invoke('get_status'), null, 2);
      answer.dataset.result = 'ok';
    } catch (e) {
      answer.textContent = e.message;
      answer.dataset.result = 'error';
    }
  });

  window.corvane = { invoke, on, view };
  if (!token) {
    setConnection('closed', 'This page was opened without its window token.');
  } else {
    stream();
  }
})();

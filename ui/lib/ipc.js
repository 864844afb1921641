// The page's line to the application: commands (`invoke`) and events (`on`). The window's token
// comes from the address fragment ("#token=T", "#companion&token=T") and travels only in the
// Authorization header: never in a request address, a title or a log line.
import { signal } from './html.js';

const params = new URLSearchParams(location.hash.replace(/^#/, ''));
const token = params.get('token') || '';
export const view = params.has('companion') ? 'companion' : 'main';
export const hasToken = token !== '';

// The event stream's state: { state: 'connecting' | 'open' | 'closed', text }.
export const connection = signal({ state: 'connecting', text: 'Connecting…' });
// The most recent window events, newest first: { name, payload, at }.
export const recentEvents = signal([]);
const kRecentEvents = 100;
let seq = 0;
const listeners = new Map();

// Calls a command of the application. Resolves to the command's value; rejects with an Error whose
// message is the application's sentence (and `status`, the HTTP status).
export async function invoke(command, args) {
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

// The shell's own routes (the tray stand-in), with the same header.
export async function shell(path, body) {
  const response = await fetch(path, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'Authorization': `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    cache: 'no-store',
  });
  return response.ok ? response.json() : null;
}

// Registers fn for the event name; returns a function that removes it.
export function on(name, fn) {
  if (!listeners.has(name)) listeners.set(name, new Set());
  listeners.get(name).add(fn);
  return () => listeners.get(name).delete(fn);
}

export function deliver(name, payload) {
  recentEvents.value = [{ seq: ++seq, name, payload, at: Date.now() }, ...recentEvents.value.slice(0, kRecentEvents - 1)];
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
      const response = await fetch('/events', { headers: { 'Authorization': `Bearer ${token}` }, cache: 'no-store' });
      if (!response.ok || !response.body) throw new Error(`event stream refused (${response.status})`);
      connection.value = { state: 'open', text: 'Connected' };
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
      connection.value = { state: 'closed', text: 'Disconnected; reconnecting…' };
    } catch (e) {
      connection.value = { state: 'closed', text: `Disconnected (${e.message}); reconnecting…` };
    }
    await new Promise((resolve) => setTimeout(resolve, delay));
  }
}

export function start() {
  if (!hasToken) {
    connection.value = { state: 'closed', text: 'This page was opened without its window token.' };
    return;
  }
  on('window-focus', () => window.focus());
  stream();
}

// The fragment's other members ("screen=…"), with the token kept as it is.
export function fragment() {
  return new URLSearchParams(location.hash.replace(/^#/, ''));
}

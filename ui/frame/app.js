// The main window's frame: the side bar of screens grouped as the trader thinks, the status strip,
// the notice area and the chosen screen; the terms of use over everything until accepted. And the
// companion window's small view.
import { html, useEffect, useLayoutEffect, useState } from '../lib/html.js';
import { connection, recentEvents } from '../lib/ipc.js';
import { NoticeArea } from '../lib/notices.js';
import { ConfirmHost } from '../lib/confirm.js';
import { ThemeSwitch } from '../lib/theme.js';
import { startStatus } from '../lib/status.js';
import { groups, screens } from '../screens/registry.js';
import { current, go, loadScreen, preloadScreens } from './nav.js';
import { StatusStrip } from './strip.js';
import { Terms, termsShown } from './terms.js';

function Sidebar() {
  const onKey = (e) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    const buttons = [...e.currentTarget.querySelectorAll('button.nav')];
    const i = buttons.indexOf(document.activeElement);
    if (i < 0) return;
    e.preventDefault();
    buttons[(i + (e.key === 'ArrowDown' ? 1 : buttons.length - 1)) % buttons.length].focus();
  };
  return html`<nav class="sidebar" aria-label="Screens" onKeyDown=${onKey}>
    <h1 id="title">Orrelby Corvane</h1>
    ${groups.map((g) => {
      const mine = screens.filter((s) => s.group === g);
      if (!mine.length) return null;
      return html`<div class="nav-group" key=${g} role="group" aria-labelledby=${`group-${g}`}>
        <h2 id=${`group-${g}`}>${g}</h2>
        ${mine.map((s) => html`<button type="button" class="nav" id=${`nav-${s.id}`} key=${s.id}
            aria-current=${current.value === s.id ? 'page' : undefined} onClick=${() => { go(s.id); focusScreen(); }}>
          ${s.title}</button>`)}
      </div>`;
    })}
    <div class="sidebar-foot">
      <${ThemeSwitch} />
      <p id="connection" data-state=${connection.value.state}>${connection.value.text}</p>
    </div>
  </nav>`;
}

function focusScreen() {
  requestAnimationFrame(() => document.getElementById('screen')?.focus({ preventScroll: true }));
}

let firstRenderMarked = false;

function Screen() {
  const id = current.value;
  const [loaded, setLoaded] = useState({ id: null, Component: null, error: null });
  useEffect(() => {
    let alive = true;
    loadScreen(id).then((Component) => { if (alive) setLoaded({ id, Component, error: null }); },
      (e) => { if (alive) setLoaded({ id, Component: null, error: e.message }); });
    return () => { alive = false; };
  }, [id]);
  const ready = loaded.id === id;
  useLayoutEffect(() => {
    if (ready && !firstRenderMarked) {
      firstRenderMarked = true;
      performance.mark('corvane-first-render');
      setTimeout(preloadScreens, 0);
    }
  }, [ready]);
  const Component = ready ? loaded.Component : null;
  return html`<main id="screen" tabindex="-1" data-screen=${id} data-ready=${ready ? 'true' : undefined}>
    ${!ready && html`<p class="loading">Loading…</p>`}
    ${ready && loaded.error && html`<p class="form-error">This screen could not be loaded: ${loaded.error}</p>`}
    ${Component && html`<${Component} key=${id} />`}
  </main>`;
}

export function App() {
  useEffect(() => { startStatus(); }, []);
  return html`<div class="frame" inert=${termsShown.value}>
      <${Sidebar} />
      <div class="content">
        <${StatusStrip} />
        <${NoticeArea} />
        <${Screen} />
      </div>
    </div>
    <${ConfirmHost} />
    <${Terms} />`;
}

// The companion window: the line's state and the events it receives.
export function Companion() {
  return html`<main class="companion-view">
    <p id="connection" data-state=${connection.value.state}>${connection.value.text}</p>
    <ol id="events">${recentEvents.value.map((e) => html`<li key=${e.seq} data-event=${e.name}>${e.name} ${JSON.stringify(e.payload)}</li>`)}</ol>
  </main>`;
}

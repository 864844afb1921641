// Which screen is shown: its id lives in the address fragment beside the token
// ("#token=T&screen=positions"); the window's title names the screen, never the token.
import { signal } from '../lib/html.js';
import { fragment } from '../lib/ipc.js';
import { screens } from '../screens/registry.js';

const known = (id) => screens.some((s) => s.id === id);
const fromAddress = () => {
  const id = fragment().get('screen');
  return known(id) ? id : screens[0].id;
};

export const current = signal(fromAddress());

function title(id) {
  const s = screens.find((x) => x.id === id);
  document.title = s ? `${s.title} · Orrelby Corvane` : 'Orrelby Corvane';
}
title(current.value);
if (fragment().get('screen') !== current.value) {
  const params = fragment();
  params.set('screen', current.value);
  history.replaceState(null, '', `#${params.toString()}`);
}

export function go(id) {
  if (!known(id) || id === current.value) return;
  const params = fragment();
  params.set('screen', id);
  history.pushState(null, '', `#${params.toString()}`);
  current.value = id;
  title(id);
}

addEventListener('popstate', () => {
  current.value = fromAddress();
  title(current.value);
});

// Screen modules, loaded once; all of them are fetched in the background after the first render
// so that switching never waits for the network.
const modules = new Map();
export function loadScreen(id) {
  if (!modules.has(id)) {
    const s = screens.find((x) => x.id === id);
    modules.set(id, s.load().then((m) => m.default));
  }
  return modules.get(id);
}
// The first screen is fetched as soon as this module runs, beside the frame's own modules.
loadScreen(current.value);

export function preloadScreens() {
  for (const s of screens) loadScreen(s.id).catch((e) => console.error(`screen ${s.id}: ${e.message}`));
}

// Light and dark: the computer's preference unless the trader picks one; the pick is kept in this
// window's local storage.
import { html, signal } from './html.js';

const kKey = 'corvane.theme';
const choices = [['system', 'System'], ['light', 'Light'], ['dark', 'Dark']];
export const theme = signal(readStored());

function readStored() {
  try {
    const v = localStorage.getItem(kKey);
    return v === 'light' || v === 'dark' ? v : 'system';
  } catch { return 'system'; }
}

export function applyTheme(value = theme.value) {
  const root = document.documentElement;
  if (value === 'system') delete root.dataset.theme; else root.dataset.theme = value;
}

export function setTheme(value) {
  theme.value = value;
  try { localStorage.setItem(kKey, value); } catch { /* the pick lasts this session only */ }
  applyTheme(value);
}

// The theme in use once the preference is resolved: 'light' or 'dark'.
export function shownTheme() {
  if (theme.value !== 'system') return theme.value;
  return matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light';
}

export function ThemeSwitch() {
  return html`<label class="theme-switch">
    <span>Theme</span>
    <select id="theme-select" value=${theme.value} onChange=${(e) => setTheme(e.currentTarget.value)}>
      ${choices.map(([v, label]) => html`<option value=${v}>${label}</option>`)}
    </select>
  </label>`;
}

// Start of the web UI: the theme, the line to the application, then the window's view (the main
// window's frame, or the companion's view for "#companion").
import { html, render } from './lib/html.js';
import { start, view } from './lib/ipc.js';
import { applyTheme } from './lib/theme.js';
import { App, Companion } from './frame/app.js';

applyTheme();
start();
document.body.classList.add(view);
render(view === 'companion' ? html`<${Companion} />` : html`<${App} />`, document.getElementById('app'));

// The screens of the main window, in side-bar order.
//
// Adding a screen:
//   1. Write ui/screens/<name>.js whose default export is the screen's component, e.g.
//
//        import { html, usePoll, useState } from '../lib/html.js';
//        import { invoke } from '../lib/ipc.js';
//        import { DataTable } from '../lib/table.js';
//        import { EmptyState } from '../lib/empty.js';
//        export default function Alerts() {
//          const [rows, setRows] = useState([]);
//          usePoll(async () => setRows(await invoke('list_price_alerts')), 15000);
//          return html`<section><h2>Alerts</h2>
//            <${DataTable} id="alerts" columns=${[{ key: 'symbol', label: 'Symbol' }]} rows=${rows}
//              empty=${html`<${EmptyState} title="No alerts yet." next="Add one from the order ticket." />`} /></section>`;
//        }
//
//   2. Add one line to `screens` below: { id, group, title, load: () => import('./<name>.js') }.
//      `id` is the screen's name in the address ("#screen=<id>") and its side-bar button's id
//      ("nav-<id>"); `group` is one of `groups` (a group shows once it has a screen).
//
// Shared parts, all in ui/lib/: html.js (Preact, htm, signals, usePoll), ipc.js (invoke, on),
// form.js (CommandForm: a command's arguments with the refusal beside its field), table.js
// (DataTable: sorting, pages, count), notices.js (notify), confirm.js (confirmAction before
// anything destructive), progress.js (ProgressBar from progress events, with Cancel),
// format.js (numbers, money, local and broker time), empty.js (EmptyState), status.js (the
// terminal, today's result, the challenge), charts.js (uPlot, lightweight-charts).
// Outside text (statements, headlines, AI answers, symbols) goes into templates as `${value}`:
// text, never markup.

export const groups = ['Trade', 'Protection', 'Desk', 'Journal', 'Reports', 'Backtest', 'Market', 'News', 'Settings', 'Health'];

export const screens = [
  { id: 'trade', group: 'Trade', title: 'Order ticket', load: () => import('./trade.js') },
  { id: 'positions', group: 'Trade', title: 'Positions', load: () => import('./positions.js') },
  { id: 'orders', group: 'Trade', title: 'Order log', load: () => import('./orders.js') },
  { id: 'trade-rules', group: 'Trade', title: 'Trade rules', load: () => import('./trade_rules.js') },
  { id: 'alerts', group: 'Trade', title: 'Alerts', load: () => import('./alerts.js') },
  { id: 'limits', group: 'Protection', title: 'Risk limits', load: () => import('./limits.js') },
  { id: 'safety', group: 'Protection', title: 'Account safety', load: () => import('./safety.js') },
  { id: 'challenge', group: 'Protection', title: 'Challenge', load: () => import('./challenge.js') },
  { id: 'scorecards', group: 'Desk', title: 'Scorecards', load: () => import('./scorecards.js') },
  { id: 'journal', group: 'Journal', title: 'Journal', load: () => import('./journal.js') },
  { id: 'trading-day', group: 'Journal', title: 'My Trading Day', load: () => import('./trading_day.js') },
  { id: 'playbooks', group: 'Journal', title: 'Playbooks', load: () => import('./playbooks.js') },
  { id: 'import', group: 'Journal', title: 'Import a statement', load: () => import('./import.js') },
  { id: 'categories', group: 'Journal', title: 'Journal categories', load: () => import('./categories.js') },
  { id: 'imports', group: 'Journal', title: 'Import history', load: () => import('./imports.js') },
  { id: 'performance', group: 'Reports', title: 'Performance', load: () => import('./performance.js') },
  { id: 'exec-quality', group: 'Reports', title: 'Execution quality', load: () => import('./exec_quality.js') },
  { id: 'comparisons', group: 'Reports', title: 'Comparisons', load: () => import('./comparisons.js') },
  { id: 'backtester', group: 'Backtest', title: 'Backtester', load: () => import('./backtester.js') },
  { id: 'history', group: 'Backtest', title: 'Price history', load: () => import('./history.js') },
  { id: 'strategy-page', group: 'Backtest', title: 'Strategy page', load: () => import('./strategy_page.js') },
  { id: 'indicators', group: 'Market', title: 'Indicators', load: () => import('./indicators.js') },
  { id: 'calendar', group: 'Market', title: 'Calendar', load: () => import('./calendar.js') },
  { id: 'spread', group: 'Market', title: 'Spread profile', load: () => import('./spread.js') },
  { id: 'news', group: 'News', title: 'News', load: () => import('./news.js') },
  { id: 'past', group: 'News', title: 'History', load: () => import('./past.js') },
  { id: 'ai', group: 'Settings', title: 'AI', load: () => import('./ai.js') },
  { id: 'ai-usage', group: 'Settings', title: 'AI usage', load: () => import('./ai_usage.js') },
  { id: 'accounts', group: 'Settings', title: 'Trading accounts', load: () => import('./accounts.js') },
  { id: 'settings', group: 'Settings', title: 'AI, news and desk', load: () => import('./settings.js') },
  { id: 'status', group: 'Health', title: 'Status', load: () => import('./status.js') },
  { id: 'data-health', group: 'Health', title: 'Data health', load: () => import('./data_health.js') },
  { id: 'tray', group: 'Health', title: 'Menu-bar menu', load: () => import('./tray.js') },
  { id: 'events', group: 'Health', title: 'Events', load: () => import('./events.js') },
];

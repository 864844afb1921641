// Price history: the stored bar series (each can be deleted), the download of bars from
// MetaTrader for several symbols and timeframes at once, with its progress while it runs, and the
// import of a price file (the page reads the file and sends its text).
import { html, usePoll, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { DataTable } from '../lib/table.js';
import { EmptyState } from '../lib/empty.js';
import { CommandForm } from '../lib/form.js';
import { ProgressBar } from '../lib/progress.js';
import { ActionButton, StatusText } from '../lib/action.js';
import { count, localTime } from '../lib/format.js';

const seriesColumns = (refresh, setError) => [
  { key: 'symbol', label: 'Symbol' },
  { key: 'timeframe', label: 'Timeframe' },
  { key: 'count', label: 'Bars', numeric: true },
  { key: 'first', label: 'First (broker time)' },
  { key: 'last', label: 'Last (broker time)' },
  { key: 'digits', label: 'Digits', numeric: true },
  { key: 'source', label: 'Source' },
  { key: 'has_volume', label: 'Volume', render: (r) => (r.has_volume ? 'yes' : 'no') },
  { key: 'updated_at', label: 'Updated', numeric: true, render: (r) => localTime(r.updated_at) },
  { key: 'delete', label: '', sortable: false, render: (r) => html`<${ActionButton} className="danger history-delete"
    label="Delete" status=${setError} after=${refresh}
    confirm=${{ title: `Delete ${r.symbol} ${r.timeframe}?`, confirmLabel: 'Delete',
      body: `Its ${count(r.count, 'stored bar')} are removed; saved experiments keep their own prices and are marked changed.` }}
    run=${() => invoke('history_delete', { symbol: r.symbol, timeframe: r.timeframe })}
    done=${() => `Deleted ${r.symbol} ${r.timeframe}`} />` },
];

const resultColumns = [
  { key: 'symbol', label: 'Symbol' },
  { key: 'timeframe', label: 'Timeframe' },
  { key: 'fetched', label: 'Fetched', numeric: true },
  { key: 'cached', label: 'Stored', numeric: true },
  { key: 'available', label: 'In MetaTrader', numeric: true },
  { key: 'first', label: 'First' },
  { key: 'last', label: 'Last' },
  { key: 'note', label: 'Note' },
];

const fields = [
  { name: 'symbols', label: 'Symbols', kind: 'list', attrs: { placeholder: 'EURUSD, XAUUSD' } },
  { name: 'timeframes', label: 'Timeframes', kind: 'list', attrs: { placeholder: 'H1, D1' } },
  { name: 'count', label: 'Bars per series', kind: 'int', attrs: { min: '1' } },
];

const importFields = [
  { name: 'symbol', label: 'Symbol', attrs: { placeholder: 'EURUSD' } },
  { name: 'timeframe', label: 'Timeframe', kind: 'select',
    options: ['M1', 'M5', 'M15', 'M30', 'H1', 'H4', 'D1', 'W1'].map((t) => [t, t]) },
  { name: 'digits', label: 'Price digits (blank: from the file)', kind: 'int', attrs: { min: '0', max: '10' } },
];

const seriesKey = (r) => `${r.symbol} ${r.timeframe}`;

export default function PriceHistory() {
  const [series, setSeries] = useState(null);
  const [error, setError] = useState(null);
  const [rows, setRows] = useState([]);
  const [values, setValues] = useState({ symbols: 'EURUSD', timeframes: 'H1', count: '1000' });
  const [file, setFile] = useState(null);
  const [imported, setImported] = useState(null);
  const [importValues, setImportValues] = useState({ symbol: '', timeframe: 'H1', digits: '' });
  const pickFile = async (e) => {
    const f = e.target.files && e.target.files[0];
    setFile(f ? { name: f.name, content: await f.text() } : null);
  };
  const importActions = [{
    id: 'history-import-run', label: 'Import', primary: true, pending: 'Importing…',
    run: (r) => {
      if (!file) return Promise.reject(new Error('choose a price file to import'));
      return invoke('history_import', { symbol: r.symbol, timeframe: r.timeframe, content: file.content, digits: r.digits ?? null });
    },
    done: (answer, r) => {
      setImported({ ...answer, file: file.name, symbol: r.symbol.trim().toUpperCase(), timeframe: r.timeframe });
      refresh();
      return `Imported ${count(answer.imported, 'bar')} from ${file.name}`;
    },
  }];
  const refresh = async () => {
    try { setSeries(await invoke('history_series')); setError(null); } catch (e) { setError({ result: 'error', text: e.message }); }
  };
  usePoll(refresh, 30000);
  const actions = [{
    id: 'history-download', label: 'Download', primary: true, pending: 'Downloading…',
    run: (r) => invoke('history_download', { symbols: r.symbols, timeframes: r.timeframes, count: r.count ?? 0 }),
    done: (answer) => {
      setRows(answer);
      refresh();
      const failed = answer.filter((r) => r.fetched === 0 && r.note).length;
      return failed ? { result: 'error', text: `${count(failed, 'series')} could not be downloaded; see the notes` }
        : `Downloaded ${count(answer.length, 'series', 'series')}`;
    },
  }];
  return html`<section class="screen">
    <h2>Price history</h2>
    <${CommandForm} id="history-form" legend="Download from MetaTrader" fields=${fields} values=${values}
      setValues=${setValues} actions=${actions}>
      <${ProgressBar} id="history-progress" event="tools-progress" match=${(p) => p.task === 'download'} />
    <//>
    <${CommandForm} id="history-import" legend="Import a price file (CSV)" fields=${importFields} values=${importValues}
      setValues=${setImportValues} actions=${importActions}>
      <label>File <input type="file" id="history-import-file" accept=".csv,.txt,text/csv,text/plain" onChange=${pickFile} /></label>
    <//>
    ${imported && html`<p id="history-import-summary">${`${imported.file}: ${count(imported.imported, 'bar')} stored for ${
      imported.symbol} ${imported.timeframe}, ${imported.first} to ${imported.last}, ${imported.digits} digits.`}</p>`}
    ${rows.length > 0 && html`<h3>Downloaded</h3>
      <${DataTable} id="history-result" columns=${resultColumns} rows=${rows} rowKey=${seriesKey}
        rowData=${(r) => ({ 'data-series': seriesKey(r) })} noun=${['series', 'series']} />`}
    <h3>Stored series</h3>
    <${StatusText} id="history-series-status" value=${error} />
    ${series && html`<${DataTable} id="history-series" columns=${seriesColumns(refresh, setError)} rows=${series} rowKey=${seriesKey}
      rowData=${(r) => ({ 'data-series': seriesKey(r) })} noun=${['series', 'series']}
      empty=${html`<${EmptyState} id="history-empty" title="No price history is stored yet."
        next="Download bars from MetaTrader above; backtests and reviews read them from here." />`} />`}
    <div class="actions"><button type="button" id="history-refresh" onClick=${refresh}>Refresh</button></div>
  </section>`;
}

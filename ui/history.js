// The Price history screen of the main window: the stored bar series and the download of bars
// from MetaTrader (symbols × timeframes, bars per pair) with its progress as it runs.
'use strict';

(() => {
  const corvane = window.corvane;
  if (!corvane || corvane.view !== 'main') return;

  const { el, field } = corvane;
  const kColumns = ['Symbol', 'Timeframe', 'Bars', 'First', 'Last', 'Digits', 'Source', 'Volume'];

  const seriesBody = el('tbody', { id: 'history-series-body' });
  const seriesStatus = el('p', { id: 'history-series-status', className: 'save-status' });
  const refreshButton = el('button', { id: 'history-refresh', type: 'button', textContent: 'Refresh' });

  async function loadSeries() {
    try {
      const list = await corvane.invoke('history_series');
      seriesBody.dataset.count = String(list.length);
      if (!list.length) {
        seriesBody.replaceChildren(el('tr', {}, el('td', { colSpan: kColumns.length,
          textContent: 'No price history is stored yet.' })));
      } else {
        seriesBody.replaceChildren(...list.map((s) => el('tr', { dataset: { series: `${s.symbol} ${s.timeframe}` } },
          ...[s.symbol, s.timeframe, String(s.count), s.first, s.last, String(s.digits), s.source,
            s.has_volume ? 'yes' : 'no'].map((v) => el('td', { textContent: v })))));
      }
      seriesStatus.textContent = '';
    } catch (e) {
      seriesStatus.textContent = e.message;
      seriesStatus.dataset.result = 'error';
    }
  }
  refreshButton.addEventListener('click', loadSeries);

  const symbols = el('input', { id: 'history-symbols', type: 'text', value: 'EURUSD', autocomplete: 'off',
    placeholder: 'EURUSD, XAUUSD' });
  const timeframes = el('input', { id: 'history-timeframes', type: 'text', value: 'H1', autocomplete: 'off',
    placeholder: 'H1, D1' });
  const count = el('input', { id: 'history-count', type: 'number', min: '1', step: '1', value: '1000' });
  const downloadButton = el('button', { id: 'history-download', type: 'button', textContent: 'Download' });
  const progress = el('p', { id: 'history-progress', className: 'save-status' });
  const resultBody = el('tbody', { id: 'history-result-body' });

  function words(text) {
    return text.split(/[\s,;]+/).map((w) => w.trim()).filter(Boolean);
  }

  corvane.on('tools-progress', (p) => {
    if (!p || p.task !== 'download') return;
    progress.textContent = p.text;
    progress.dataset.done = String(p.done);
    progress.dataset.total = String(p.total);
  });

  downloadButton.addEventListener('click', async () => {
    downloadButton.disabled = true;
    delete progress.dataset.result;
    progress.textContent = 'Starting…';
    try {
      const rows = await corvane.invoke('history_download', {
        symbols: words(symbols.value), timeframes: words(timeframes.value), count: Number(count.value) || 0,
      });
      resultBody.replaceChildren(...rows.map((r) => el('tr', { dataset: { series: `${r.symbol} ${r.timeframe}` } },
        ...[r.symbol, r.timeframe, String(r.fetched), String(r.cached), r.available == null ? '' : String(r.available),
          r.first, r.last, r.note || ''].map((v) => el('td', { textContent: v })))));
      progress.dataset.result = 'ok';
      progress.textContent = 'Done';
    } catch (e) {
      progress.dataset.result = 'error';
      progress.textContent = e.message;
    }
    downloadButton.disabled = false;
    loadSeries();
  });

  const screen = el('section', { id: 'history-screen' },
    el('h2', { textContent: 'Price history' }),
    el('fieldset', { id: 'history-download-form', className: 'settings-section' },
      el('legend', { textContent: 'Download from MetaTrader' }),
      field('Symbols', symbols), field('Timeframes', timeframes), field('Bars per series', count),
      el('div', { className: 'screen-actions' }, progress, downloadButton),
      el('table', { id: 'history-result' }, el('thead', {}, el('tr', {},
        ...['Symbol', 'Timeframe', 'Fetched', 'Stored', 'In MetaTrader', 'First', 'Last', 'Note'].map(
          (h) => el('th', { textContent: h })))), resultBody)),
    el('fieldset', { id: 'history-series', className: 'settings-section' },
      el('legend', { textContent: 'Stored series' }),
      el('table', {}, el('thead', {}, el('tr', {}, ...kColumns.map((h) => el('th', { textContent: h })))), seriesBody),
      el('div', { className: 'screen-actions' }, seriesStatus, refreshButton)));

  const anchor = document.getElementById('status-panel');
  if (anchor) anchor.before(screen); else document.getElementById('app').append(screen);
  loadSeries();
})();

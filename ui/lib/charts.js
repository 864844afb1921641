// The chart libraries, loaded on first use only: uPlot for time series (balance, equity,
// statistics over time) and lightweight-charts for price bars.
let uplot = null;

export function loadUplot() {
  if (!uplot) {
    uplot = new Promise((resolve, reject) => {
      if (!document.querySelector('link[data-uplot]')) {
        const css = document.createElement('link');
        css.rel = 'stylesheet';
        css.href = '/vendor/uplot.css';
        css.dataset.uplot = '';
        document.head.append(css);
      }
      const script = document.createElement('script');
      script.src = '/vendor/uplot.js';
      script.onload = () => resolve(window.uPlot);
      script.onerror = () => { uplot = null; reject(new Error('the chart library could not be loaded')); };
      document.head.append(script);
    });
  }
  return uplot;
}

export function loadPriceCharts() {
  return import('../vendor/lightweight-charts.js');
}

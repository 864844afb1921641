// The trade filter's common conditions as form fields (period with its dates, symbols, side,
// outcomes) and the filter argument made from them, for the report screens.
export const periods = [['all', 'All time'], ['30d', 'Last 30 days'], ['1m', 'Last month'], ['3m', 'Last 3 months'],
  ['12m', 'Last 12 months'], ['ytd', 'This year'], ['custom', 'From and to']];

export const filterFields = [
  { name: 'period', label: 'Period', kind: 'select', options: periods, claims: [/period|days/i] },
  { name: 'from', label: 'From (YYYY-MM-DD)', kind: 'text', claims: [/start date/i] },
  { name: 'to', label: 'To (YYYY-MM-DD)', kind: 'text', claims: [/end date/i] },
  { name: 'symbols', label: 'Symbols', kind: 'list', claims: [/symbol/i] },
  { name: 'side', label: 'Side', kind: 'select', options: [['', 'Both'], ['BUY', 'Buy'], ['SELL', 'Sell']], claims: [/side/i] },
  { name: 'outcomes', label: 'Outcomes', kind: 'list', claims: [/outcome/i], attrs: { placeholder: 'win, loss, breakeven' } },
];

export function filterOf(r) {
  return { period: r.period || 'all', from: r.from || null, to: r.to || null, symbols: r.symbols || [],
    side: r.side || null, outcomes: r.outcomes || [] };
}

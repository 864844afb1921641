// A table for lists of any length: sorting by a column (click or Enter on its heading), pages of
// `pageSize` rows and a count. Only the shown page is rendered, so 10,000 rows stay responsive.
//
// columns: [{ key, label, value: (row) => sortable value (default row[key]),
//             render: (row) => text or element (default the value), numeric, sortable (default true) }]
import { html, useMemo, useState } from './html.js';
import { count, number } from './format.js';

// Texts sort without regard to case and with their numbers in numeric order ("SYM9" before
// "SYM10"): each text becomes a key with its digit runs padded, compared as plain strings (a
// collator is several times slower on 10,000 rows).
const textKey = (v) => String(v).toLowerCase().replace(/\d+/g, (d) => d.padStart(16, '0'));
const isMissing = (v) => v === null || v === undefined || v === '' || (typeof v === 'number' && Number.isNaN(v));

// The rows in the order of the column, descending when dir is -1; missing values last either way,
// equal values in their first order.
export function sortRows(rows, column, dir) {
  if (!column) return rows;
  const get = column.value || ((r) => r[column.key]);
  const keyed = rows.map((row, i) => {
    const v = get(row);
    return { row, i, missing: isMissing(v), v: typeof v === 'number' ? v : isMissing(v) ? '' : textKey(v) };
  });
  keyed.sort((x, y) => {
    if (x.missing !== y.missing) return x.missing ? 1 : -1;
    const a = x.v;
    const b = y.v;
    if (typeof a === 'number' && typeof b === 'number') return dir * (a - b) || x.i - y.i;
    const as = String(a);
    const bs = String(b);
    return dir * (as < bs ? -1 : as > bs ? 1 : 0) || x.i - y.i;
  });
  return keyed.map((k) => k.row);
}

export function DataTable({ id, columns, rows, pageSize = 50, sort: initial = null, rowKey, rowData,
  empty = null, noun = ['row', 'rows'], caption }) {
  const [sort, setSort] = useState(initial || { key: null, dir: 1 });
  const [page, setPage] = useState(0);
  const column = columns.find((c) => c.key === sort.key);
  const sorted = useMemo(() => sortRows(rows, column, sort.dir), [rows, sort.key, sort.dir]);
  const pages = Math.max(1, Math.ceil(sorted.length / pageSize));
  const current = Math.min(page, pages - 1);
  const shown = sorted.slice(current * pageSize, (current + 1) * pageSize);

  const toggle = (c) => {
    setSort(sort.key === c.key ? { key: c.key, dir: -sort.dir } : { key: c.key, dir: c.numeric ? -1 : 1 });
    setPage(0);
  };
  if (!rows.length && empty) return empty;
  const first = sorted.length ? current * pageSize + 1 : 0;
  const last = current * pageSize + shown.length;
  return html`<div class="table-wrap" id=${id} data-count=${rows.length}>
    <table class="data-table">
      ${caption && html`<caption>${caption}</caption>`}
      <thead><tr>${columns.map((c) => {
        const ariaSort = sort.key === c.key ? (sort.dir > 0 ? 'ascending' : 'descending') : undefined;
        return html`<th scope="col" class=${c.numeric ? 'num' : ''} aria-sort=${ariaSort} data-key=${c.key}>
          ${c.sortable === false || !c.label ? c.label
            : html`<button type="button" class="sort" onClick=${() => toggle(c)}>${c.label}${ariaSort ? (sort.dir > 0 ? ' ▲' : ' ▼') : ''}</button>`}
        </th>`;
      })}</tr></thead>
      <tbody>${shown.map((row, i) => html`<tr key=${rowKey ? rowKey(row) : i} ...${rowData ? rowData(row) : {}}>
        ${columns.map((c) => {
          const v = c.render ? c.render(row) : (c.value ? c.value(row) : row[c.key]);
          return html`<td class=${c.numeric ? 'num' : ''}>${v ?? ''}</td>`;
        })}
      </tr>`)}</tbody>
    </table>
    <div class="table-foot">
      <span class="table-count">${sorted.length > pageSize
        ? `${number(first, 0)}–${number(last, 0)} of ${count(sorted.length, noun[0], noun[1])}`
        : count(sorted.length, noun[0], noun[1])}</span>
      ${pages > 1 && html`<span class="pager">
        <button type="button" class="page-prev" disabled=${current === 0} onClick=${() => setPage(current - 1)}>Previous</button>
        <span>Page ${current + 1} of ${pages}</span>
        <button type="button" class="page-next" disabled=${current >= pages - 1} onClick=${() => setPage(current + 1)}>Next</button>
      </span>`}
    </div>
  </div>`;
}

// Journal categories: the trader's own classifications of trades and trading days, with their
// values; a form to create or change one, and their order.
import { html, useEffect, useState } from '../lib/html.js';
import { invoke } from '../lib/ipc.js';
import { CommandForm, rawValues } from '../lib/form.js';
import { EmptyState } from '../lib/empty.js';
import { notify } from '../lib/notices.js';

const fields = [
  { name: 'scope', label: 'For', kind: 'select', options: [['trade', 'Trades'], ['day', 'Trading days']], claims: [/scope|trades or for/i] },
  { name: 'name', label: 'Name', kind: 'text', claims: [/category name|built-in|called/i] },
  { name: 'description', label: 'Description', kind: 'text', claims: [/description/i] },
  { name: 'multi', label: 'Several values per record', kind: 'bool', claims: [/single-choice/i] },
  { name: 'values', label: 'Values to add', kind: 'list', claims: [/value/i] },
];

export default function Categories() {
  const [list, setList] = useState(null);
  const [editing, setEditing] = useState(null);
  const [values, setValues] = useState(rawValues(fields, { scope: 'trade' }));
  const refresh = () => invoke('journal_categories', { archived: true }).then(setList, (e) => { notify('error', e.message); setList([]); });
  useEffect(() => { refresh(); }, []);
  const edit = (c) => { setEditing(c.id); setValues(rawValues(fields, { ...c, values: [] })); };
  const move = async (i, by) => {
    const ids = list.map((c) => c.id);
    const j = i + by;
    if (j < 0 || j >= ids.length) return;
    [ids[i], ids[j]] = [ids[j], ids[i]];
    try { setList(await invoke('journal_categories_reorder', { ids })); } catch (e) { notify('error', e.message); }
  };
  const actions = [{ id: 'category-save', label: editing ? 'Save changes' : 'Create', primary: true,
    run: (r) => invoke('journal_category_save', { category: editing ? { ...r, id: editing } : r }),
    done: (c) => { refresh(); setEditing(null); setValues(rawValues(fields, { scope: 'trade' })); return `Saved "${c.name}"`; } }];
  return html`<section class="screen" id="categories" data-loaded=${String(list !== null)}>
    <h2>Journal categories</h2>
    <ol id="category-list">${(list || []).map((c, i) => html`<li key=${c.id} data-id=${c.id}>
      <strong>${c.name}</strong> <span>${c.scope === 'day' ? 'trading days' : 'trades'}${c.archived ? ' · archived' : ''} · ${c.uses} uses</span>
      <span class="values">${c.values.map((v) => v.name).join(', ')}</span>
      <button type="button" onClick=${() => edit(c)}>Edit</button>
      <button type="button" aria-label="Move up" onClick=${() => move(i, -1)}>↑</button>
      <button type="button" aria-label="Move down" onClick=${() => move(i, 1)}>↓</button></li>`)}</ol>
    ${list && list.length === 0 && html`<${EmptyState} title="No categories yet." next="Create one with the form below." />`}
    <${CommandForm} id="category-form" legend=${editing ? 'Change the category' : 'New category'} fields=${fields}
      values=${values} setValues=${setValues} actions=${actions} />
  </section>`;
}

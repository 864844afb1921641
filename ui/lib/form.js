// A form bound to a command's arguments. Each field has a label and a place for its error: when the
// command refuses, its sentence goes beside the field it names (a `name` in backquotes, or a
// field's `claims` patterns), else above the form, and into the notice area. Enter runs the
// primary action.
//
// fields: [{ name, label, kind: 'text' | 'number' | 'int' | 'bool' | 'select' | 'list' | 'ints' |
//            'datetime', options: [[value, label]], claims: [RegExp], attrs: {…} }]
// actions: [{ id, label, primary, run: (record) => Promise, done: (answer, record) => text,
//             confirm: { title, body, confirmLabel }, notice (default true) }]
import { html, useState } from './html.js';
import { notify } from './notices.js';
import { confirmAction } from './confirm.js';

const pad = (n) => String(n).padStart(2, '0');

// A stored value as the control holds it.
export function toRaw(field, v) {
  switch (field.kind) {
    case 'bool': return !!v;
    case 'list': case 'ints': return (v || []).join(', ');
    case 'datetime': {
      if (v === null || v === undefined) return '';
      const d = new Date(v);
      return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
    }
    default: return v === null || v === undefined ? '' : String(v);
  }
}

// The control's text as the command's value.
export function fromRaw(field, raw) {
  const items = () => String(raw).split(',').map((s) => s.trim()).filter((s) => s !== '');
  switch (field.kind) {
    case 'bool': return !!raw;
    case 'number': case 'int': return String(raw).trim() === '' ? null : Number(raw);
    case 'list': return items();
    case 'ints': return items().map(Number);
    case 'datetime': return raw ? new Date(raw).getTime() : null;
    default: return raw;
  }
}

export const rawValues = (fields, record = {}) => Object.fromEntries(fields.map((f) => [f.name, toRaw(f, record[f.name])]));
export const recordOf = (fields, raw) => Object.fromEntries(fields.map((f) => [f.name, fromRaw(f, raw[f.name])]));

// The field a refusal sentence names, or null for the whole form.
export function fieldForError(sentence, fields) {
  const quoted = /`([^`]+)`/.exec(sentence);
  if (quoted) {
    const f = fields.find((x) => x.name === quoted[1] || x.arg === quoted[1]);
    if (f) return f.name;
  }
  for (const f of fields) {
    if ((f.claims || []).some((re) => re.test(sentence))) return f.name;
  }
  return null;
}

function Control({ form, field, value, set, disabled, invalid }) {
  const id = `${form}-${field.name}`;
  const describedBy = `${id}-error`;
  const common = { id, name: field.name, disabled, 'aria-describedby': describedBy, 'aria-invalid': invalid ? 'true' : undefined,
    ...(field.attrs || {}) };
  if (field.kind === 'bool') {
    return html`<input type="checkbox" ...${common} checked=${value} onChange=${(e) => set(e.currentTarget.checked)} />`;
  }
  if (field.kind === 'select') {
    return html`<select ...${common} value=${value} onChange=${(e) => set(e.currentTarget.value)}>
      ${field.options.map(([v, label]) => html`<option value=${v}>${label}</option>`)}
    </select>`;
  }
  const type = field.kind === 'number' || field.kind === 'int' ? 'number' : field.kind === 'datetime' ? 'datetime-local' : 'text';
  const step = field.kind === 'int' ? '1' : field.kind === 'number' ? 'any' : undefined;
  return html`<input type=${type} step=${step} autocomplete="off" ...${common} value=${value}
    onInput=${(e) => set(e.currentTarget.value)} />`;
}

export function CommandForm({ id, legend, fields, values, setValues, actions, disabled = false, loaded = true,
  children, footer }) {
  const [errors, setErrors] = useState({});
  const [status, setStatus] = useState(null);
  const [busy, setBusy] = useState(false);

  async function run(action) {
    if (action.confirm && !(await confirmAction(action.confirm))) return;
    setBusy(true);
    setErrors({});
    setStatus({ result: 'pending', text: action.pending || 'Sending…' });
    const record = recordOf(fields, values);
    try {
      const answer = await action.run(record);
      const outcome = action.done ? action.done(answer, record) : 'Done';
      const o = typeof outcome === 'string' ? { result: 'ok', text: outcome } : outcome;
      setStatus(o);
      if (o.result === 'error') setErrors({ form: o.text });
      if (action.notice !== false && o.text) notify(o.result === 'error' ? 'error' : 'ok', o.text);
    } catch (e) {
      const where = fieldForError(e.message, fields);
      setErrors(where ? { [where]: e.message } : { form: e.message });
      setStatus({ result: 'error', text: e.message });
      if (action.notice !== false) notify('error', e.message);
      if (where) document.getElementById(`${id}-${where}`)?.focus();
    } finally {
      setBusy(false);
    }
  }

  const primary = actions.find((a) => a.primary) || actions[0];
  const onSubmit = (e) => { e.preventDefault(); if (!busy && primary) run(primary); };
  const set = (name) => (v) => {
    setValues({ ...values, [name]: v });
    if (errors[name]) setErrors({ ...errors, [name]: undefined });
  };
  return html`<form id=${id} class="command-form" noValidate onSubmit=${onSubmit} data-loaded=${String(loaded)}>
    <fieldset disabled=${disabled || !loaded}>
      ${legend && html`<legend>${legend}</legend>`}
      <p id=${`${id}-error`} class="form-error" role="alert" hidden=${!errors.form}>${errors.form || ''}</p>
      ${fields.map((f) => html`<div class=${`field${f.kind === 'bool' ? ' field-bool' : ''}`} key=${f.name}>
        <label for=${`${id}-${f.name}`}>${f.label}</label>
        <${Control} form=${id} field=${f} value=${values[f.name]} set=${set(f.name)} invalid=${!!errors[f.name]} />
        <p id=${`${id}-${f.name}-error`} class="field-error" hidden=${!errors[f.name]}>${errors[f.name] || ''}</p>
      </div>`)}
      ${children}
      <div class="actions">
        <span id=${`${id}-status`} class="form-status" data-result=${status ? status.result : undefined}>${status ? status.text : ''}</span>
        ${actions.map((a) => html`<button type=${a === primary ? 'submit' : 'button'} id=${a.id} key=${a.id}
          class=${a === primary ? 'primary' : ''} disabled=${busy}
          onClick=${a === primary ? undefined : () => run(a)}>${a.label}</button>`)}
      </div>
      ${footer}
    </fieldset>
  </form>`;
}

// The settings screen: one form per settings section the back end serves. Each form loads its
// section with the section's get command and saves the whole section with its set command; the
// answer (or the refusal sentence) is shown beside the Save button.
'use strict';

(() => {
  const corvane = window.corvane;
  if (!corvane || corvane.view !== 'main') return;

  const { el } = corvane;

  // Field kinds: bool, int, num, text, list (comma-separated texts), ints (comma-separated
  // integers), and choices (an array of allowed texts).
  const sections = [
    {
      id: 'brief', title: 'Morning brief', arg: 'brief', set: 'set_brief_settings',
      load: async () => (await corvane.invoke('get_ai_settings')).brief,
      fields: [
        ['enabled', 'Write a brief', 'bool'], ['time', 'Time (HH:MM)', 'text'], ['days', 'Days (1 = Mon … 7 = Sun)', 'ints'],
        ['symbols', 'Symbols', 'list'], ['quiet_day_light', 'Shorter brief on quiet days', 'bool'],
      ],
    },
    {
      id: 'news', title: 'News', arg: 'news', set: 'set_news_settings',
      load: () => corvane.invoke('get_news_settings'),
      fields: [
        ['enabled', 'Read news feeds', 'bool'], ['poll_minutes', 'Poll every (minutes)', 'int'],
        ['analyze', 'Analyse news with AI', 'bool'], ['max_age_hours', 'Maximum age (hours)', 'int'],
        ['prefilter', 'Skip unrelated items first', 'bool'],
      ],
    },
    {
      id: 'desk', title: 'Desk and auto mode', arg: 'desk', set: 'set_desk_settings',
      load: () => corvane.invoke('get_desk_settings'),
      fields: [
        ['scan_enabled', 'Scan on its own', 'bool'], ['scan_minutes', 'Scan every (minutes)', 'int'],
        ['trader', 'Who trades', ['lead', 'rules', 'both']], ['auto_execute', 'Auto mode places trades', 'bool'],
        ['auto_min_confidence', 'Lowest confidence', ['low', 'medium', 'high']],
        ['auto_max_risk_pct', 'Auto risk cap per trade (%)', 'num'], ['max_quiet_hours', 'Quiet limit (hours)', 'int'],
        ['max_ideas_per_day', 'Ideas per day', 'int'], ['auto_skip_symbols', 'Symbols auto mode skips', 'list'],
      ],
    },
    {
      id: 'trend', title: 'Trend desk', arg: 'trend', set: 'set_trend_settings',
      load: () => corvane.invoke('get_trend_settings'),
      fields: [
        ['enabled', 'Run the trend desk', 'bool'], ['timeframe', 'Bars', ['H4', 'D1']],
        ['check_minutes', 'Check every (minutes)', 'int'], ['symbols', 'Markets (empty: the brief watchlist)', 'list'],
        ['max_same_way', 'Positions leaning the same way per currency', 'int'],
      ],
    },
  ];

  function input(section, [key, label, kind]) {
    const id = `${section.id}-${key}`;
    let control;
    if (kind === 'bool') {
      control = el('input', { id, type: 'checkbox' });
    } else if (Array.isArray(kind)) {
      control = el('select', { id }, ...kind.map((v) => el('option', { value: v, textContent: v })));
    } else {
      control = el('input', { id, type: kind === 'int' || kind === 'num' ? 'number' : 'text' });
      if (kind === 'num') control.step = 'any';
    }
    const read = () => {
      if (kind === 'bool') return control.checked;
      if (kind === 'int' || kind === 'num') return control.value.trim() === '' ? null : Number(control.value);
      if (kind === 'list') return control.value.split(',').map((s) => s.trim()).filter((s) => s !== '');
      if (kind === 'ints') return control.value.split(',').map((s) => s.trim()).filter((s) => s !== '').map(Number);
      return control.value;
    };
    const write = (v) => {
      if (kind === 'bool') control.checked = !!v;
      else if (kind === 'list' || kind === 'ints') control.value = (v || []).join(', ');
      else control.value = v ?? '';
    };
    const row = el('label', { className: kind === 'bool' ? 'field field-bool' : 'field' }, el('span', { textContent: label }), control);
    return { key, row, read, write };
  }

  function form(section) {
    const inputs = section.fields.map((f) => input(section, f));
    const status = el('p', { id: `status-${section.id}`, className: 'save-status' });
    const save = el('button', { id: `save-${section.id}`, type: 'button', textContent: 'Save' });
    const box = el('fieldset', { id: `section-${section.id}`, className: 'settings-section', disabled: true },
      el('legend', { textContent: section.title }), ...inputs.map((i) => i.row), el('div', { className: 'screen-actions' }, status, save));
    let loaded = null;

    async function load() {
      try {
        loaded = await section.load();
        for (const i of inputs) i.write(loaded[i.key]);
        box.disabled = false;
        box.dataset.loaded = 'true';
      } catch (e) {
        status.textContent = e.status === 404 ? 'Not available in this version yet.' : e.message;
        status.dataset.result = 'error';
      }
    }

    save.addEventListener('click', async () => {
      // The whole section is sent: members this form does not show keep their loaded values.
      const value = { ...loaded };
      for (const i of inputs) value[i.key] = i.read();
      save.disabled = true;
      status.textContent = 'Saving…';
      delete status.dataset.result;
      try {
        await corvane.invoke(section.set, { [section.arg]: value });
        status.textContent = 'Saved';
        status.dataset.result = 'ok';
        await load();
      } catch (e) {
        status.textContent = e.message;
        status.dataset.result = 'error';
      }
      save.disabled = false;
    });
    return { box, load };
  }

  const forms = sections.map(form);
  const close = el('button', { id: 'settings-close', type: 'button', textContent: 'Close' });
  const screen = el('section', { id: 'settings-screen', className: 'screen-overlay', hidden: true },
    el('div', { className: 'screen-panel' }, el('h2', { textContent: 'Settings' }), ...forms.map((f) => f.box),
      el('div', { className: 'screen-actions' }, close)));
  const open = el('button', { id: 'open-settings', type: 'button', textContent: 'Settings' });
  open.addEventListener('click', () => {
    screen.hidden = false;
    for (const f of forms) f.load();
  });
  close.addEventListener('click', () => { screen.hidden = true; });

  const header = document.querySelector('header') || document.body;
  header.append(open);
  document.body.append(screen);
})();

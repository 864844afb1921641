// Building blocks for the screens of the main window, added to window.corvane: el(tag, props,
// ...children) makes an element (props are set as properties, "dataset" is merged into the
// element's data attributes) and field(label, control) wraps a control in its label.
'use strict';

(() => {
  const corvane = window.corvane;
  if (!corvane) return;

  function el(tag, props = {}, ...children) {
    const node = document.createElement(tag);
    for (const [k, v] of Object.entries(props)) {
      if (k === 'dataset') Object.assign(node.dataset, v);
      else node[k] = v;
    }
    for (const c of children) node.append(c);
    return node;
  }

  function field(label, control) {
    return el('label', { className: 'field' }, el('span', { textContent: label }), control);
  }

  corvane.el = el;
  corvane.field = field;
})();

// The component library as the screens use it: Preact with htm templates and signals. Text put
// into a template (`${value}`) is always a text node or a property, never markup; no screen sets
// innerHTML or dangerouslySetInnerHTML.
import { h, render, Fragment, createRef, createContext } from '../vendor/preact.js';
import { useState, useEffect, useLayoutEffect, useRef, useMemo, useCallback, useContext, useId } from '../vendor/preact-hooks.js';
import { signal, computed, effect, batch, useSignal, useComputed, useSignalEffect } from '../vendor/signals.js';
import htm from '../vendor/htm.js';

export const html = htm.bind(h);
export {
  h, render, Fragment, createRef, createContext,
  useState, useEffect, useLayoutEffect, useRef, useMemo, useCallback, useContext, useId,
  signal, computed, effect, batch, useSignal, useComputed, useSignalEffect,
};

// Runs fn now and every `ms` while the component is shown; fn may be async.
export function usePoll(fn, ms, deps = []) {
  useEffect(() => {
    let alive = true;
    const tick = () => { if (alive) Promise.resolve(fn()).catch((e) => console.error(e.message)); };
    tick();
    const id = ms ? setInterval(tick, ms) : 0;
    return () => { alive = false; if (id) clearInterval(id); };
  }, deps);
}

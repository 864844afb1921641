// What every screen shares about the terminal and the trading day: the engine's status (polled
// every 2 s and after each engine event) and the active challenge (every 15 s).
import { signal, computed } from './html.js';
import { invoke, on } from './ipc.js';

export const status = signal(null);        // the get_status answer
export const statusError = signal(null);   // its refusal sentence
export const challenge = signal(undefined); // the active challenge, null when none, undefined unknown
// The account's money: currency and digits as the terminal reports them, USD and 2 until then.
export const account = signal({ currency: '', digits: 2 });

export const halted = computed(() => !!(status.value && status.value.limits && status.value.limits.trading_halted));

// Today's result against the day's starting equity: { money, pct } or null.
export const today = computed(() => {
  const day = status.value && status.value.day;
  if (!day || day.start_equity == null || day.equity == null || !(day.start_equity > 0)) return null;
  return { money: day.equity - day.start_equity, pct: ((day.equity - day.start_equity) / day.start_equity) * 100 };
});

export async function refreshStatus() {
  try {
    status.value = await invoke('get_status');
    statusError.value = null;
  } catch (e) {
    statusError.value = e.message;
  }
}

export async function refreshChallenge() {
  try {
    challenge.value = (await invoke('challenge_overview')).active ?? null;
  } catch {
    challenge.value = undefined;
  }
}

async function refreshAccount() {
  if (!status.value || !status.value.ea_online) return;
  try {
    const a = await invoke('get_account');
    const f = (a && (a.fields || a)) || {};
    const currency = f.CURRENCY ?? f.currency;
    const digits = Number(f.CURRENCY_DIGITS ?? f.currency_digits);
    account.value = {
      currency: typeof currency === 'string' ? currency : '',
      digits: Number.isInteger(digits) ? digits : 2,
    };
  } catch { /* keep what is known */ }
}

let started = false;
let pending = 0;
export function startStatus() {
  if (started) return;
  started = true;
  let wasOnline = false;
  const tick = async () => {
    await refreshStatus();
    const online = !!(status.value && status.value.ea_online);
    if (online && !wasOnline) refreshAccount();
    wasOnline = online;
  };
  tick();
  refreshChallenge();
  setInterval(tick, 2000);
  setInterval(refreshChallenge, 15000);
  on('engine-event', (e) => {
    if (!e || e.type === 'tick' || pending) return;
    pending = setTimeout(() => { pending = 0; tick(); refreshChallenge(); }, 100);
  });
}

// Number, money and time texts for every screen, in one place. Pure functions: no page, no
// requests; `locale` and `zone` default to the computer's own and are given by the tests.
//
// Money uses the account's currency and digits ({ currency: 'USD', digits: 2 }). Trade and bar
// times are on the broker's clock: a broker wall time is the UTC time shifted by the broker's
// offset (seconds), written as it stands; local times carry the zone's abbreviation.

const kMissing = '–';
const numberFormats = new Map();

function numberFormat(locale, digits) {
  const key = `${locale ?? ''}|${digits}`;
  let f = numberFormats.get(key);
  if (!f) {
    f = new Intl.NumberFormat(locale, { minimumFractionDigits: digits, maximumFractionDigits: digits });
    numberFormats.set(key, f);
  }
  return f;
}

const missing = (v) => v === null || v === undefined || v === '' || !Number.isFinite(Number(v));

// 1234.5 with 2 digits: "1,234.50" (en-US). A missing or non-finite value: "–".
export function number(v, digits = 2, { locale, sign = false } = {}) {
  if (missing(v)) return kMissing;
  const n = Number(v);
  const text = numberFormat(locale, digits).format(Math.abs(n));
  const zero = Number(n.toFixed(digits)) === 0;
  if (n < 0 && !zero) return `-${text}`;
  return sign && !zero ? `+${text}` : text;
}

// Money in the account's currency: "10,050.00 USD"; with sign, "+50.00 USD".
export function money(v, account = {}, { locale, sign = false } = {}) {
  if (missing(v)) return kMissing;
  const digits = Number.isInteger(account.digits) && account.digits >= 0 && account.digits <= 8 ? account.digits : 2;
  const text = number(v, digits, { locale, sign });
  return account.currency ? `${text} ${account.currency}` : text;
}

// 0.5 as "+0.50%" with sign; the value is already in percent.
export function percent(v, digits = 2, { locale, sign = false } = {}) {
  if (missing(v)) return kMissing;
  return `${number(v, digits, { locale, sign })}%`;
}

// A price with the symbol's digits; lots with two.
export const price = (v, digits = 5, opts) => number(v, digits, opts);
export const lots = (v, opts) => number(v, 2, opts);

// "1 position", "12,000 rows".
export function count(n, one, many = `${one}s`, { locale } = {}) {
  return `${numberFormat(locale, 0).format(n)} ${n === 1 ? one : many}`;
}

const pad = (n, w = 2) => String(n).padStart(w, '0');
const civil = (d) => `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())} ${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}`;
const withSeconds = (d, text) => `${text}:${pad(d.getUTCSeconds())}`;
const zoneFormats = new Map();

function zoneFormat(zone, locale) {
  const key = `${zone ?? ''}|${locale ?? ''}`;
  let f = zoneFormats.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(locale, {
      timeZone: zone, hourCycle: 'h23', numberingSystem: 'latn', year: 'numeric', month: '2-digit', day: '2-digit',
      hour: '2-digit', minute: '2-digit', second: '2-digit', timeZoneName: 'short',
    });
    zoneFormats.set(key, f);
  }
  return f;
}

// Local wall time of epoch ms: "2026-03-29 02:30 BST" (with seconds when asked); the zone's
// abbreviation is the locale's.
export function localTime(ms, { zone, locale, seconds = false } = {}) {
  if (missing(ms)) return kMissing;
  const parts = {};
  for (const p of zoneFormat(zone, locale).formatToParts(new Date(Number(ms)))) parts[p.type] = p.value;
  const text = `${parts.year}-${parts.month}-${parts.day} ${parts.hour}:${parts.minute}${seconds ? `:${parts.second}` : ''}`;
  return `${text} ${parts.timeZoneName}`;
}

// The broker's wall time of epoch ms, given the broker's offset from UTC in seconds.
export function brokerTime(ms, offsetS, { seconds = false } = {}) {
  if (missing(ms) || missing(offsetS)) return kMissing;
  const d = new Date(Number(ms) + Number(offsetS) * 1000);
  return seconds ? withSeconds(d, civil(d)) : civil(d);
}

// A broker-clock count of seconds (bar times) as epoch ms, given the broker's offset.
export function brokerSecondsToMs(t, offsetS) {
  return (Number(t) - Number(offsetS)) * 1000;
}

// A broker-clock count of seconds written as it stands (no zone shift).
export function brokerSecondsText(t, { seconds = false } = {}) {
  if (missing(t)) return kMissing;
  const d = new Date(Number(t) * 1000);
  return seconds ? withSeconds(d, civil(d)) : civil(d);
}

// Local time with the broker's beside it when the offset is known:
// "2026-03-29 02:30 BST (broker 2026-03-29 04:30)".
export function timeWithBroker(ms, offsetS, opts = {}) {
  const local = localTime(ms, opts);
  if (missing(ms) || missing(offsetS)) return local;
  return `${local} (broker ${brokerTime(ms, offsetS, opts)})`;
}

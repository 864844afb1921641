// The format helpers of the web UI, as a table of cases: money with the account's digits, signs,
// missing values, and local time with the broker's beside it across the clock changes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as f from '../../ui/lib/format.js';

const usd = { currency: 'USD', digits: 2 };
const en = { locale: 'en-US' };
const london = { zone: 'Europe/London', locale: 'en-GB' };
const utc = (...a) => Date.UTC(...a);

const cases = [
  ['money with the account digits', () => f.money(1234.5, usd, en), '1,234.50 USD'],
  ['money with no digits rounds half away', () => f.money(1234.5, { currency: 'JPY', digits: 0 }, en), '1,235 JPY'],
  ['money with eight digits', () => f.money(1.23456, { currency: 'BTC', digits: 8 }, en), '1.23456000 BTC'],
  ['money in another locale', () => f.money(-1234.5, { currency: 'EUR', digits: 2 }, { locale: 'de-DE' }), '-1.234,50 EUR'],
  ['money with a sign', () => f.money(50, usd, { ...en, sign: true }), '+50.00 USD'],
  ['a loss keeps its minus with a sign', () => f.money(-50, usd, { ...en, sign: true }), '-50.00 USD'],
  ['a loss that rounds to zero has no minus', () => f.money(-0.004, usd, { ...en, sign: true }), '0.00 USD'],
  ['unknown digits fall back to two', () => f.money(3, { currency: 'USD', digits: 11 }, en), '3.00 USD'],
  ['money before the account is known', () => f.money(3, {}, en), '3.00'],
  ['money from a numeric text', () => f.money('10050', usd, en), '10,050.00 USD'],
  ['missing money', () => f.money(null, usd), '–'],
  ['money that is no number', () => f.money('abc', usd), '–'],
  ['infinite money', () => f.money(Infinity, usd), '–'],
  ['percent with a sign', () => f.percent(0.5, 2, { ...en, sign: true }), '+0.50%'],
  ['zero percent has no sign', () => f.percent(0, 2, { ...en, sign: true }), '0.00%'],
  ['a price with the symbol digits', () => f.price(1.234567, 5, en), '1.23457'],
  ['lots', () => f.lots(0.1, en), '0.10'],
  ['one of a count', () => f.count(1, 'position', 'positions', en), '1 position'],
  ['a long count', () => f.count(10000, 'row', 'rows', en), '10,000 rows'],
  // London moves from GMT to BST at 01:00 UTC on 2026-03-29 and back at 01:00 UTC on 2026-10-25;
  // the broker's clock stays at UTC+2 in these cases, so the gap between the two changes.
  ['local before the spring change', () => f.localTime(utc(2026, 2, 29, 0, 30), london), '2026-03-29 00:30 GMT'],
  ['local after the spring change', () => f.localTime(utc(2026, 2, 29, 1, 30), london), '2026-03-29 02:30 BST'],
  ['broker before the spring change', () => f.brokerTime(utc(2026, 2, 29, 0, 30), 7200), '2026-03-29 02:30'],
  ['broker after the spring change', () => f.brokerTime(utc(2026, 2, 29, 1, 30), 7200), '2026-03-29 03:30'],
  ['both before the autumn change', () => f.timeWithBroker(utc(2026, 9, 25, 0, 30), 10800, london), '2026-10-25 01:30 BST (broker 2026-10-25 03:30)'],
  ['both after the autumn change: the repeated local hour', () => f.timeWithBroker(utc(2026, 9, 25, 1, 30), 10800, london), '2026-10-25 01:30 GMT (broker 2026-10-25 04:30)'],
  ['with seconds', () => f.timeWithBroker(utc(2026, 0, 5, 9, 7, 3), 7200, { ...london, seconds: true }), '2026-01-05 09:07:03 GMT (broker 2026-01-05 11:07:03)'],
  ['a negative broker offset crosses the day back', () => f.brokerTime(utc(2026, 0, 1, 1, 0), -18000), '2025-12-31 20:00'],
  ['an unknown broker offset shows local time only', () => f.timeWithBroker(utc(2026, 2, 29, 1, 30), null, london), '2026-03-29 02:30 BST'],
  ['a broker time without an offset', () => f.brokerTime(utc(2026, 2, 29, 1, 30), undefined), '–'],
  ['a missing time', () => f.localTime(null, london), '–'],
  ['a bar time written as it stands', () => f.brokerSecondsText(utc(2026, 2, 29, 3, 30) / 1000), '2026-03-29 03:30'],
  ['a bar time back to epoch ms', () => f.brokerSecondsToMs(utc(2026, 2, 29, 3, 30) / 1000, 7200), utc(2026, 2, 29, 1, 30)],
];

for (const [name, run, want] of cases) {
  test(name, () => assert.equal(run(), want));
}

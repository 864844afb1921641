#!/usr/bin/env python3
"""Reference values for the indicator engine, computed independently with the standard library.

Writes bars.csv (a seeded daily series with trending, ranging and volatile stretches, flat runs and
a run without volume) and bars_h1.csv (seeded hourly bars on weekdays that start in the middle of a
day, with a flat run), and for each its reference file (reference.csv, reference_h1.csv: one column
per indicator line, "id:line", and "id:@vote" for the vote of ids whose vote is not one of their
lines), and the notes of each (notes.tsv, notes_h1.tsv: id, bar and text, tab-separated). Run by
hand from this folder; the outputs are committed and the tests only compare against
them.
The comparison mode of each id is in modes.txt.
"""
import csv
import math
import random

NAN = float("nan")
N_BARS = 2500
NOTES = {}  # id -> [(bar, text)], filled by the compute functions


def note(id_, bar, text):
    NOTES.setdefault(id_, []).append((bar, text))


def num_text(x):
    """A number as the reading texts write it: 5 significant-ish decimals, trailing zeros cut."""
    if not isnum(x):
        return "n/a"
    if x == 0:
        return "0"
    a = abs(x)
    mag = math.floor(math.log10(a))
    d = min(max(5 - mag, 1), 5) if a >= 1 else min(max(2 - mag, 5), 10)
    t = f"{x:.{d}f}"
    if "." in t:
        t = t.rstrip("0").rstrip(".")
    return t


def isnum(x):
    return x == x and x not in (math.inf, -math.inf)


def make_bars():
    rnd = random.Random(20261217)
    bars, price = [], 100.0
    for i in range(N_BARS):
        phase = (i // 250) % 5
        flat = 900 <= i < 930 or 1700 <= i < 1712
        if flat:
            o = h = l = c = price
        else:
            drift = {0: 0.12, 1: 0.0, 2: -0.1, 3: 0.0, 4: 0.05}[phase]
            vol = 2.5 if phase == 3 else 0.8
            o = price
            c = max(5.0, o + drift + rnd.gauss(0, vol))
            h = max(o, c) + abs(rnd.gauss(0, vol / 2))
            l = min(o, c) - abs(rnd.gauss(0, vol / 2))
        v = 0.0 if 1200 <= i < 1260 else float(rnd.randint(50, 5000))
        day = 19358 + i  # 2023-01-01 onward
        y, m, d = civil(day)
        bars.append((f"{y:04d}.{m:02d}.{d:02d} 00:00", round(o, 5), round(h, 5), round(l, 5), round(c, 5), v))
        price = round(c, 5)
    return bars


def civil(z):
    z += 719468
    era = (z if z >= 0 else z - 146096) // 146097
    doe = z - era * 146097
    yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365
    y = yoe + era * 400
    doy = doe - (365 * yoe + yoe // 4 - yoe // 100)
    mp = (5 * doy + 2) // 153
    d = doy - (153 * mp + 2) // 5 + 1
    m = mp + 3 if mp < 10 else mp - 9
    return (y + (m <= 2), m, d)


def window(x, i, n):
    if i + 1 < n:
        return None
    w = x[i + 1 - n:i + 1]
    return w if all(isnum(v) for v in w) else None


def sma(x, n):
    out = [NAN] * len(x)
    for i in range(len(x)):
        w = window(x, i, n)
        if w is not None:
            out[i] = math.fsum(w) / n
    return out


def smooth(x, n, a):
    out, v, seed, cnt = [NAN] * len(x), None, 0.0, 0
    for i, xi in enumerate(x):
        if not isnum(xi):
            v, seed, cnt = None, 0.0, 0
            continue
        if v is None:
            seed += xi
            cnt += 1
            if cnt == n:
                v = seed / n
                out[i] = v
        else:
            v = (1 - a) * v + a * xi
            out[i] = v
    return out


def ema(x, n):
    return smooth(x, n, 2.0 / (n + 1))


def wilder(x, n):
    return smooth(x, n, 1.0 / n)


def wma(x, n):
    out = [NAN] * len(x)
    for i in range(len(x)):
        w = window(x, i, n)
        if w is not None:
            out[i] = sum((k + 1) * v for k, v in enumerate(w)) / (n * (n + 1) / 2)
    return out


def stdev(x, n):
    out = [NAN] * len(x)
    if n < 2:
        return out
    for i in range(len(x)):
        w = window(x, i, n)
        if w is not None:
            m = sum(w) / n
            out[i] = math.sqrt(sum((v - m) ** 2 for v in w) / n)
    return out


def highest(x, n):
    return [max(w) if (w := window(x, i, n)) is not None else NAN for i in range(len(x))]


def lowest(x, n):
    return [min(w) if (w := window(x, i, n)) is not None else NAN for i in range(len(x))]


def rsum(x, n):
    return [math.fsum(w) if (w := window(x, i, n)) is not None else NAN for i in range(len(x))]


def true_range(H, L, C):
    out = []
    for i in range(len(C)):
        r = H[i] - L[i]
        if i:
            r = max(r, abs(H[i] - C[i - 1]), abs(L[i] - C[i - 1]))
        out.append(r)
    return out


def sub(a, b):
    return [x - y for x, y in zip(a, b)]


def rsi(x, n):
    g, l = [NAN], [NAN]
    for i in range(1, len(x)):
        d = x[i] - x[i - 1]
        g.append(max(d, 0.0))
        l.append(max(-d, 0.0))
    ag, al = wilder(g, n), wilder(l, n)
    out = []
    for a, b in zip(ag, al):
        if not (isnum(a) and isnum(b)):
            out.append(NAN)
        elif b == 0:
            out.append(50.0 if a == 0 else 100.0)
        else:
            out.append(100 - 100 / (1 + a / b))
    return out


def compute(bars):
    O = [b[1] for b in bars]
    H = [b[2] for b in bars]
    L = [b[3] for b in bars]
    C = [b[4] for b in bars]
    V = [b[5] for b in bars]
    n_ = len(C)
    TP = [(h + l + c) / 3 for h, l, c in zip(H, L, C)]
    cols = {}
    cols["sma:sma"] = sma(C, 50)
    cols["ema:ema"] = ema(C, 50)
    cols["wma:wma"] = wma(C, 50)
    raw = sub([2 * v for v in wma(C, 10)], wma(C, 21))
    cols["hma:hma"] = wma(raw, round(math.sqrt(21)))
    macd = sub(ema(C, 12), ema(C, 26))
    sig = ema(macd, 9)
    cols["macd:macd"], cols["macd:signal"], cols["macd:hist"] = macd, sig, sub(macd, sig)
    cols["rsi:rsi"] = rsi(C, 14)
    cols["atr:atr"] = wilder(true_range(H, L, C), 14)
    # directional movement
    pdm, mdm = [NAN], [NAN]
    for i in range(1, n_):
        up, dn = H[i] - H[i - 1], L[i - 1] - L[i]
        pdm.append(up if up > dn and up > 0 else 0.0)
        mdm.append(dn if dn > up and dn > 0 else 0.0)
    tr = true_range(H, L, C)
    tr[0] = NAN
    atr, ap, am = wilder(tr, 14), wilder(pdm, 14), wilder(mdm, 14)
    pdi = [100 * a / t if isnum(t) and t > 0 else NAN for a, t in zip(ap, atr)]
    mdi = [100 * a / t if isnum(t) and t > 0 else NAN for a, t in zip(am, atr)]
    dx = []
    for p, m in zip(pdi, mdi):
        s = p + m
        dx.append(NAN if not isnum(s) else (100 * abs(p - m) / s if s > 0 else 0.0))
    cols["dmi:+di"], cols["dmi:-di"], cols["dmi:adx"] = pdi, mdi, wilder(dx, 14)
    # aroon, ties to the most recent bar
    up, dn = [NAN] * n_, [NAN] * n_
    for i in range(25, n_):
        w = H[i - 25:i + 1]
        p = max(k for k in range(26) if w[k] == max(w))
        up[i] = (25 - (25 - p)) * 100 / 25
        w = L[i - 25:i + 1]
        p = max(k for k in range(26) if w[k] == min(w))
        dn[i] = (25 - (25 - p)) * 100 / 25
    cols["aroon:up"], cols["aroon:down"] = up, dn
    hh, ll = highest(H, 14), lowest(L, 14)
    rawk = [NAN if not isnum(h - l) else (50.0 if h == l else (c - l) * 100 / (h - l)) for h, l, c in zip(hh, ll, C)]
    k = sma(rawk, 3)
    cols["stoch:k"], cols["stoch:d"] = k, sma(k, 3)
    cols["willr:%r"] = [NAN if not isnum(h - l) else (-50.0 if h == l else (h - c) * -100 / (h - l))
                        for h, l, c in zip(hh, ll, C)]
    cci, avg = [NAN] * n_, sma(TP, 20)
    for i in range(n_):
        w = window(TP, i, 20)
        if w is None:
            continue
        m = sum(w) / 20
        md = sum(abs(v - m) for v in w) / 20
        cci[i] = (TP[i] - avg[i]) / (0.015 * md) if md > 0 else 0.0
    cols["cci:cci"] = cci
    g, l = [NAN], [NAN]
    for i in range(1, n_):
        d = C[i] - C[i - 1]
        g.append(max(d, 0.0))
        l.append(max(-d, 0.0))
    sg, sl = rsum(g, 9), rsum(l, 9)
    cols["cmo:cmo"] = [NAN if not (isnum(a) and isnum(b)) else (0.0 if a + b == 0 else 100 * (a - b) / (a + b))
                       for a, b in zip(sg, sl)]
    cols["roc:roc"] = [NAN] * 12 + [(C[i] - C[i - 12]) / C[i - 12] * 100 for i in range(12, n_)]
    cols["momentum:momentum"] = [NAN] * 10 + [C[i] - C[i - 10] for i in range(10, n_)]
    mid, sd = sma(C, 20), stdev(C, 20)
    cols["bollinger:mid"] = mid
    cols["bollinger:upper"] = [m + 2 * s for m, s in zip(mid, sd)]
    cols["bollinger:lower"] = [m - 2 * s for m, s in zip(mid, sd)]
    kmid, katr = ema(C, 20), wilder(true_range(H, L, C), 10)
    cols["keltner:mid"] = kmid
    cols["keltner:upper"] = [m + 2 * a for m, a in zip(kmid, katr)]
    cols["keltner:lower"] = [m - 2 * a for m, a in zip(kmid, katr)]
    dh, dl = highest(H, 20), lowest(L, 20)
    cols["donchian:upper"] = [NAN] + dh[:-1]
    state = 0
    for i in range(1, n_):
        up_, lo_ = dh[i - 1], dl[i - 1]
        if not isnum(up_):
            continue
        if C[i] > up_:
            if state <= 0:
                note("donchian", i, "broke above the 20-bar high")
            state = 1
        elif C[i] < lo_:
            if state >= 0:
                note("donchian", i, "broke below the 20-bar low")
            state = -1
    cols["donchian:lower"] = [NAN] + dl[:-1]
    cols["stdev:stdev"] = stdev(C, 20)
    obv = [0.0]
    for i in range(1, n_):
        s = 1 if C[i] > C[i - 1] else (-1 if C[i] < C[i - 1] else 0)
        obv.append(obv[-1] + V[i] * s)
    cols["obv:obv"], cols["obv:signal"] = obv, ema(obv, 20)
    clv = [((c - l) - (h - c)) / (h - l) if h - l > 0 else 0.0 for h, l, c in zip(H, L, C)]
    ad, acc = [], 0.0
    for c_, v in zip(clv, V):
        acc += c_ * v
        ad.append(acc)
    cols["ad:ad"], cols["ad:signal"] = ad, ema(ad, 20)
    s_, v_ = rsum([c_ * v for c_, v in zip(clv, V)], 20), rsum(V, 20)
    cols["cmf:cmf"] = [NAN if not isnum(a) else (a / b if b > 0 else 0.0) for a, b in zip(s_, v_)]
    pos, neg = [NAN], [NAN]
    for i in range(1, n_):
        pos.append(TP[i] * V[i] if TP[i] > TP[i - 1] else 0.0)
        neg.append(TP[i] * V[i] if TP[i] < TP[i - 1] else 0.0)
    P, Q = rsum(pos, 14), rsum(neg, 14)
    cols["mfi:mfi"] = [NAN if not (isnum(p) and isnum(q)) else (50.0 if p + q == 0 else 100 * p / (p + q))
                       for p, q in zip(P, Q)]
    A, VV = rsum([c * v for c, v in zip(C, V)], 20), rsum(V, 20)
    cols["vwma:vwma"] = [a / b if isnum(b) and b > 0 else NAN for a, b in zip(A, VV)]
    avg20 = sma(C, 20)
    cols["dpo:dpo"] = [NAN] * 11 + [C[i - 11] - avg20[i] for i in range(11, n_)]
    pr, rg = [NAN], [NAN]
    for i in range(1, n_):
        lo, hi = min(L[i], C[i - 1]), max(H[i], C[i - 1])
        pr.append(C[i] - lo)
        rg.append(hi - lo)

    def pavg(n):
        sp, sr = rsum(pr, n), rsum(rg, n)
        return [NAN if not (isnum(a) and isnum(b)) else (a / b if b > 0 else 0.5) for a, b in zip(sp, sr)]
    a7, a14, a28 = pavg(7), pavg(14), pavg(28)
    cols["ultimate:uo"] = [100 * (4 * a + 2 * b + c) / 7 for a, b, c in zip(a7, a14, a28)]
    m1 = [NAN] + [C[i] - C[i - 1] for i in range(1, n_)]
    dm = ema(ema(m1, 25), 13)
    da = ema(ema([abs(v) for v in m1], 25), 13)
    tsi = [NAN if not isnum(b) else (100 * a / b if b > 0 else (0.0 if b == 0 else NAN)) for a, b in zip(dm, da)]
    cols["tsi:tsi"], cols["tsi:signal"] = tsi, ema(tsi, 7)
    value, slope = [NAN] * n_, [NAN] * n_
    for i in range(n_):
        w = window(C, i, 50)
        if w is None:
            continue
        xm = 49 / 2
        ym = sum(w) / 50
        b = sum((k - xm) * (v - ym) for k, v in enumerate(w)) / sum((k - xm) ** 2 for k in range(50))
        slope[i] = b
        value[i] = ym + b * (49 - xm)
    cols["linreg:value"], cols["linreg:slope"] = value, slope
    m20, s20 = sma(C, 20), stdev(C, 20)
    cols["zscore:z"] = [NAN if not isnum(s) else ((c - m) / s if s > 0 else 0.0) for c, m, s in zip(C, m20, s20)]
    kama = [NAN] * n_
    fast, slow = 2 / 3, 2 / 31
    for i in range(10, n_):
        ch = abs(C[i] - C[i - 10])
        vo = sum(abs(C[k] - C[k - 1]) for k in range(i - 9, i + 1))
        e = ch / vo if vo > 0 else 0.0
        sc = (slow + e * (fast - slow)) ** 2
        kama[i] = C[i] if not isnum(kama[i - 1]) else kama[i - 1] + (C[i] - kama[i - 1]) * sc
    cols["kama:kama"] = kama
    # EWMAC 16/64 over the volatility of one-bar changes (25 changes ending at each bar).
    f16, s64 = ema(C, 16), ema(C, 64)
    sig_ = [NAN] * n_
    for j in range(25, n_):
        ch = [C[k + 1] - C[k] for k in range(j - 25, j)]
        mu = sum(ch) / 25
        sig_[j] = math.sqrt(sum((c - mu) ** 2 for c in ch) / 25)
    cols["ewmac:forecast"] = [NAN if not (isnum(a) and isnum(b) and isnum(s) and s > 0)
                              else max(-20.0, min(20.0, 15 / 4 * (a - b) / s)) for a, b, s in zip(f16, s64, sig_)]
    cols["mom12:sign"] = [NAN] * 252 + [(10.0 if C[i] > C[i - 252] else -10.0 if C[i] < C[i - 252] else 0.0)
                                        for i in range(252, n_)]
    # Parabolic SAR 0.02 / 0.2
    sar_line = [NAN] * n_
    upt = C[1] >= C[0]
    sar = min(L[0], L[1]) if upt else max(H[0], H[1])
    ep = max(H[0], H[1]) if upt else min(L[0], L[1])
    af = 0.02
    for i in range(2, n_):
        sar = sar + af * (ep - sar)
        if upt:
            sar = min(sar, L[i - 1], L[i - 2])
            if L[i] < sar:
                note("psar", i, "SAR flipped bearish")
                sar, upt, ep, af = ep, False, L[i], 0.02
            elif H[i] > ep:
                ep, af = H[i], min(af + 0.02, 0.2)
        else:
            sar = max(sar, H[i - 1], H[i - 2])
            if H[i] > sar:
                note("psar", i, "SAR flipped bullish")
                sar, upt, ep, af = ep, True, H[i], 0.02
            elif L[i] < ep:
                ep, af = L[i], min(af + 0.02, 0.2)
        sar_line[i] = sar
    cols["psar:sar"] = sar_line
    # SuperTrend 10 / 3
    st_atr = wilder(true_range(H, L, C), 10)
    stop, direc = [NAN] * n_, [NAN] * n_
    ub = lb = None
    d = 0
    for i in range(n_):
        if not isnum(st_atr[i]):
            continue
        mid_ = (H[i] + L[i]) * 0.5
        bu, bl = mid_ + 3 * st_atr[i], mid_ - 3 * st_atr[i]
        pc = C[i - 1] if i else C[0]
        first = ub is None
        if first or pc > ub or bu < ub:
            ub = bu
        if lb is None or pc < lb or bl > lb:
            lb = bl
        if first:
            d = -1 if C[i] < mid_ else 1
        elif d == -1 and C[i] > ub:
            note("supertrend", i, "flipped bullish")
            d = 1
        elif d == 1 and C[i] < lb:
            note("supertrend", i, "flipped bearish")
            d = -1
        stop[i] = lb if d == 1 else ub
        direc[i] = float(d)
    cols["supertrend:stop"], cols["supertrend:direction"] = stop, direc
    # Ichimoku 9 / 26 / 52, spans shifted by the Kijun period
    def mp(n):
        return [(h + l) / 2 for h, l in zip(highest(H, n), lowest(L, n))]
    ten, kij, sb = mp(9), mp(26), mp(52)
    sa = [(a + b) * 0.5 for a, b in zip(ten, kij)]
    A_ = [NAN] * 26 + sa[:-26]
    B_ = [NAN] * 26 + sb[:-26]
    cols["ichimoku:tenkan"], cols["ichimoku:kijun"] = ten, kij
    cols["ichimoku:cloud_top"] = [max(a, b) if isnum(a) and isnum(b) else NAN for a, b in zip(A_, B_)]
    cols["ichimoku:cloud_bottom"] = [min(a, b) if isnum(a) and isnum(b) else NAN for a, b in zip(A_, B_)]
    # Vortex 14
    vp, vm = [NAN], [NAN]
    for i in range(1, n_):
        vp.append(abs(H[i] - L[i - 1]))
        vm.append(abs(L[i] - H[i - 1]))
    trv = true_range(H, L, C)
    trv[0] = NAN
    sp, sm, st = rsum(vp, 14), rsum(vm, 14), rsum(trv, 14)
    cols["vortex:vi+"] = [a / t if isnum(t) and t > 0 else NAN for a, t in zip(sp, st)]
    cols["vortex:vi-"] = [a / t if isnum(t) and t > 0 else NAN for a, t in zip(sm, st)]
    er = ema([h - l for h, l in zip(H, L)], 10)
    cols["chaikin_vol:chaikin_vol%"] = [NAN] * 10 + [(er[i] - er[i - 10]) / er[i - 10] * 100 if er[i - 10] != 0 else NAN
                                                     for i in range(10, n_)]

    def vindex(rising):
        idx = [1000.0]
        for i in range(1, n_):
            g = C[i] / C[i - 1] if C[i - 1] > 0 else 1.0
            take = V[i] > V[i - 1] if rising else V[i] < V[i - 1]
            idx.append(idx[-1] * g if take else idx[-1])
        return idx
    cols["pvi:pvi"], cols["nvi:nvi"] = vindex(True), vindex(False)
    raw = [NAN] + [((H[i] - L[i]) * ((H[i] + L[i]) / 2 - (H[i - 1] + L[i - 1]) / 2) / V[i] * 1000000 if V[i] > 0 else 0.0)
                   for i in range(1, n_)]
    cols["emv:emv"] = sma(raw, 14)
    cols["force:force"] = ema([NAN] + [(C[i] - C[i - 1]) * V[i] for i in range(1, n_)], 13)
    vf = [NAN] + [V[i] * (1 if TP[i] > TP[i - 1] else -1 if TP[i] < TP[i - 1] else 0) for i in range(1, n_)]
    kvo = sub(ema(vf, 34), ema(vf, 55))
    cols["klinger:kvo"], cols["klinger:signal"] = kvo, ema(kvo, 13)
    vf5, vs20 = ema(V, 5), ema(V, 20)
    cols["vol_osc:osc%"] = [(f - s) / s * 100 if isnum(s) and s > 0 else NAN for f, s in zip(vf5, vs20)]
    return cols



# ---------------------------------------------------------------------------------------------
# Further helpers

def pct_change(x, n):
    return [NAN] * min(n, len(x)) + [(x[i] - x[i - n]) / x[i - n] * 100 if x[i - n] != 0 else NAN
                                     for i in range(n, len(x))]


def pct_rank(x, L):
    out = [NAN] * len(x)
    for i in range(L - 1, len(x)):
        w = window(x, i, L)
        if w is not None:
            out[i] = 100 * sum(1 for v in w if v <= x[i]) / L
    return out


def swings(H, L, s):
    """Indices of swing highs and lows: strictly beyond every other bar within s bars on both sides."""
    n = len(H)
    hs, ls = [], []
    if 2 * s >= n:
        return hs, ls
    for j in range(s, n - s):
        others = [k for k in range(j - s, j + s + 1) if k != j]
        if all(H[k] < H[j] for k in others):
            hs.append(j)
        if all(L[k] > L[j] for k in others):
            ls.append(j)
    return hs, ls


def held(n, hold, warm, events):
    out = [NAN] * n
    for i in range(n):
        if i < warm:
            continue
        last = None
        for b, v in events:
            if b <= i:
                last = (b, v)
        out[i] = last[1] if last is not None and i - last[0] < hold else 0.0
    return out


def fmax(a, b):
    if not isnum(a):
        return b
    if not isnum(b):
        return a
    return max(a, b)


def fmin(a, b):
    if not isnum(a):
        return b
    if not isnum(b):
        return a
    return min(a, b)


def stoch_raw(c, h, l, n):
    hh, ll = highest(h, n), lowest(l, n)
    out = []
    for hi, lo, ci in zip(hh, ll, c):
        if not isnum(hi - lo) or not isnum(ci):
            out.append(NAN)
        elif hi == lo:
            out.append(50.0)
        else:
            out.append((ci - lo) * 100 / (hi - lo))
    return out


def cmo(x, n):
    g, l = [NAN], [NAN]
    for i in range(1, len(x)):
        d = x[i] - x[i - 1]
        g.append(max(d, 0.0) if isnum(d) else NAN)
        l.append(max(-d, 0.0) if isnum(d) else NAN)
    sg, sl = rsum(g, n), rsum(l, n)
    return [NAN if not (isnum(a) and isnum(b)) else (0.0 if a + b == 0 else 100 * (a - b) / (a + b))
            for a, b in zip(sg, sl)]


def regression(y, n):
    """Least-squares fit over each window of n values: (value at the window's end, slope, r squared)."""
    N = len(y)
    val, slo, r2 = [NAN] * N, [NAN] * N, [NAN] * N
    if n < 3 or n > N:
        return val, slo, r2
    sx = n * (n - 1) / 2
    sxx = (n - 1) * n * (2 * n - 1) / 6
    d = n * sxx - sx * sx
    for i in range(n - 1, N):
        w = window(y, i, n)
        if w is None:
            continue
        sy = sum(w)
        sxy = sum(k * v for k, v in enumerate(w))
        syy = sum(v * v for v in w)
        b = (n * sxy - sx * sy) / d
        slo[i] = b
        val[i] = (n - 1) * b + (sy - sx * b) / n
        q = n * syy - sy * sy
        r2[i] = 0.0 if q <= 0 else min(1.0, max(0.0, (n * sxy - sx * sy) ** 2 / (d * q)))
    return val, slo, r2


def parse_time(t):
    t = t.replace("T", " ").replace("-", ".")
    import datetime
    for f in ("%Y.%m.%d %H:%M:%S", "%Y.%m.%d %H:%M", "%Y.%m.%d"):
        try:
            d = datetime.datetime.strptime(t, f).replace(tzinfo=datetime.timezone.utc)
            return int(d.timestamp())
        except ValueError:
            pass
    return None


def zone_vote(v, lo, hi):
    return [NAN if not isnum(x) else (1.0 if x <= lo else (-1.0 if x >= hi else 0.0)) for x in v]


# ---------------------------------------------------------------------------------------------

def compute_more(bars, cols):
    T = [b[0] for b in bars]
    O = [b[1] for b in bars]
    H = [b[2] for b in bars]
    L = [b[3] for b in bars]
    C = [b[4] for b in bars]
    V = [b[5] for b in bars]
    N = len(C)
    TP = [(h + l + c) / 3 for h, l, c in zip(H, L, C)]
    secs = [parse_time(t) for t in T]
    day = [s // 86400 if s is not None else i for i, s in enumerate(secs)]
    out = {}

    # --- trend
    out["adx:adx"], out["adx:+di"], out["adx:-di"] = cols["dmi:adx"], cols["dmi:+di"], cols["dmi:-di"]
    osc = [u - d for u, d in zip(cols["aroon:up"], cols["aroon:down"])]
    out["aroon_osc:osc"] = osc
    out["aroon_osc:@vote"] = [NAN if not isnum(o) else max(-1.0, min(1.0, o / 100)) for o in osc]
    # VIDYA 20 over a 9-bar Chande momentum
    cm, a = cmo(C, 9), 2 / 21
    vma, v = [NAN] * N, None
    for i in range(N):
        if not isnum(cm[i]):
            continue
        if v is None:
            v = C[i]
        else:
            k = a * abs(cm[i]) / 100
            v = v * (1 - k) + k * C[i]
        vma[i] = v
    for i in range(min(N, 29)):
        vma[i] = NAN
    out["vma:vma"] = vma
    # Zig Zag 0.5 %
    up_f, dn_f = 1 + 0.5 / 100, 1 - 0.5 / 100
    piv, leg = [NAN] * N, [NAN] * N
    d, hh, ll, pivot, ext = 0, H[0], L[0], NAN, NAN
    for i in range(1, N):
        if d == 0:
            hh, ll = fmax(hh, H[i]), fmin(ll, L[i])
            if C[i] >= up_f * ll:
                d, pivot, ext = 1, ll, H[i]
            elif C[i] <= dn_f * hh:
                d, pivot, ext = -1, hh, L[i]
        elif d == -1:
            ext = fmin(ext, L[i])
            if H[i] >= up_f * ext:
                note("zigzag", i, f"swing low {num_text(ext)} confirmed")
                d, pivot, ext = 1, ext, H[i]
        else:
            ext = fmax(ext, H[i])
            if L[i] <= dn_f * ext:
                note("zigzag", i, f"swing high {num_text(ext)} confirmed")
                d, pivot, ext = -1, ext, L[i]
        if d != 0:
            leg[i], piv[i] = float(d), pivot
    out["zigzag:last_pivot"], out["zigzag:leg"] = piv, leg
    out["zigzag:@vote"] = [0.5 * x if isnum(x) else NAN for x in leg]

    # --- momentum
    r14 = rsi(C, 14)
    k = sma(stoch_raw(r14, r14, r14, 14), 3)
    out["stochrsi:k"], out["stochrsi:d"] = k, sma(k, 3)
    co = [c - o for c, o in zip(C, O)]
    hl = [h - l for h, l in zip(H, L)]

    def sym4(x):
        return [NAN] * min(3, N) + [(x[i] + 2 * x[i - 1] + 2 * x[i - 2] + x[i - 3]) / 6 for i in range(3, N)]
    an, ad = sma(sym4(co), 10), sma(sym4(hl), 10)
    rv = [NAN if not (isnum(a_) and isnum(b_)) else (a_ / b_ if b_ > 0 else (0.0 if b_ == 0 else NAN))
          for a_, b_ in zip(an, ad)]
    rs = [NAN] * N
    for i in range(3, N):
        if isnum(rv[i - 3]):
            rs[i] = (rv[i] + 2 * rv[i - 1] + 2 * rv[i - 2] + rv[i - 3]) / 6
    out["rvi:rvi"], out["rvi:signal"] = rv, rs
    out["rvi:@vote"] = [NAN if not (isnum(x) and isnum(s)) else
                        (1.0 if x > s and x > 0 else 0.5 if x > s else -1.0 if x < s and x < 0 else -0.5 if x < s else 0.0)
                        for x, s in zip(rv, rs)]
    # Fisher transform 10
    mid = [(h + l) * 0.5 for h, l in zip(H, L)]
    mh, ml = highest(mid, 10), lowest(mid, 10)
    fi, tr_ = [NAN] * N, [NAN] * N
    v, f = 0.0, 0.0
    for i in range(N):
        if not isnum(mh[i]):
            continue
        rg = mh[i] - ml[i]
        x = ((mid[i] - ml[i]) / rg - 0.5) * 0.66 if rg > 0 else 0.0
        v = max(-0.999, min(0.999, 0.67 * v + x))
        fv = 0.5 * math.log((1 + v) / (1 - v)) + 0.5 * f
        fi[i], tr_[i] = fv, f
        f = fv
    for i in range(min(N, 15)):
        fi[i] = tr_[i] = NAN
    out["fisher:fisher"], out["fisher:trigger"] = fi, tr_
    out["fisher:@vote"] = [NAN if not isnum(a_) else
                           ((1.0 if a_ < -1.5 else 0.5) if isnum(b_) and a_ > b_ else
                            (-1.0 if a_ > 1.5 else -0.5) if isnum(b_) and a_ < b_ else 0.0)
                           for a_, b_ in zip(fi, tr_)]
    # Connors RSI 3 / 2 / 100
    streak = [0.0]
    for i in range(1, N):
        s = streak[-1]
        if C[i] > C[i - 1]:
            streak.append(s + 1 if s > 0 else 1.0)
        elif C[i] < C[i - 1]:
            streak.append(s - 1 if s < 0 else -1.0)
        else:
            streak.append(0.0)
    ch1 = pct_change(C, 1)
    rank = [NAN] * N
    if 100 < N:
        for i in range(100, N):
            w = ch1[i - 100:i + 1]
            if all(isnum(x) for x in w):
                rank[i] = sum(1 for x in w[:-1] if x < w[-1]) / 100 * 100
    crsi = [(a_ + b_ + c_) / 3 for a_, b_, c_ in zip(rsi(C, 3), rsi(streak, 2), rank)]
    out["connors_rsi:crsi"] = crsi
    out["connors_rsi:@vote"] = zone_vote(crsi, 10, 90)

    # --- volatility
    mid20, sd20 = sma(C, 20), stdev(C, 20)
    width = [((m + 2 * s) - (m - 2 * s)) / m * 100 if isnum(m) and m != 0 else NAN for m, s in zip(mid20, sd20)]
    out["bb_width:width%"], out["bb_width:rank"] = width, pct_rank(width, 120)
    rk = out["bb_width:rank"]
    for i in range(1, N):
        if isnum(rk[i]) and rk[i] <= 10 and not (isnum(rk[i - 1]) and rk[i - 1] <= 10):
            note("bb_width", i, "squeeze: bands at their narrowest, a breakout often follows")
    rets = [NAN] + [math.log(C[i] / C[i - 1]) if C[i - 1] > 0 else NAN for i in range(1, N)]
    first = [s for s in secs[:200] if s is not None]
    diffs = sorted(b - a_ for a_, b in zip(first, first[1:]) if b - a_ > 0)
    ppy = max(86400 / diffs[len(diffs) // 2], 1) * 252 if diffs else 252
    hv = [s * math.sqrt(ppy) * 100 for s in stdev(rets, 20)]
    out["hv:hv%"], out["hv:rank"] = hv, pct_rank(hv, 120)
    atr20 = wilder(true_range(H, L, C), 20)
    stop, dirn = [NAN] * N, [NAN] * N
    d, st, best = 0, NAN, NAN
    for i in range(N):
        if not isnum(atr20[i]):
            continue
        K = 2 * atr20[i]
        if d == 0:
            st, d, best = C[i] - K, 1, C[i]
        elif d == 1:
            best = max(best, C[i])
            st = max(st, best - K)
            if C[i] < st:
                note("vol_stop", i, "volatility stop hit: turned bearish")
                st, d, best = C[i] + K, -1, C[i]
        else:
            best = min(best, C[i])
            st = min(st, best + K)
            if C[i] > st:
                note("vol_stop", i, "volatility stop hit: turned bullish")
                st, d, best = C[i] - K, 1, C[i]
        stop[i], dirn[i] = st, float(d)
    out["vol_stop:stop"], out["vol_stop:direction"] = stop, dirn

    # --- volume
    vw = [NAN] * N
    cv = cp = 0.0
    for i in range(N):
        if i == 0 or day[i] != day[i - 1]:
            cv = cp = 0.0
        cv += V[i]
        cp += TP[i] * V[i]
        if cv > 0 and day[i] != day[0]:
            vw[i] = cp / cv
    out["vwap:vwap"] = vw
    out["vwap:@vote"] = [NAN if not isnum(w) else (0.5 if c > w else -0.5 if c < w else 0.0) for c, w in zip(C, vw)]
    Lb, B, va = 120, 24, 0.7
    poc, vah, val = [NAN] * N, [NAN] * N, [NAN] * N
    for f_ in range(Lb - 1, N):
        idx = range(f_ - Lb + 1, f_ + 1)
        hs = [H[j] for j in idx if isnum(H[j])]
        ls = [L[j] for j in idx if isnum(L[j])]
        if not hs or not ls:
            continue
        hi, lo = max(hs), min(ls)
        if not hi > lo:
            continue
        w = (hi - lo) / B
        bins = [0.0] * B

        def binof(p):
            if not isnum(p):
                return 0
            b_ = math.floor((p - lo) / w)
            return max(b_, 0)
        for j in idx:
            hb, lb = binof(H[j]), binof(L[j])
            if hb < lb:
                continue
            hb, lb = min(hb, B - 1), min(lb, B - 1)
            for b_ in range(lb, hb + 1):
                bins[b_] += V[j] / (hb - lb + 1)
        total = sum(bins)
        if not total > 0:
            continue
        p = max(range(B), key=lambda b_: (bins[b_], -b_))
        acc, lo_b, hi_b = bins[p], p, p
        while acc < va * total:
            if lo_b == 0 and hi_b >= B - 1:
                break
            above = bins[hi_b + 1] if hi_b < B - 1 else -1.0
            below = bins[lo_b - 1] if lo_b > 0 else -1.0
            if above >= below:
                hi_b += 1
                acc += above
            else:
                lo_b -= 1
                acc += below
        poc[f_], vah[f_], val[f_] = lo + w * (p + 0.5), lo + w * (hi_b + 1), lo + w * lo_b
    out["volume_profile:poc"], out["volume_profile:vah"], out["volume_profile:val"] = poc, vah, val
    out["volume_profile:@vote"] = [NAN if not isnum(a_) else (0.5 if c > a_ else -0.5 if c < b_ else 0.0)
                                   for c, a_, b_ in zip(C, vah, val)]

    # --- statistics and cycle
    _, _, r2 = regression(C, 50)
    out["r_squared:r2"] = r2
    v100, b100, _ = regression(C, 100)
    lm, lu, ll_ = [NAN] * N, [NAN] * N, [NAN] * N
    for i in range(N):
        if not isnum(v100[i]):
            continue
        a0 = v100[i] - 99 * b100[i]
        sd = math.sqrt(sum((C[i - 99 + k] - (a0 + k * b100[i])) ** 2 for k in range(100)) / 100)
        lm[i], lu[i], ll_[i] = v100[i], v100[i] + 2 * sd, v100[i] - 2 * sd
    out["lr_channel:mid"], out["lr_channel:upper"], out["lr_channel:lower"] = lm, lu, ll_
    out["lr_channel:@vote"] = [NAN if not isnum(m) else (1.0 if c <= lo_ else -1.0 if c >= up_ else 0.0)
                               for c, m, up_, lo_ in zip(C, lm, lu, ll_)]
    lev, vel = [NAN] * N, [NAN] * N
    if N >= 20:
        m = min(N - 1, 50)
        dd = [C[k + 1] - C[k] for k in range(m)]
        mu = sum(dd) / m
        R = max(sum((x - mu) ** 2 for x in dd) / m, 1e-18)
        q = 0.05 * R
        x0, x1, p00, p01, p11 = C[0], 0.0, 10 * R, 0.0, R

        def update(z, x0, x1, p00, p01, p11):
            e = z - x0
            s = R + p00
            k0, k1 = p00 / s, p01 / s
            return x0 + k0 * e, x1 + k1 * e, p00 * (1 - k0), p01 * (1 - k0), p11 - k1 * p01
        x0, x1, p00, p01, p11 = update(C[0], x0, x1, p00, p01, p11)
        for j in range(1, N):
            x0 += x1
            p00, p01, p11 = p00 + 2 * p01 + p11 + q, p01 + p11, p11 + 0.1 * q
            x0, x1, p00, p01, p11 = update(C[j], x0, x1, p00, p01, p11)
            if j >= 20:
                lev[j], vel[j] = x0, x1
    out["kalman:level"], out["kalman:velocity"] = lev, vel
    out["kalman:@vote"] = [NAN if not isnum(v_) else
                           ((1.0 if c > l_ else 0.5) if v_ > 0 else (-1.0 if c < l_ else -0.5) if v_ < 0 else 0.0)
                           for c, l_, v_ in zip(C, lev, vel)]

    def stoch_step(x, a_):
        lo_, hi_ = lowest(x, a_), highest(x, a_)
        res, kk, ss = [NAN] * len(x), None, None
        for i in range(len(x)):
            if not isnum(lo_[i]):
                continue
            if hi_[i] - lo_[i] > 0:
                kk = (x[i] - lo_[i]) / (hi_[i] - lo_[i]) * 100
            elif kk is None:
                kk = 50.0
            ss = kk if ss is None else ss + (kk - ss) * 0.5
            res[i] = ss
        return res
    stc = stoch_step(stoch_step(sub(ema(C, 23), ema(C, 50)), 10), 10)
    out["stc:stc"] = stc
    sv = [NAN] * N
    for i in range(1, N):
        if isnum(stc[i]) and isnum(stc[i - 1]):
            sv[i] = ((1.0 if stc[i] < 25 else 0.5) if stc[i] > stc[i - 1] else
                     (-1.0 if stc[i] > 75 else -0.5) if stc[i] < stc[i - 1] else 0.0)
    out["stc:@vote"] = sv
    hu = [NAN] * N
    Nh = 128
    for i in range(Nh, N):
        w = rets[i - Nh + 1:i + 1]
        if not all(isnum(x) for x in w):
            continue
        pts = []
        cs = 8
        while cs <= Nh // 2:
            rr = []
            for c_ in range(Nh // cs):
                ch = w[c_ * cs:(c_ + 1) * cs]
                mu = sum(ch) / cs
                run, qs = 0.0, []
                for x in ch:
                    run += x - mu
                    qs.append(run)
                s2 = sum((x - mu) ** 2 for x in ch) / cs
                if s2 > 0:
                    rr.append((max(qs) - min(qs)) / math.sqrt(s2))
            if rr:
                pts.append((math.log(cs), math.log(sum(rr) / len(rr))))
            cs *= 2
        if len(pts) < 2:
            continue
        kp = len(pts)
        sx_ = sum(p_[0] for p_ in pts)
        sy_ = sum(p_[1] for p_ in pts)
        sxy_ = sum(p_[0] * p_[1] for p_ in pts)
        sxx_ = sum(p_[0] ** 2 for p_ in pts)
        den = kp * sxx_ - sx_ * sx_
        if den == 0:
            continue
        hu[i] = min(1.0, max(0.0, (kp * sxy_ - sx_ * sy_) / den))
    out["hurst:hurst"] = hu
    return out


def compute_levels_patterns_structure(bars, out):
    T = [b[0] for b in bars]
    O = [b[1] for b in bars]
    H = [b[2] for b in bars]
    L = [b[3] for b in bars]
    C = [b[4] for b in bars]
    V = [b[5] for b in bars]
    N = len(C)
    secs = [parse_time(t) for t in T]
    day = [s // 86400 if s is not None else i for i, s in enumerate(secs)]

    # --- levels: previous day's high, low and close
    prev = [None] * N
    if N:
        dh, dl, trip = H[0], L[0], None
        for v in range(1, N):
            if day[v] != day[v - 1]:
                trip = (dh, dl, C[v - 1])
                dh, dl = H[v], L[v]
            else:
                dh, dl = fmax(dh, H[v]), fmin(dl, L[v])
            prev[v] = trip
    names = ["p", "r1", "s1", "r2", "s2"]
    piv = {n_: [NAN] * N for n_ in names}
    pv = [NAN] * N
    cam = {n_: [NAN] * N for n_ in ["h4", "h3", "l3", "l4"]}
    cv = [NAN] * N
    for i in range(N):
        if prev[i] is None:
            continue
        ph, pl, pc = prev[i]
        P = ((ph + pl) + pc) / 3
        r1, s1 = 2 * P - pl, 2 * P - ph
        vals = [P, r1, s1, P + (ph - pl), P - (ph - pl)]
        for n_, x in zip(names, vals):
            piv[n_][i] = x
        c = C[i]
        pv[i] = 1.0 if c > r1 else 0.5 if c > P else -1.0 if c < s1 else -0.5 if c < P else 0.0
        a = (ph - pl) * 1.1
        h4, h3, l3, l4 = pc + a * 0.5, pc + a * 0.25, pc - a * 0.25, pc - a * 0.5
        cam["h4"][i], cam["h3"][i], cam["l3"][i], cam["l4"][i] = h4, h3, l3, l4
        cv[i] = 1.0 if c > h4 else -0.5 if c >= h3 else -1.0 if c < l4 else 0.5 if c <= l3 else 0.0
    for n_ in names:
        out["pivots:" + n_] = piv[n_]
    out["pivots:@vote"] = pv
    for n_ in ["h4", "h3", "l3", "l4"]:
        out["camarilla:" + n_] = cam[n_]
    out["camarilla:@vote"] = cv

    k5 = 5
    sh, sl = swings(H, L, k5)
    pairs = [None] * N
    for b in range(N):
        hs = [j for j in sh if j + k5 <= b]
        ls = [j for j in sl if j + k5 <= b]
        if hs and ls:
            pairs[b] = (H[hs[-1]], hs[-1], L[ls[-1]], ls[-1])
    fr = {n_: [NAN] * N for n_ in ["swing_high", "swing_low", "38.2%", "50%", "61.8%"]}
    frv = [NAN] * N
    fe = {n_: [NAN] * N for n_ in ["127.2%", "161.8%", "leg"]}
    for i in range(N):
        if pairs[i] is None:
            continue
        hp, ih, lp, il = pairs[i]
        up = il < ih
        t = hp - lp
        fe["127.2%"][i] = lp + 1.272 * t if up else hp - 1.272 * t
        fe["161.8%"][i] = lp + 1.618 * t if up else hp - 1.618 * t
        fe["leg"][i] = 1.0 if up else -1.0
        if not t > 0:
            continue
        fr["swing_high"][i], fr["swing_low"][i] = hp, lp
        c = C[i]
        if up:
            fr["38.2%"][i], fr["50%"][i], fr["61.8%"][i] = hp - 0.382 * t, hp - 0.5 * t, hp - 0.618 * t
            frv[i] = 1.0 if hp - 0.618 * t <= c <= hp - 0.382 * t else -0.5 if c < hp - 0.786 * t else 0.0
        else:
            fr["38.2%"][i], fr["50%"][i], fr["61.8%"][i] = lp + 0.382 * t, lp + 0.5 * t, lp + 0.618 * t
            frv[i] = -1.0 if lp + 0.382 * t <= c <= lp + 0.618 * t else 0.5 if c > lp + 0.786 * t else 0.0
    for n_, s_ in fr.items():
        out["fib_retracement:" + n_] = s_
    out["fib_retracement:@vote"] = frv
    for n_, s_ in fe.items():
        out["fib_extension:" + n_] = s_

    hh, ll = highest(H, 64), lowest(L, 64)
    mu = {n_: [NAN] * N for n_ in ["0/8", "4/8", "8/8", "position"]}
    mv = [NAN] * N
    for i in range(N):
        if isnum(hh[i]) and hh[i] > ll[i]:
            m = (hh[i] - ll[i]) * 0.125
            pos = (C[i] - ll[i]) / m
            mu["0/8"][i], mu["4/8"][i], mu["8/8"][i], mu["position"][i] = ll[i], ll[i] + 4 * m, hh[i], pos
            mv[i] = 1.0 if pos <= 1 else 0.5 if pos <= 2 else -1.0 if pos >= 7 else -0.5 if pos >= 6 else 0.0
    for n_, s_ in mu.items():
        out["murrey:" + n_] = s_
    out["murrey:@vote"] = mv

    pts = sorted([(j, 0, H[j]) for j in sh] + [(j, 1, L[j]) for j in sl])
    pf = {n_: [NAN] * N for n_ in ["median", "upper", "lower"]}
    pfv = [NAN] * N
    pivs, taken = [], 0
    for g in range(N):
        while taken < len(pts) and pts[taken][0] + k5 <= g:
            j, kind, price = pts[taken]
            taken += 1
            if not pivs or pivs[-1][1] != kind:
                pivs.append((j, kind, price))
            elif (kind == 0 and price > pivs[-1][2]) or (kind == 1 and price < pivs[-1][2]):
                pivs[-1] = (j, kind, price)
        if len(pivs) < 3:
            continue
        (ia, _, pa), (ib, _, pb), (ic, _, pc) = pivs[-3:]
        mid = (ib + ic) / 2
        if mid <= ia:
            continue
        slope = ((pb + pc) / 2 - pa) / (mid - ia)
        med = pa + (g - ia) * slope
        tb, tc = pb + (g - ib) * slope, pc + (g - ic) * slope
        upr, lwr = max(tb, tc), min(tb, tc)
        pf["median"][g], pf["upper"][g], pf["lower"][g] = med, upr, lwr
        c = C[g]
        if slope > 0:
            pfv[g] = 1.0 if lwr <= c <= med else 0.5 if med < c <= upr else -0.5 if c < lwr else 0.0
        elif slope < 0:
            pfv[g] = -1.0 if med <= c <= upr else -0.5 if lwr <= c < med else 0.5 if c > upr else 0.0
        else:
            pfv[g] = 0.0
    for n_, s_ in pf.items():
        out["pitchfork:" + n_] = s_
    out["pitchfork:@vote"] = pfv

    # --- candle patterns
    body = [abs(c - o) for c, o in zip(C, O)]
    rng = [h - l for h, l in zip(H, L)]
    avgb = sma(body, 20)
    upper_w = [h - max(o, c) for h, o, c in zip(H, O, C)]
    lower_w = [min(o, c) - l for l, o, c in zip(L, O, C)]

    def trend_before(i):
        if i < 6:
            return NAN
        return C[i - 1] - C[i - 6]

    def star(i, bull):
        f_, m_ = i - 2, i - 1
        if f_ < 0 or not body[f_] >= 0.6 * max(rng[f_], 1e-12):
            return False
        if bull:
            return C[f_] < O[f_] and body[m_] <= 0.35 * body[f_] and C[i] > O[i] and C[i] > (O[f_] + C[f_]) / 2
        return C[f_] > O[f_] and body[m_] <= 0.35 * body[f_] and C[i] < O[i] and C[i] < (O[f_] + C[f_]) / 2

    def doji(i):
        return 1 if rng[i] > 0 and body[i] <= 0.1 * rng[i] else 0

    def hammer(i):
        b = max(body[i], 0.05 * rng[i])
        t = trend_before(i)
        return 1 if lower_w[i] >= 2 * b and upper_w[i] <= b and isnum(t) and t < 0 else 0

    def shooting(i):
        b = max(body[i], 0.05 * rng[i])
        t = trend_before(i)
        return -1 if upper_w[i] >= 2 * b and lower_w[i] <= b and isnum(t) and t > 0 else 0

    def engulf(i):
        p = i - 1
        if p < 0 or not body[i] > body[p]:
            return 0
        if C[p] < O[p] and C[i] > O[i] and C[i] >= O[p] and O[i] <= C[p]:
            return 1
        if C[p] > O[p] and C[i] < O[i] and C[i] <= O[p] and O[i] >= C[p]:
            return -1
        return 0
    tests = {"doji": doji, "hammer": hammer, "shooting_star": shooting, "engulfing": engulf,
             "morning_star": lambda i: 1 if star(i, True) else 0,
             "evening_star": lambda i: -1 if star(i, False) else 0}
    texts = {"doji": "doji: indecision", "hammer": "hammer after a decline",
             "shooting_star": "shooting star after a rise", "engulfing": "bullish engulfing",
             "morning_star": "morning star", "evening_star": "evening star"}
    for id_, test in tests.items():
        sig = [NAN] * N
        last, ld = None, 0
        for i in range(20, N):
            if not isnum(avgb[i]):
                continue
            d = test(i)
            if d:
                note(id_, i, texts[id_] if d > 0 or id_ != "engulfing" else "bearish engulfing")
                last, ld = i, d
                sig[i] = float(d)
            elif last is not None and i - last < 3:
                sig[i] = float(ld)
            else:
                sig[i] = 0.0
        out[id_ + ":signal"] = sig
    hc = [(o + h + l + c) / 4 for o, h, l, c in zip(O, H, L, C)]
    ho = [(O[0] + C[0]) / 2] if N else []
    for i in range(1, N):
        ho.append((ho[-1] + hc[i - 1]) / 2)
    hav = [NAN] * N
    for i in range(10, N):
        hh_, hl_ = max(H[i], ho[i], hc[i]), min(L[i], ho[i], hc[i])
        tol = 0.02 * (hh_ - hl_)
        if hc[i] > ho[i]:
            hav[i] = 1.0 if min(ho[i], hc[i]) - hl_ <= tol else 0.5
        elif hc[i] < ho[i]:
            hav[i] = -1.0 if hh_ - max(ho[i], hc[i]) <= tol else -0.5
        else:
            hav[i] = 0.0
    out["heikin_ashi:ha_open"], out["heikin_ashi:ha_close"], out["heikin_ashi:@vote"] = ho, hc, hav
    atr14 = wilder(true_range(H, L, C), 14)
    brick, rdir = [NAN] * N, [NAN] * N
    top = bot = None
    d = 0
    for i in range(N):
        if not isnum(atr14[i]):
            continue
        box = 1.0 * atr14[i]
        if box <= 0:
            rdir[i] = float(d)
            continue
        if top is None:
            top = bot = C[i]
        nd = d
        if C[i] >= top + box:
            while C[i] >= top + box:
                bot, top = top, top + box
            nd = 1
        elif C[i] <= bot - box:
            while C[i] <= bot - box:
                top, bot = bot, bot - box
            nd = -1
        if d != 0 and nd != d:
            note("renko", i, "Renko turned up" if nd == 1 else "Renko turned down")
        if nd == 0:
            rdir[i] = 0.0
            continue
        brick[i] = top if nd == 1 else bot
        rdir[i] = float(nd)
        d = nd
    out["renko:brick"], out["renko:direction"] = brick, rdir

    # --- market structure
    def structure(s):
        hs_, ls_ = swings(H, L, s)
        trend, swh, swl, breaks = [NAN] * N, [NAN] * N, [NAN] * N, []
        hi_i = lo_i = None
        hi_live = lo_live = False
        t = 0
        ph = pl = 0
        for k in range(N):
            while ph < len(hs_) and hs_[ph] <= k - s:
                hi_i, hi_live = hs_[ph], True
                ph += 1
            while pl < len(ls_) and ls_[pl] <= k - s:
                lo_i, lo_live = ls_[pl], True
                pl += 1
            if hi_live and C[k] > H[hi_i]:
                breaks.append((k, 1, H[hi_i], t < 0, lo_i is not None, lo_i))
                t, hi_live = 1, False
            if lo_live and C[k] < L[lo_i]:
                breaks.append((k, -1, L[lo_i], t > 0, hi_i is not None, hi_i))
                t, lo_live = -1, False
            if hi_i is not None or lo_i is not None:
                trend[k] = float(t)
            if hi_i is not None:
                swh[k] = H[hi_i]
            if lo_i is not None:
                swl[k] = L[lo_i]
        return trend, swh, swl, breaks
    s3 = 3
    trend, swh, swl, breaks = structure(s3)
    out["bos:structure"], out["bos:swing_high"], out["bos:swing_low"] = trend, swh, swl
    out["bos:@vote"] = [0.0 if i > 2 * s3 and not isnum(x) else x for i, x in enumerate(trend)]
    for b in breaks:
        word = "up" if b[1] > 0 else "down"
        if b[3]:
            note("choch", b[0], f"change of character {word} through {num_text(b[2])}")
        else:
            note("bos", b[0], f"break of structure {word} through {num_text(b[2])}")
        if b[3] and isnum(atr14[b[0]]) and abs(C[b[0]] - O[b[0]]) >= 1.2 * atr14[b[0]]:
            note("mss", b[0], f"market structure shift {word} with displacement")
    out["choch:signal"] = held(N, 10, 2 * s3 + 1, [(b[0], float(b[1])) for b in breaks if b[3]])
    out["mss:signal"] = held(N, 10, 15, [(b[0], float(b[1])) for b in breaks
                                          if b[3] and isnum(atr14[b[0]]) and abs(C[b[0]] - O[b[0]]) >= 1.2 * atr14[b[0]]])

    def zones_out(prefix, zones_per_bar):
        vote = [0.0] * N
        lines = {n_: [NAN] * N for n_ in ["bull_top", "bull_bottom", "bear_top", "bear_bottom"]}
        for i, zs in enumerate(zones_per_bar):
            for top_, bot_, dir_ in zs:
                if L[i] <= top_ and H[i] >= bot_:
                    if dir_ > 0 and C[i] >= bot_:
                        vote[i] = 1.0
                    elif dir_ < 0 and C[i] <= top_:
                        vote[i] = -1.0
            for top_, bot_, dir_ in zs:
                side = "bull" if dir_ > 0 else "bear"
                lines[side + "_top"][i], lines[side + "_bottom"][i] = top_, bot_
        for n_, s_ in lines.items():
            out[prefix + ":" + n_] = s_
        return vote
    gaps, per_bar = [], []
    for j in range(N):
        gaps = [g for g in gaps if not (j - g[3] > 100) and not (g[2] > 0 and C[j] < g[1]) and not (g[2] < 0 and C[j] > g[0])]
        per_bar.append([g[:3] for g in gaps])
        if j >= 2 and isnum(atr14[j]):
            if L[j] > H[j - 2] and L[j] - H[j - 2] >= 0.2 * atr14[j]:
                gaps.append((L[j], H[j - 2], 1, j))
                note("fvg", j, f"bullish fair value gap {num_text(H[j - 2])}-{num_text(L[j])}")
            elif H[j] < L[j - 2] and L[j - 2] - H[j] >= 0.2 * atr14[j]:
                gaps.append((L[j - 2], H[j], -1, j))
                note("fvg", j, f"bearish fair value gap {num_text(H[j])}-{num_text(L[j - 2])}")
        if len(gaps) > 12:
            gaps = gaps[1:]
    fv = zones_out("fvg", per_bar)
    out["fvg:@vote"] = [NAN if i < 16 else x for i, x in enumerate(fv)]
    blocks, per_bar = [], []
    by_bar = {}
    for b in breaks:
        by_bar.setdefault(b[0], []).append(b)
    for m in range(N):
        blocks = [z for z in blocks if not (m - z[3] > 150) and not (z[2] > 0 and C[m] < z[1]) and not (z[2] < 0 and C[m] > z[0])]
        per_bar.append([z[:3] for z in blocks])
        for bar, dir_, lvl, rev, has_opp, opp in by_bar.get(m, []):
            start = opp if has_opp else max(bar - 20, 0)
            if not start < bar:
                continue
            for c in range(bar - 1, start - 1, -1):
                if (dir_ > 0 and C[c] < O[c]) or (dir_ < 0 and C[c] > O[c]):
                    blocks.append((H[c], L[c], dir_, m))
                    side = "bullish" if dir_ > 0 else "bearish"
                    note("order_blocks", m, f"{side} order block {num_text(L[c])}-{num_text(H[c])}")
                    break
        if len(blocks) > 8:
            blocks = blocks[1:]
    out["order_blocks:@vote"] = zones_out("order_blocks", per_bar)
    hs_, ls_ = swings(H, L, 3)
    hp, lp, events = [], [], []
    ih = il = 0
    for k in range(N):
        while ih < len(hs_) and hs_[ih] <= k - 3:
            hp.append((H[hs_[ih]], hs_[ih]))
            ih += 1
        while il < len(ls_) and ls_[il] <= k - 3:
            lp.append((L[ls_[il]], ls_[il]))
            il += 1
        hp = [e for e in hp if not k - e[1] > 60]
        lp = [e for e in lp if not k - e[1] > 60]
        swept = False
        for e in hp:
            if e[0] < H[k] and C[k] < e[0]:
                hp.remove(e)
                events.append((k, -1.0))
                note("liquidity_sweep", k, f"liquidity sweep above {num_text(e[0])} (rejected)")
                swept = True
                break
        if not swept:
            for e in lp:
                if L[k] < e[0] and C[k] > e[0]:
                    lp.remove(e)
                    events.append((k, 1.0))
                    note("liquidity_sweep", k, f"liquidity sweep below {num_text(e[0])} (rejected)")
                    break
        hp = [e for e in hp if not e[0] < C[k]]
        lp = [e for e in lp if not e[0] > C[k]]
    out["liquidity_sweep:signal"] = held(N, 3, 7, events)
    clv = [((c - l) - (h - c)) / (h - l) if h - l > 0 else 0.0 for h, l, c in zip(H, L, C)]
    cum, acc = [], 0.0
    for f_, v in zip(clv, V):
        acc += f_ * v
        cum.append(acc)
    sig = ema(cum, 20)
    out["est_delta:cum_delta"], out["est_delta:signal"] = cum, sig
    ev = [NAN] * N
    for i in range(N):
        x, y = cum[i], sig[i]
        if not (isnum(x) and isnum(y)):
            continue
        rising = i >= 1 and isnum(cum[i - 1]) and x > cum[i - 1]
        falling = i >= 1 and isnum(cum[i - 1]) and x < cum[i - 1]
        ev[i] = (1.0 if rising else 0.5) if x > y else (-1.0 if falling else -0.5) if x < y else 0.0
    out["est_delta:@vote"] = ev
    return out


def make_hourly_bars():
    """Hourly bars on weekdays, starting in the middle of a day, for the ids that work by day."""
    rnd = random.Random(20261218)
    bars, price, t = [], 1.08, 1704200400  # 2024-01-02 13:00
    while len(bars) < 1500:
        wd = (t // 86400 + 3) % 7  # 0 = Monday
        if wd < 5:
            i = len(bars)
            if 700 <= i < 720:
                o = h = l = c = price
            else:
                vol = 0.0008 if (i // 300) % 2 else 0.0004
                o = price
                c = o + rnd.gauss(0.00002, vol)
                h = max(o, c) + abs(rnd.gauss(0, vol / 2))
                l = min(o, c) - abs(rnd.gauss(0, vol / 2))
            v = float(rnd.randint(20, 900))
            y, m, d = civil(t // 86400)
            hh, mm = (t % 86400) // 3600, 0
            bars.append((f"{y:04d}.{m:02d}.{d:02d} {hh:02d}:{mm:02d}", round(o, 5), round(h, 5), round(l, 5),
                         round(c, 5), v))
            price = round(c, 5)
        t += 3600
    return bars


def compute_all(bars):
    cols = compute(bars)
    cols.update(compute_more(bars, cols))
    return compute_levels_patterns_structure(bars, cols)


def write_fixture(bars, bars_name, ref_name, notes_name):
    with open(bars_name, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["time", "open", "high", "low", "close", "volume"])
        for b in bars:
            w.writerow([b[0]] + [repr(v) for v in b[1:]])
    NOTES.clear()
    cols = compute_all(bars)
    names = list(cols)
    with open(notes_name, "w", newline="") as f:
        for id_ in sorted(NOTES):
            for bar, text in sorted(NOTES[id_], key=lambda n: n[0]):
                f.write(f"{id_}\t{bar}\t{text}\n")
    with open(ref_name, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(names)
        for i in range(len(bars)):
            w.writerow(["nan" if not isnum(cols[n][i]) else repr(cols[n][i]) for n in names])


def main():
    write_fixture(make_bars(), "bars.csv", "reference.csv", "notes.tsv")
    write_fixture(make_hourly_bars(), "bars_h1.csv", "reference_h1.csv", "notes_h1.tsv")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Reference values for the indicator engine, computed independently with the standard library.

Writes bars.csv (a seeded daily series with trending, ranging and volatile stretches, flat runs and
a run without volume) and reference.csv (one column per indicator line, "id:line"). Run by hand
from this folder; the outputs are committed and the tests only compare against them.
The comparison mode of each id is in modes.txt.
"""
import csv
import math
import random

NAN = float("nan")
N_BARS = 2500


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
                sar, upt, ep, af = ep, False, L[i], 0.02
            elif H[i] > ep:
                ep, af = H[i], min(af + 0.02, 0.2)
        else:
            sar = max(sar, H[i - 1], H[i - 2])
            if H[i] > sar:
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
            d = 1
        elif d == 1 and C[i] < lb:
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


def main():
    bars = make_bars()
    with open("bars.csv", "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["time", "open", "high", "low", "close", "volume"])
        for b in bars:
            w.writerow([b[0]] + [repr(v) for v in b[1:]])
    cols = compute(bars)
    names = list(cols)
    with open("reference.csv", "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(names)
        for i in range(len(bars)):
            w.writerow(["nan" if not isnum(cols[n][i]) else repr(cols[n][i]) for n in names])


if __name__ == "__main__":
    main()

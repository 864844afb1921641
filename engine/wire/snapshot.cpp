#include "engine/wire/snapshot.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/wire/protocol.hpp"
#include "engine/wire/reply_view.hpp"
#include "engine/wire/text.hpp"

namespace corvane::engine {
namespace {

// One value by name, without copying, from either form of a reply.
std::optional<std::string_view> look(const FieldMap& m, std::string_view k) {
    auto it = m.find(k);
    if (it == m.end()) return std::nullopt;
    return std::string_view(it->second);
}
std::optional<std::string_view> look(FieldSpan m, std::string_view k) { return m.find(k); }
template <class M>
std::optional<double> f64(const M& m, std::string_view k) {
    auto t = look(m, k);
    return t ? read_f64(*t) : std::nullopt;
}

// A present key's reading: absent key, unreadable value, or a value.
template <class T>
struct Read {
    bool present = false;
    std::optional<T> value;
    bool unreadable() const { return present && !value; }
};

// Decimal read as sent, kept when finite and accepted by `ok`.
template <class M>
std::optional<double> dec_as_sent(const M& m, std::string_view k, bool (*ok)(double)) {
    auto v = f64(m, k);
    if (!v || !std::isfinite(*v) || !ok(*v)) return std::nullopt;
    return v;
}
bool any(double) { return true; }
bool nonneg(double v) { return v >= 0; }
bool pos(double v) { return v > 0; }

// Decimal trimmed first; readable when finite and at least 0.
template <class M>
Read<double> dec_trimmed(const M& m, std::string_view k) {
    Read<double> r;
    auto t = look(m, k);
    if (!t) return r;
    r.present = true;
    auto v = read_f64(trim_unicode(*t));
    if (v && std::isfinite(*v) && *v >= 0) r.value = v;
    return r;
}

// Whole number: trimmed, optional sign, signed 64-bit range, not negative.
template <class M>
Read<std::uint64_t> whole(const M& m, std::string_view k) {
    Read<std::uint64_t> r;
    auto t = look(m, k);
    if (!t) return r;
    r.present = true;
    auto v = read_i64(trim_unicode(*t));
    if (v && *v >= 0) r.value = static_cast<std::uint64_t>(*v);
    return r;
}

template <class M>
std::string trimmed_text(const M& m, std::string_view k) {
    auto t = look(m, k);
    return t ? std::string(trim_unicode(*t)) : std::string();
}

template <class M>
RiskStatus base_status(const M& m, std::string_view k) {
    auto t = look(m, k);
    if (!t) return RiskStatus::Missing;
    std::string_view s = trim_unicode(*t);
    if (s == "OK") return RiskStatus::Ok;
    if (s == "NO_STOP") return RiskStatus::NoStop;
    if (s == "CALC_FAILED") return RiskStatus::CalcFailed;
    if (s == "UNSUPPORTED") return RiskStatus::Unsupported;
    if (s == "PENDING") return RiskStatus::Pending;
    return RiskStatus::Invalid;
}

std::optional<Side> side_of(std::string_view s) {
    if (s == wire::kBuy) return Side::Buy;
    if (s == wire::kSell) return Side::Sell;
    return std::nullopt;
}

template <class M>
SnapshotRow read_row(const M& m) {
    SnapshotRow row;
    row.symbol = look(m, "SYMBOL").value_or("");
    row.lots = f64(m, "LOTS").value_or(0);
    row.notional = dec_as_sent(m, "NOTIONAL", nonneg);
    auto type_raw = look(m, "TYPE");
    row.is_market = type_raw && (*type_raw == wire::kBuy || *type_raw == wire::kSell);
    row.type = trimmed_text(m, "TYPE");
    row.side = side_of(row.type);
    auto ticket = whole(m, "TICKET");
    auto vol = dec_trimmed(m, "VOL");
    auto price = dec_trimmed(m, "PRICE");
    auto sl = dec_trimmed(m, "SL");
    auto liq = dec_trimmed(m, "LIQ");
    auto qtime = whole(m, "QTIME");
    auto risk = dec_trimmed(m, "RISK");
    row.ticket = ticket.value;
    row.vol = vol.value;
    row.price = price.value;
    row.sl = sl.value;
    row.liq = liq.value;
    row.qtime = qtime.value;
    row.base = trimmed_text(m, "BASE");
    row.profit_ccy = trimmed_text(m, "PCCY");
    row.margin_ccy = trimmed_text(m, "MCCY");
    row.calc = trimmed_text(m, "CALC");

    const bool damaged = ticket.unreadable() || vol.unreadable() || price.unreadable() ||
                         sl.unreadable() || liq.unreadable() || qtime.unreadable() ||
                         risk.unreadable();
    RiskStatus st = base_status(m, "RSTAT");
    if (row.is_market) {
        if (st == RiskStatus::Pending) st = RiskStatus::Invalid;
        const bool complete = vol.value && *vol.value > 0 && liq.value && *liq.value > 0 &&
                              qtime.value && sl.value && *sl.value >= 0.00001;
        if (st == RiskStatus::Ok) {
            st = (complete && risk.value) ? RiskStatus::Ok : RiskStatus::Invalid;
        } else if (st != RiskStatus::Missing && damaged) {
            st = RiskStatus::Invalid;
        }
    }
    row.risk_status = st;
    if (st == RiskStatus::Ok) row.risk = risk.value;
    return row;
}

template <class M>
OrderMeasure read_order_measure(const M& f) {
    OrderMeasure o;
    o.side = side_of(look(f, "QUOTE.OSIDE").value_or(""));
    auto vol = dec_trimmed(f, "QUOTE.OVOL");
    auto entry = dec_trimmed(f, "QUOTE.OENTRY");
    auto sl = dec_trimmed(f, "QUOTE.OSL");
    auto risk = dec_trimmed(f, "QUOTE.ORISK");
    o.vol = vol.value;
    o.entry = entry.value;
    o.sl = sl.value;
    const bool unreadable =
        vol.unreadable() || entry.unreadable() || sl.unreadable() || risk.unreadable();
    const bool well_formed = o.side && vol.value && *vol.value > 0 && entry.value &&
                             *entry.value > 0 && sl.value && *sl.value >= 0.00001;
    RiskStatus base = base_status(f, "QUOTE.ORISK_STAT");
    RiskStatus st;
    if (well_formed && base == RiskStatus::Ok) {
        st = risk.value ? RiskStatus::Ok : RiskStatus::Invalid;
    } else if (well_formed) {
        st = (base == RiskStatus::Pending || unreadable) ? RiskStatus::Invalid : base;
    } else {
        st = (unreadable || base == RiskStatus::Ok || base == RiskStatus::Pending)
                 ? RiskStatus::Invalid
                 : base;
    }
    o.status = st;
    if (st == RiskStatus::Ok) o.risk = risk.value;
    return o;
}

template <class M>
ModifyMeasure read_modify_measure(const M& f) {
    ModifyMeasure m;
    m.target = trimmed_text(f, "QUOTE.MTARGET");
    auto ticket = whole(f, "QUOTE.MTICKET");
    auto new_sl = dec_trimmed(f, "QUOTE.MNEW_SL");
    auto risk = dec_trimmed(f, "QUOTE.MRISK");
    m.ticket = ticket.value;
    m.new_sl = new_sl.value;
    const bool unreadable = ticket.unreadable() || new_sl.unreadable() || risk.unreadable();
    RiskStatus base = base_status(f, "QUOTE.MRISK_STAT");
    RiskStatus st;
    if (base == RiskStatus::Ok) {
        st = (risk.value && new_sl.value && *new_sl.value >= 0.00001 && !unreadable)
                 ? RiskStatus::Ok
                 : RiskStatus::Invalid;
    } else {
        st = unreadable ? RiskStatus::Invalid : base;
    }
    m.status = st;
    if (st == RiskStatus::Ok) m.risk = risk.value;
    return m;
}

template <class M>
std::optional<std::uint64_t> count_field(const M& f, std::string_view k) {
    auto t = look(f, k);
    if (!t) return std::nullopt;
    return read_u64(trim_unicode(*t));
}

}  // namespace

std::string_view risk_status_phrase(RiskStatus s) {
    switch (s) {
        case RiskStatus::Ok: return "is measured";
        case RiskStatus::NoStop: return "has no stop";
        case RiskStatus::CalcFailed: return "could not be valued by the terminal";
        case RiskStatus::Unsupported: return "is an instrument the terminal can't value";
        case RiskStatus::Invalid: return "has missing or invalid data from the terminal";
        case RiskStatus::Pending: return "is a pending order";
        case RiskStatus::Missing: return "was not measured (Gantrel older than 3.03)";
    }
    return "has missing or invalid data from the terminal";
}

namespace {
template <class M>
std::vector<std::string> caps_of(const M& fields) {
    std::vector<std::string> out;
    auto t = look(fields, "CAPS");
    if (!t) return out;
    std::string_view s = *t;
    std::size_t start = 0;
    for (;;) {
        auto comma = s.find(',', start);
        std::string_view item = s.substr(start, comma == s.npos ? s.npos : comma - start);
        item = trim_unicode(item);
        if (!item.empty()) out.emplace_back(item);
        if (comma == s.npos) break;
        start = comma + 1;
    }
    return out;
}

// The snapshot of a reply in either form: `f` its fields, `rows` its row count and `row(i)` the
// fields of row i.
template <class M, class RowAt>
std::optional<TerminalSnapshot> read_snapshot(bool ok, std::string_view kind, const M& f, std::size_t rows,
                                              RowAt row_at) {
    if (!ok || kind != wire::kSnapshotKind || f.empty()) return std::nullopt;
    auto account = look(f, "ACCOUNT");
    auto symbol = look(f, "SYMBOL");
    auto equity = dec_as_sent(f, "EQUITY", any);
    if (!account || !symbol || !equity) return std::nullopt;

    TerminalSnapshot s;
    s.account = *account;
    s.symbol = *symbol;
    s.equity = *equity;
    s.balance = dec_as_sent(f, "BALANCE", any);
    s.margin = dec_as_sent(f, "MARGIN", nonneg);
    s.leverage = dec_as_sent(f, "LEVERAGE", pos);
    s.bid = dec_as_sent(f, "QUOTE.BID", pos);
    s.ask = dec_as_sent(f, "QUOTE.ASK", pos);

    auto point = dec_as_sent(f, "QUOTE.POINT", any);
    auto tick_size = dec_as_sent(f, "QUOTE.TICK_SIZE", any);
    auto tick_value = dec_as_sent(f, "QUOTE.TICK_VALUE", any);
    auto lot_min = dec_as_sent(f, "QUOTE.LOT_MIN", any);
    auto lot_max = dec_as_sent(f, "QUOTE.LOT_MAX", any);
    if (point && tick_size && tick_value && lot_min && lot_max) {
        SymbolSpec spec;
        spec.point = *point;
        spec.tick_size = *tick_size;
        spec.tick_value = *tick_value;
        spec.lot_min = *lot_min;
        spec.lot_max = *lot_max;
        spec.lot_step = dec_as_sent(f, "QUOTE.LOT_STEP", pos).value_or(0.01);
        spec.stop_level = std::max(0.0, dec_as_sent(f, "QUOTE.STOP_LEVEL", any).value_or(0.0));
        spec.spread = dec_as_sent(f, "QUOTE.SPREAD", nonneg);
        spec.margin_per_lot = dec_as_sent(f, "QUOTE.MARGIN_PER_LOT", pos);
        spec.contract_size = dec_as_sent(f, "QUOTE.CONTRACT_SIZE", pos);
        s.spec = spec;
    }
    auto mode = look(f, "MARGIN_MODE");
    s.netting = mode && (*mode == "EXCHANGE" || *mode == "NETTING");
    s.rows.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) s.rows.push_back(read_row(row_at(i)));
    s.caps = caps_of(f);
    auto snap_time = whole(f, "SNAP_TIME");
    auto quote_time = whole(f, "QUOTE.QTIME");
    s.snap_time = snap_time.value;
    s.quote_time = quote_time.value;
    s.quote_base = trimmed_text(f, "QUOTE.BASE");
    s.quote_profit_ccy = trimmed_text(f, "QUOTE.PCCY");
    s.quote_margin_ccy = trimmed_text(f, "QUOTE.MCCY");
    s.quote_calc = trimmed_text(f, "QUOTE.CALC");
    if (look(f, "QUOTE.ORISK_STAT")) s.order_measure = read_order_measure(f);
    if (look(f, "QUOTE.MTARGET")) s.modify_measure = read_modify_measure(f);

    // Completeness.
    auto declared_text = look(f, "POSITIONS.COUNT");
    if (!declared_text) {
        s.incomplete = "the terminal did not say how many positions it holds";
        return s;
    }
    auto declared = read_u64(trim_unicode(*declared_text));
    if (!declared) {
        s.incomplete = "the terminal sent an unreadable position count";
        return s;
    }
    if (*declared != s.rows.size()) {
        s.incomplete = fmt::format("{} declared, {} received", *declared, s.rows.size());
        return s;
    }
    if (std::find(s.caps.begin(), s.caps.end(), "RISK1") == s.caps.end()) return s;
    if (!snap_time.present || snap_time.unreadable() || quote_time.unreadable()) {
        s.incomplete = "the terminal sent no readable snapshot time";
        return s;
    }
    auto market = count_field(f, "MARKET_COUNT");
    auto pending = count_field(f, "PENDING_COUNT");
    if (!market || !pending) {
        s.incomplete = "the terminal did not send readable position counts";
        return s;
    }
    std::uint64_t got_market = 0;
    for (const auto& row : s.rows)
        if (row.is_market) ++got_market;
    std::uint64_t got_pending = s.rows.size() - got_market;
    if (*market != got_market || *pending != got_pending) {
        s.incomplete = fmt::format("{} open positions and {} pending orders declared, {} and {} received",
                                   *market, *pending, got_market, got_pending);
    }
    return s;
}

}  // namespace

std::vector<std::string> read_caps(const FieldMap& fields) { return caps_of(fields); }

std::optional<TerminalSnapshot> parse_snapshot_reply(const Reply& r) {
    return read_snapshot(r.ok(), r.kind, r.fields, r.records.size(),
                         [&](std::size_t i) -> const FieldMap& { return r.records[i]; });
}

std::optional<TerminalSnapshot> parse_snapshot_reply(const ReplyView& r) {
    return read_snapshot(r.ok(), r.kind, r.fields(), r.record_count(),
                         [&](std::size_t i) { return r.record(i); });
}

}  // namespace corvane::engine

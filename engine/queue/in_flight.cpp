#include "engine/queue/in_flight.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "core/json/json_writer.hpp"
#include "engine/queue/queue.hpp"
#include "engine/state/engine.hpp"
#include "engine/wire/protocol.hpp"
#include "engine/wire/text.hpp"

namespace corvane::engine {
namespace {

void num_or_null(JsonSink& w, const std::optional<double>& v) {
    if (v && std::isfinite(*v)) w.real(*v);
    else w.null();
}

std::vector<std::string_view> split_bar(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        auto bar = s.find(wire::kSep, start);
        out.push_back(s.substr(start, bar == s.npos ? s.npos : bar - start));
        if (bar == s.npos) break;
        start = bar + 1;
    }
    return out;
}

std::string shortest(double v) {
    std::string s = fmt::format("{}", v);
    if (s.find('e') == std::string::npos) return s;
    return format_wire_number(v);
}

}  // namespace

// Placed orders of any age, and the other open or recent states of the last 30 minutes. The two
// halves are disjoint; each reads through its own index (state, created_at) so the listing stays
// fast with a long order log.
const char* const kInFlightSql =
    "SELECT id, wire, state, created_at, completed_at, ack, ticket, reviewed_at, in_flight_est "
    "FROM commands WHERE state = 'placed' AND (wire LIKE 'BUY|%' OR wire LIKE 'SELL|%') "
    "UNION ALL "
    "SELECT id, wire, state, created_at, completed_at, ack, ticket, reviewed_at, in_flight_est "
    "FROM commands WHERE created_at >= ?1 "
    "AND +state IN ('queued', 'dispatched', 'done', 'unknown') "
    "AND (wire LIKE 'BUY|%' OR wire LIKE 'SELL|%') "
    "ORDER BY created_at, id";

std::string estimate_json(const Estimate& e) {
    JsonTextWriter w(false, NumberForm::Stored);
    w.begin_object();
    w.key("v"); w.integer(1);
    w.key("account"); w.string(e.account);
    w.key("risk"); num_or_null(w, e.risk);
    w.key("margin"); num_or_null(w, e.margin);
    w.key("notional"); num_or_null(w, e.notional);
    w.key("base"); w.string(e.base);
    w.key("profit"); w.string(e.profit);
    w.key("margin_ccy"); w.string(e.margin_ccy);
    w.key("calc"); w.string(e.calc);
    w.key("cap"); if (e.cap) w.string(*e.cap); else w.null();
    w.key("at_ms"); w.integer(e.at_ms);
    if (e.point) {
        w.key("point");
        num_or_null(w, e.point);
    }
    w.end_object();
    return w.take();
}

std::optional<Estimate> read_estimate(std::string_view text) {
    auto j = parse_json_strict(text);
    if (!j || !j->is_object()) return std::nullopt;
    Estimate e;
    auto text_of = [&](const char* k, std::string& out) {
        auto it = j->find(k);
        if (it == j->end() || it->is_null()) return true;
        if (!it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    auto num_of = [&](const char* k, std::optional<double>& out) {
        auto it = j->find(k);
        if (it == j->end() || it->is_null()) return true;
        if (!it->is_number()) return false;
        out = it->get<double>();
        return true;
    };
    std::string cap;
    bool has_cap = j->contains("cap") && !(*j)["cap"].is_null();
    if (!text_of("account", e.account) || !num_of("risk", e.risk) || !num_of("margin", e.margin) ||
        !num_of("notional", e.notional) || !text_of("base", e.base) || !text_of("profit", e.profit) ||
        !text_of("margin_ccy", e.margin_ccy) || !text_of("calc", e.calc) || !text_of("cap", cap) ||
        !num_of("point", e.point))
        return std::nullopt;
    if (has_cap) e.cap = cap;
    if (auto it = j->find("at_ms"); it != j->end() && !it->is_null()) {
        if (!it->is_number_integer()) return std::nullopt;
        e.at_ms = it->get<std::int64_t>();
    }
    return e;
}

void store_estimate(Engine& e, const std::string& id, Estimate estimate) {
    std::lock_guard lk(e.in_flight_estimates.mu);
    e.in_flight_estimates.value.insert_or_assign(id, std::move(estimate));
}

Result<std::vector<InFlightOrder>> in_flight_orders(Engine& e) {
    const std::int64_t now = e.clock->now_ms();
    struct Row {
        std::string id, wire, state;
        std::int64_t created_at = 0;
        std::optional<std::int64_t> completed_at, ticket, reviewed_at;
        std::optional<std::string> ack, est;
    };
    std::vector<Row> rows;
    {
        auto db = e.db.lock();
        auto st = db->prepare(kInFlightSql);
        if (!st) return std::unexpected(error_database(st.error().message));
        st->bind(1, now - 1'800'000);
        for (;;) {
            auto has = st->step();
            if (!has) return std::unexpected(error_database(has.error().message));
            if (!*has) break;
            Row r;
            auto id = col_text(*st, 0);
            auto w = col_text(*st, 1);
            auto s = col_text(*st, 2);
            auto c = col_i64(*st, 3);
            auto done = col_opt_i64(*st, 4);
            auto ack = col_opt_text(*st, 5);
            auto ticket = col_opt_i64(*st, 6);
            auto rev = col_opt_i64(*st, 7);
            auto est = col_opt_text(*st, 8);
            for (const Error* err : {id ? nullptr : &id.error(), w ? nullptr : &w.error(),
                                     s ? nullptr : &s.error(), c ? nullptr : &c.error(),
                                     done ? nullptr : &done.error(), ack ? nullptr : &ack.error(),
                                     ticket ? nullptr : &ticket.error(), rev ? nullptr : &rev.error(),
                                     est ? nullptr : &est.error()})
                if (err) return std::unexpected(error_database(err->message));
            r.id = *id;
            r.wire = *w;
            r.state = *s;
            r.created_at = *c;
            r.completed_at = *done;
            r.ack = *ack;
            r.ticket = *ticket;
            r.reviewed_at = *rev;
            r.est = *est;
            rows.push_back(std::move(r));
        }
    }
    std::set<std::string, std::less<>> ids;
    for (const auto& r : rows) ids.insert(r.id);

    std::lock_guard seen_lk(e.seen_in_book.mu);
    std::erase_if(e.seen_in_book.value, [&](const std::string& id) { return !ids.contains(id); });
    std::lock_guard est_lk(e.in_flight_estimates.mu);
    std::erase_if(e.in_flight_estimates.value, [&](const auto& kv) {
        return kv.second.at_ms < now - 60'000 && !ids.contains(kv.first);
    });

    std::vector<InFlightOrder> out;
    for (const auto& r : rows) {
        if (e.seen_in_book.value.contains(r.id)) continue;
        auto f = split_bar(r.wire);
        if (f.size() < 3 || (f[0] != wire::kBuy && f[0] != wire::kSell)) continue;
        auto lots = read_f64(trim_unicode(f[2]));
        if (!lots || !std::isfinite(*lots) || *lots <= 0) continue;
        InFlightOrder o;
        if (r.state == "queued" || r.state == "dispatched") {
            if (r.created_at < now - 1'800'000) continue;
            o.kind = InFlightKind::Queued;
        } else if (r.state == "placed") {
            o.kind = InFlightKind::Placed;
        } else if (r.state == "done") {
            if (r.completed_at.value_or(r.created_at) < now - 300'000) continue;
            o.kind = InFlightKind::Done;
        } else if (r.state == "unknown") {
            if (r.created_at < now - 1'800'000 || r.reviewed_at) continue;
            o.kind = InFlightKind::Unknown;
        } else {
            continue;
        }
        o.id = r.id;
        o.side = std::string(f[0]);
        o.symbol = std::string(trim_unicode(f[1]));
        o.lots = *lots;
        o.created_at = r.created_at;
        if (f.size() > 3) {
            auto pts = read_u64(trim_unicode(f[3]));
            if (pts && *pts <= 0xFFFFFFFFull) o.sl_points = static_cast<std::uint32_t>(*pts);
        }
        Estimate est;
        if (auto it = e.in_flight_estimates.value.find(r.id); it != e.in_flight_estimates.value.end()) {
            est = it->second;
        } else if (r.est) {
            est = read_estimate(*r.est).value_or(Estimate{});
        }
        std::optional<std::string> ack_account;
        std::optional<std::int64_t> ack_ticket;
        if (r.ack) {
            auto parsed = parse_reply(*r.ack);
            if (auto* rep = std::get_if<Reply>(&parsed)) {
                ack_account = field_text(rep->fields, "ACCOUNT");
                if (rep->ok()) ack_ticket = field_i64(rep->fields, wire::kTicket);
            }
        }
        if (r.ticket) {
            if (*r.ticket > 0) o.ticket = *r.ticket;
        } else if (ack_ticket && *ack_ticket >= 1) {
            o.ticket = *ack_ticket;
        }
        o.account = (ack_account && !ack_account->empty()) ? *ack_account : est.account;
        o.risk = est.risk;
        o.margin = est.margin;
        o.notional = est.notional;
        o.base = est.base;
        o.profit = est.profit;
        o.margin_ccy = est.margin_ccy;
        o.calc = est.calc;
        o.cap = est.cap;
        out.push_back(std::move(o));
    }
    return out;
}

std::vector<const FieldMap*> book_positions(const std::vector<FieldMap>& rows) {
    std::vector<const FieldMap*> out;
    for (const auto& r : rows) {
        auto type = field_text(r, "TYPE");
        if (!type || (*type != wire::kBuy && *type != wire::kSell)) continue;
        auto rstat = field_text(r, "RSTAT");
        if (rstat && *rstat == "PENDING") continue;
        out.push_back(&r);
    }
    return out;
}

std::optional<std::string> next_in_book(const std::vector<InFlightOrder>& orders, std::size_t& cursor,
                                        const std::vector<const FieldMap*>& book) {
    while (cursor < orders.size()) {
        const auto& o = orders[cursor++];
        const std::string comment =
            cut_chars(fmt::format("{}{}", wire::kCommentPrefix, o.id), wire::kCommentMaxChars);
        for (const FieldMap* row : book) {
            if (o.ticket) {
                auto t = field_i64(*row, wire::kTicket);
                if (t && *t == *o.ticket) return o.id;
            }
            auto c = field_text(*row, "COMMENT");
            if (c && *c == comment) return o.id;
        }
    }
    return std::nullopt;
}

Result<std::vector<InFlightOrder>> load_inflight_orders(Engine& e) {
    auto all = in_flight_orders(e);
    if (!all) return all;
    auto account = engine_account(e);
    if (!account) return all;
    std::erase_if(*all, [&](const InFlightOrder& o) { return !o.account.empty() && o.account != *account; });
    return all;
}

MergedSnapshot merge_inflight_orders(
    const TerminalSnapshot& snap, const std::vector<InFlightOrder>& orders,
    const std::optional<std::pair<std::string, std::vector<std::int64_t>>>& limited_live) {
    MergedSnapshot out{snap, {}, limited_live ? limited_live->second : std::vector<std::int64_t>{}};
    auto same_symbol = [&](const std::string& s) {
        return s.size() == snap.symbol.size() &&
               std::equal(s.begin(), s.end(), snap.symbol.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               });
    };
    std::int64_t placeholder = 0;
    bool margin_unknown = false;
    double extra_margin = 0;
    for (const auto& o : orders) {
        if (!o.account.empty() && o.account != snap.account) continue;
        if (o.ticket) {
            bool listed = std::any_of(snap.rows.begin(), snap.rows.end(), [&](const SnapshotRow& r) {
                return r.is_market && r.ticket && static_cast<std::int64_t>(*r.ticket) == *o.ticket;
            });
            if (listed) continue;
        }
        const std::int64_t ticket = o.ticket ? *o.ticket : --placeholder;
        SnapshotRow row;
        row.ticket = ticket >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(ticket)) : std::nullopt;
        row.symbol = o.symbol;
        row.type = o.side;
        row.is_market = true;
        row.side = o.side == wire::kSell ? Side::Sell : Side::Buy;
        row.lots = o.lots;
        const bool here = same_symbol(o.symbol);
        std::optional<double> risk = o.risk;
        if (!risk && here && o.sl_points > 0 && snap.spec && snap.spec->point > 0 &&
            snap.spec->tick_size > 0 && snap.spec->tick_value > 0)
            risk = o.lots * (snap.spec->point * o.sl_points / snap.spec->tick_size) * snap.spec->tick_value;
        row.risk = risk;
        row.risk_status = risk ? RiskStatus::Ok : RiskStatus::Invalid;
        std::optional<double> notional = o.notional;
        if (!notional && here && snap.spec && snap.spec->tick_size > 0 && snap.spec->tick_value > 0) {
            auto price = snap.ask ? snap.ask : snap.bid;
            if (price) notional = o.lots * *price * snap.spec->tick_value / snap.spec->tick_size;
        }
        row.notional = notional;
        row.base = o.base;
        row.profit_ccy = o.profit;
        row.margin_ccy = o.margin_ccy;
        row.calc = o.calc;
        if (o.base.empty() && o.profit.empty() && o.margin_ccy.empty() && o.calc.empty() && here) {
            row.base = snap.quote_base;
            row.profit_ccy = snap.quote_profit_ccy;
            row.margin_ccy = snap.quote_margin_ccy;
            row.calc = snap.quote_calc;
        }
        out.snapshot.rows.push_back(std::move(row));
        if (o.kind != InFlightKind::Done) {
            std::optional<double> m = o.margin;
            if (!m && here && snap.spec && snap.spec->margin_per_lot) m = o.lots * *snap.spec->margin_per_lot;
            if (m) extra_margin += *m;
            else margin_unknown = true;
        }
        if (limited_live && o.cap && *o.cap == limited_live->first &&
            std::find(out.limited_live_tickets.begin(), out.limited_live_tickets.end(), ticket) ==
                out.limited_live_tickets.end())
            out.limited_live_tickets.push_back(ticket);
        out.counted.push_back(o);
    }
    if (margin_unknown) out.snapshot.margin.reset();
    else if (out.snapshot.margin) *out.snapshot.margin += extra_margin;
    return out;
}

std::string inflight_note(const std::vector<InFlightOrder>& counted) {
    if (counted.empty()) return {};
    std::string list;
    for (std::size_t i = 0; i < counted.size() && i < 3; ++i) {
        if (i) list += ", ";
        list += fmt::format("{} {} {}", counted[i].side, shortest(counted[i].lots), counted[i].symbol);
    }
    std::string more = counted.size() > 3 ? fmt::format(" and {} more", counted.size() - 3) : "";
    return fmt::format(" (counting {} order(s) sent moments ago that MetaTrader hasn't listed yet: {}{})",
                       counted.size(), list, more);
}

Result<std::vector<CommandRow>> load_recent_commands(Engine& e, std::uint32_t limit) {
    auto db = e.db.lock();
    auto st = db->prepare("SELECT * FROM commands ORDER BY created_at DESC, id DESC LIMIT ?1");
    if (!st) return std::unexpected(error_database(st.error().message));
    st->bind(1, static_cast<std::int64_t>(limit));
    std::vector<CommandRow> out;
    for (;;) {
        auto has = st->step();
        if (!has) return std::unexpected(error_database(has.error().message));
        if (!*has) break;
        auto row = read_command_row(*st);
        if (!row) return std::unexpected(error_database(row.error().message));
        out.push_back(std::move(*row));
    }
    return out;
}

}  // namespace corvane::engine

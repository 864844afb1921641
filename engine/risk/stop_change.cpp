#include "engine/risk/stop_change.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "engine/risk/book_risk.hpp"

namespace corvane::risk {

namespace {

enum class StopChange { Unchanged, Adds, Tightens, Removes, Widens };

bool is_pending_type(std::string_view t) {
    return t == "BUYSTOP" || t == "BUYLIMIT" || t == "SELLSTOP" || t == "SELLLIMIT" || t == "BUYSTOPLIMIT" ||
           t == "SELLSTOPLIMIT";
}

std::optional<std::int64_t> read_signed(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::size_t i = 0;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        i = 1;
    }
    if (i == s.size()) return std::nullopt;
    for (std::size_t k = i; k < s.size(); ++k) {
        if (s[k] < '0' || s[k] > '9') return std::nullopt;
    }
    // Parse with the sign so the most negative value fits.
    std::string text = negative ? "-" + std::string(s.substr(i)) : std::string(s.substr(i));
    std::int64_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc{} || r.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

double read_decimal(std::string_view s) {
    if (s.empty()) return 0;
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return 0;
    return v;
}

}  // namespace

Verdict check_stop_change(const engine::EngineCommand& command, const TerminalSnapshot& snap,
                          const RiskLimits& limits, std::int64_t now_ms) {
    const auto* m = std::get_if<engine::cmd::Modify>(&command);
    if (!m || !m->stop_loss) return std::nullopt;
    const std::string label = command_label(command);
    auto data_unknown = [&](const std::string& sentence) {
        return refuse("RISK_DATA_UNKNOWN", fmt::format("{}: {}", label, sentence));
    };
    const auto& probe = snap.modify_measure;
    if (probe) {
        if (!probe->ticket || static_cast<std::int64_t>(*probe->ticket) != m->ticket) {
            return data_unknown("the terminal measured another ticket; try again");
        }
        if (probe->target == "MISSING") {
            return data_unknown(fmt::format("ticket #{} not found as an open position; it may have closed", m->ticket));
        }
        if (probe->target == "PENDING") return std::nullopt;
        if (probe->target != "FOUND") {
            return data_unknown(fmt::format("the terminal answered `{}` for ticket #{}", probe->target, m->ticket));
        }
    }
    const SnapshotRow* row = nullptr;
    for (const auto& r : snap.rows) {
        if (r.ticket && static_cast<std::int64_t>(*r.ticket) == m->ticket) {
            row = &r;
            break;
        }
    }
    if (!row) {
        if (snap.incomplete) return data_unknown(fmt::format("the snapshot is incomplete ({})", *snap.incomplete));
        return data_unknown(fmt::format("ticket #{} not found as an open position; it may have closed", m->ticket));
    }
    if (is_pending_type(row->type)) return std::nullopt;
    if (row->type != "BUY" && row->type != "SELL") {
        return data_unknown(fmt::format("ticket #{} is an unrecognised position type `{}`", m->ticket, row->type));
    }
    if (!row->sl) return data_unknown(fmt::format("the current stop of ticket #{} {} is unknown", m->ticket, row->symbol));

    const double new_sl = probe && probe->new_sl ? *probe->new_sl : *m->stop_loss;
    const double current = *row->sl;
    StopChange kind;
    if (current >= 0.00001) {
        if (new_sl < 0.00001) {
            kind = StopChange::Removes;
        } else if (std::fabs(new_sl - current) <= current * kEps) {
            kind = StopChange::Unchanged;
        } else if (row->type == "BUY") {
            kind = new_sl > current ? StopChange::Tightens : StopChange::Widens;
        } else {
            kind = new_sl < current ? StopChange::Tightens : StopChange::Widens;
        }
    } else {
        kind = new_sl < 0.00001 ? StopChange::Unchanged : StopChange::Adds;
    }
    if (limits.max_open_risk_pct <= 0.0 && limits.max_currency_risk_pct <= 0.0) return std::nullopt;
    if (kind == StopChange::Removes) {
        return data_unknown(fmt::format(
            "removing the stop makes the risk of ticket #{} {} unmeasurable, and a limit on risk across open trades "
            "is on",
            m->ticket, row->symbol));
    }
    if (kind == StopChange::Widens) {
        auto before = measure_book_risk(snap, now_ms);
        const RiskStatus status = probe ? probe->status : RiskStatus::Missing;
        auto after = stop_change_book(before, m->ticket, status, probe ? probe->risk : std::nullopt);
        return check_open_and_currency_risk(before, after, limits, label);
    }
    return std::nullopt;
}

std::vector<OpenPosition> read_open_positions(const std::vector<ReplyRecord>& records) {
    std::vector<OpenPosition> out;
    for (const auto& rec : records) {
        auto type = rec.find("TYPE");
        if (type == rec.end() || (type->second != "BUY" && type->second != "SELL")) continue;
        auto ticket_it = rec.find("TICKET");
        if (ticket_it == rec.end()) continue;
        auto ticket = read_signed(ticket_it->second);
        if (!ticket) continue;
        OpenPosition p;
        p.ticket = *ticket;
        if (auto s = rec.find("SYMBOL"); s != rec.end()) p.symbol = s->second;
        if (auto l = rec.find("LOTS"); l != rec.end()) p.lots = read_decimal(l->second);
        p.side = type->second;
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace corvane::risk

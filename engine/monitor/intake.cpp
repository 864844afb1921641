#include "engine/monitor/intake.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "core/log/log.hpp"
#include "engine/db/trading_db.hpp"
#include "engine/guard/challenge_progress.hpp"
#include "engine/queue/in_flight.hpp"
#include "engine/state/day_state.hpp"
#include "engine/state/engine.hpp"
#include "engine/state/protection.hpp"
#include "engine/wire/command.hpp"
#include "engine/wire/protocol.hpp"
#include "engine/wire/text.hpp"

namespace corvane::engine {
namespace {

constexpr const char* kOrders = "orders";
constexpr const char* kLog = "corvane_engine::intake";

bool is_market_type(std::string_view type) { return type == wire::kBuy || type == wire::kSell; }

const std::string* find_field(const FieldMap& m, std::string_view key) {
    auto it = m.find(key);
    return it == m.end() ? nullptr : &it->second;
}

// TYPE "BUY"/"SELL" and RSTAT absent or not "PENDING".
bool is_market_position(const FieldMap& row) {
    const auto* type = find_field(row, "TYPE");
    if (!type || !is_market_type(*type)) return false;
    const auto* rstat = find_field(row, "RSTAT");
    return !rstat || *rstat != "PENDING";
}

std::optional<std::int64_t> row_i64(const FieldMap& row, std::string_view key) {
    const auto* v = find_field(row, key);
    if (!v) return std::nullopt;
    return read_trimmed_i64(*v);
}

std::optional<double> row_f64(const FieldMap& row, std::string_view key) {
    const auto* v = find_field(row, key);
    if (!v) return std::nullopt;
    return read_trimmed_f64(*v);
}

// The fields of a wire line.
std::vector<std::string_view> wire_fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        auto bar = line.find(wire::kSep, start);
        out.push_back(line.substr(start, bar == std::string_view::npos ? line.npos : bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return out;
}

// The first row of each ticket, and the first market row of each ticket.
struct TicketIndex {
    std::unordered_map<std::int64_t, const FieldMap*> any;
    std::unordered_map<std::int64_t, const FieldMap*> market;
};
TicketIndex index_tickets(const std::vector<FieldMap>& rows) {
    TicketIndex ix;
    ix.any.reserve(rows.size());
    for (const auto& r : rows) {
        auto t = row_i64(r, wire::kTicket);
        if (!t) continue;
        ix.any.emplace(*t, &r);
        const auto* type = find_field(r, "TYPE");
        if (type && is_market_type(*type)) ix.market.emplace(*t, &r);
    }
    return ix;
}

const FieldMap* find_row(const std::unordered_map<std::int64_t, const FieldMap*>& m, std::int64_t ticket) {
    auto it = m.find(ticket);
    return it == m.end() ? nullptr : it->second;
}

struct FillAmounts {
    double filled = 0;
    double remaining = 0;
};
FillAmounts fill_amounts(const FieldMap& row, const PlacedCommand& c) {
    FillAmounts f;
    auto row_lots = row_f64(row, "LOTS");
    f.filled = (row_lots && *row_lots > 0) ? std::min(*row_lots, c.lots) : c.lots;
    f.remaining = std::max(c.lots - f.filled, 0.0);
    return f;
}

// The day step and the account-state step of one reply's account figures.
void account_figures(Engine& e, const Reply& reply) {
    const auto* account = find_field(reply.fields, "ACCOUNT");
    const auto* equity_text = find_field(reply.fields, "EQUITY");
    if (!account || !equity_text) return;
    // Read as sent: blanks around the value make it unreadable.
    auto equity = read_f64(*equity_text);
    if (!equity) return;
    if (!account->empty() && std::isfinite(*equity)) record_daily_equity(e, *account, *equity);
    if (!account->empty() && std::isfinite(*equity) && *equity > 0) {
        std::optional<double> margin;
        if (const auto* m = find_field(reply.fields, "MARGIN")) {
            auto v = read_f64(*m);
            if (v && std::isfinite(*v) && *v >= 0) margin = v;
        }
        record_account_equity(e, *account, *equity, margin);
    }
    // The challenge of this account (when one is tracked) follows every account reply.
    auto optional_number = [&](std::string_view key) -> std::optional<double> {
        const auto* v = find_field(reply.fields, key);
        return v ? read_f64(*v) : std::nullopt;
    };
    std::optional<std::uint32_t> positions;
    if (reply.kind == "SNAPSHOT") positions = static_cast<std::uint32_t>(count_market_rows(reply.records));
    (void)engine_evaluate_challenge(e, *account, *equity, optional_number("BALANCE"), optional_number("PROFIT"),
                                    positions);
}

// Orders in flight that the view's book shows are remembered in seen_in_book.
void seen_orders_step(Engine& e, const PositionsView& view) {
    auto orders = in_flight_orders(e);
    if (!orders || orders->empty()) return;
    // The same orders as walking them with next_in_book, with the book's tickets and comments
    // looked up once instead of once per order.
    const auto book = book_positions(*view.rows);
    std::set<std::int64_t> tickets;
    std::set<std::string_view> comments;
    for (const FieldMap* row : book) {
        if (auto t = field_i64(*row, wire::kTicket)) tickets.insert(*t);
        if (const auto* c = find_field(*row, "COMMENT")) comments.insert(*c);
    }
    std::vector<std::string> ids;
    for (const auto& o : *orders) {
        if ((o.ticket && tickets.contains(*o.ticket)) ||
            comments.contains(cut_chars(fmt::format("{}{}", wire::kCommentPrefix, o.id), wire::kCommentMaxChars)))
            ids.push_back(o.id);
    }
    if (ids.empty()) return;
    std::lock_guard lk(e.seen_in_book.mu);
    for (auto& id : ids) e.seen_in_book.value.insert(std::move(id));
}

Result<std::vector<PlacedCommand>> placed_or_log(Engine& e, std::string_view step) {
    auto db = e.db.lock();
    auto r = list_placed_commands(*db);
    if (!r) LOG_WARN(kLog, "{}: the placed orders couldn't be read ({})", step, r.error().message);
    return r;
}

void positions_step(Engine& e, const Reply& reply, const PositionsView& view) {
    bool miss_counting = false;
    if (reply.kind == "POSITIONS") {
        miss_counting = view.complete;
        if (const auto* st = find_field(reply.fields, "STATE"); st && *st != "ALL") miss_counting = false;
    }
    auto placed = placed_or_log(e, "position list");
    if (!placed) return;
    const std::int64_t now = e.clock->now_ms();
    const TicketIndex index = index_tickets(*view.rows);
    for (const auto& c : *placed) {
        if (!c.account.empty() && c.account != view.account) continue;
        const FieldMap* row = find_row(index.any, c.ticket);
        if (!row) {
            if (miss_counting) {
                auto db = e.db.lock();
                if (auto r = set_placed_misses(*db, c.id, c.placed_misses + 1); !r)
                    LOG_WARN(kLog, "the miss count of {} couldn't be written ({})", c.id, r.error().message);
            }
            continue;
        }
        if (!is_market_position(*row)) {
            if (c.placed_misses != 0) {
                auto db = e.db.lock();
                if (auto r = set_placed_misses(*db, c.id, 0); !r)
                    LOG_WARN(kLog, "the miss count of {} couldn't be reset ({})", c.id, r.error().message);
            }
            continue;
        }
        const auto f = fill_amounts(*row, c);
        Result<bool> changed;
        {
            auto db = e.db.lock();
            changed = mark_placed_filled(*db, c.id, now, f.filled, f.remaining);
        }
        if (!changed) {
            LOG_WARN(kLog, "the fill of {} couldn't be written ({})", c.id, changed.error().message);
            continue;
        }
        if (!*changed) continue;
        LOG_INFO(kOrders, "{}: the accepted order #{} has filled ({} lots)", c.wire, c.ticket,
                 format_wire_number(f.filled));
        stop_check_of_fill(e, view.account, c, *row, now);
        publish_command_row(e, c.id);
    }
}

void history_step(Engine& e, const Reply& reply) {
    auto placed = placed_or_log(e, "history");
    if (!placed) return;
    const std::int64_t now = e.clock->now_ms();
    for (const auto& c : *placed) {
        const FieldMap* row = nullptr;
        for (const auto& r : reply.records) {
            if (row_i64(r, "POSITION_ID") == c.ticket) {
                row = &r;
                break;
            }
        }
        if (!row) continue;
        const auto f = fill_amounts(*row, c);
        Result<bool> changed;
        {
            auto db = e.db.lock();
            changed = mark_placed_filled(*db, c.id, now, f.filled, f.remaining);
        }
        if (!changed) {
            LOG_WARN(kLog, "the fill of {} couldn't be written ({})", c.id, changed.error().message);
            continue;
        }
        if (!*changed) continue;
        LOG_INFO(kOrders, "{}: the accepted order #{} filled and has closed already (history)", c.wire,
                 c.ticket);
        publish_command_row(e, c.id);
    }
}

std::optional<std::string_view> approval_label(std::string_view source) {
    auto lower = [](std::string_view s) {
        std::string out(s);
        for (auto& ch : out)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
        return out;
    };
    const std::string s = lower(source);
    if (s == "lead_approved") return "the Lead's idea";
    if (s == "strategy_approved") return "a strategy card";
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> read_trimmed_i64(std::string_view text) {
    return read_i64(trim_unicode(text));
}

std::optional<double> read_trimmed_f64(std::string_view text) { return read_f64(trim_unicode(text)); }

std::size_t count_market_rows(const std::vector<FieldMap>& rows) {
    std::size_t n = 0;
    for (const auto& r : rows)
        if (const auto* t = find_field(r, "TYPE"); t && is_market_type(*t)) ++n;
    return n;
}

std::optional<PositionsView> positions_view(const Reply& reply) {
    if (!reply.ok()) return std::nullopt;
    const auto* account = find_field(reply.fields, "ACCOUNT");
    if (!account) return std::nullopt;
    PositionsView v;
    v.account = *account;
    v.rows = &reply.records;
    if (reply.kind == "POSITIONS") {
        if (const auto* f = find_field(reply.fields, "FILTER"); f && *f != "ALL") return std::nullopt;
        if (const auto* s = find_field(reply.fields, "STATE"); s && *s == "PENDING") return std::nullopt;
        auto count = field_u64(reply.fields, "COUNT");
        v.complete = count && *count == reply.records.size();
        return v;
    }
    if (reply.kind == "SNAPSHOT") {
        if (auto market = field_u64(reply.fields, "MARKET_COUNT"))
            v.complete = *market == count_market_rows(reply.records);
        else if (auto count = field_u64(reply.fields, "POSITIONS.COUNT"))
            v.complete = *count == reply.records.size();
        return v;
    }
    return std::nullopt;
}

Result<std::vector<PlacedCommand>> list_placed_commands(sql::Db& db) {
    auto st = db.prepare(
        "SELECT id, wire, ticket, ack, remaining_lots, placed_misses, source, in_flight_est, stop_repair FROM commands\n"
        "             WHERE state = 'placed' AND ticket IS NOT NULL ORDER BY created_at, id");
    if (!st) return std::unexpected(st.error());
    std::vector<PlacedCommand> out;
    for (;;) {
        auto has = st->step();
        if (!has) return std::unexpected(has.error());
        if (!*has) break;
        auto id = col_text(*st, 0);
        auto wire_line = col_text(*st, 1);
        auto ticket = col_i64(*st, 2);
        auto ack = col_opt_text(*st, 3);
        auto remaining = col_opt_f64(*st, 4);
        auto source = col_text(*st, 6);
        auto est = col_opt_text(*st, 7);
        if (!id) return std::unexpected(id.error());
        if (!wire_line) return std::unexpected(wire_line.error());
        if (!ticket) return std::unexpected(ticket.error());
        if (!ack) return std::unexpected(ack.error());
        if (!remaining) return std::unexpected(remaining.error());
        if (!source) return std::unexpected(source.error());
        if (!est) return std::unexpected(est.error());
        PlacedCommand c;
        c.id = std::move(*id);
        c.wire = std::move(*wire_line);
        c.ticket = *ticket;
        c.source = std::move(*source);
        if (*est)
            if (auto e = read_estimate(**est)) c.point = e->point;
        if (*ack) {
            auto parsed = parse_reply(**ack);
            if (auto* r = std::get_if<Reply>(&parsed))
                if (const auto* a = find_field(r->fields, "ACCOUNT")) c.account = *a;
        }
        if (*remaining) {
            c.lots = **remaining;
        } else {
            auto f = wire_fields(c.wire);
            if (f.size() >= 3)
                if (auto v = read_f64(f[2])) c.lots = *v;
        }
        const std::int64_t misses = st->int64(5);
        c.placed_misses = misses < 0 ? 0 : misses > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(misses);
        const std::int64_t repair = st->int64(8);
        if (repair == 1) c.stop_repair = StopRepair::LeadApproved;
        else if (repair == 2) c.stop_repair = StopRepair::StrategyApproved;
        out.push_back(std::move(c));
    }
    return out;
}

Status set_placed_misses(sql::Db& db, std::string_view id, std::uint32_t count) {
    return db.run("UPDATE commands SET placed_misses = ?2 WHERE id = ?1 AND state = 'placed'", id,
                  static_cast<std::int64_t>(count));
}

Result<bool> mark_placed_filled(sql::Db& db, std::string_view id, std::int64_t completed_at,
                                double filled_lots, double remaining_lots) {
    const char* fill_state = remaining_lots > 1e-9 ? "partial" : "filled";
    auto r = db.run(
        "UPDATE commands SET state = 'done', completed_at = ?2, filled_lots = ?3, remaining_lots = ?4, "
        "fill_state = ?5 WHERE id = ?1 AND state = 'placed'",
        id, completed_at, filled_lots, remaining_lots, std::string_view(fill_state));
    if (!r) return std::unexpected(r.error());
    return db.changes() > 0;
}

void publish_command_row(Engine& e, std::string_view id) {
    std::optional<CommandRow> row;
    {
        auto db = e.db.lock();
        auto r = command_by_id(*db, id);
        if (!r || !*r) return;
        row = std::move(**r);
    }
    std::optional<Reply> ack;
    if (row->ack) {
        auto parsed = parse_reply(*row->ack);
        if (auto* r = std::get_if<Reply>(&parsed)) ack = std::move(*r);
    }
    emit_engine_event(e, CommandEvent{row->id, row->source, row->wire, row->state, std::move(ack)});
}

void stop_check_of_fill(Engine& e, const std::string& account, const PlacedCommand& command,
                        const FieldMap& row, std::int64_t now_ms) {
    auto req = order_stop_request(command.wire);
    if (!req) return;
    if (auto sl = row_f64(row, "SL"); sl && !(*sl <= 0)) return;
    const std::string side = req->sell ? "SELL" : "BUY";
    auto price = row_f64(row, "PRICE");
    std::optional<double> point = command.point;
    if (!point) {
        if (auto q = pretrade_quote(e, req->symbol); q && q->point_usable) point = q->point;
    }
    std::optional<double> sl_price;
    if (point && std::isfinite(*point) && *point > 0 && price && std::isfinite(*price) && *price > 0 &&
        req->points != 0) {
        const double distance = *point * req->points;
        const double sl = req->sell ? *price + distance : *price - distance;
        if (sl > 0) sl_price = sl;
    }
    ProtectionCheck c;
    c.account = account;
    c.ticket = command.ticket;
    c.symbol = req->symbol;
    c.side = side;
    c.state = CheckState::Pending;
    c.created_at = now_ms;
    c.source = protection_source_tag(command.source, command.stop_repair);
    c.sl_price = sl_price;
    auto db = e.db.lock();
    if (auto r = save_protection_check(*db, c); !r)
        LOG_ERROR(kOrders, "failed to record the stop check for ticket {}: {}", c.ticket,
                  error_database(r.error().message).message);
}

void protection_sync(Engine& e, const PositionsView& view) {
    Result<std::vector<ProtectionCheck>> checks;
    {
        auto db = e.db.lock();
        checks = protection_checks_of(*db, view.account);
    }
    if (!checks) return;
    std::vector<std::string> unprotected;
    std::vector<std::string> restored;
    // The writes of one list go in one transaction (one sync to disk instead of one per check);
    // a statement that fails is logged and the others still commit.
    {
    auto db = e.db.lock();
    auto tx = sql::Transaction::begin(*db);
    const TicketIndex index = index_tickets(*view.rows);
    for (auto& c : *checks) {
        const FieldMap* row = find_row(index.market, c.ticket);
        Status written;
        if (row) {
            c.missing = 0;
            auto sl = row_f64(*row, "SL");
            if (sl && std::isfinite(*sl) && *sl > 0) {
                if (c.repair_tries > 0) {
                    std::string approved;
                    if (auto label = approval_label(c.source))
                        approved = fmt::format("; you approved it from {}", *label);
                    restored.push_back(fmt::format(
                        "{} has its stop loss at the broker again (set again by the app{}).",
                        capitalized_label(c.ticket, c.side, c.symbol), approved));
                }
                written = delete_protection_check(*db, c.account, c.ticket);
            } else {
                const std::uint32_t before = c.missing_sl;
                if (c.missing_sl < 0xFFFFFFFFu) ++c.missing_sl;
                if (before >= 1 && c.state == CheckState::Pending) {
                    c.state = CheckState::Unprotected;
                    unprotected.push_back(unprotected_explanation(c));
                }
                written = save_protection_check(*db, c);
            }
        } else if (view.complete) {
            const std::uint32_t before = c.missing;
            if (c.missing < 0xFFFFFFFFu) ++c.missing;
            written = before == 0 ? save_protection_check(*db, c) : delete_protection_check(*db, c.account, c.ticket);
        }
        if (!written)
            LOG_ERROR(kOrders, "failed to update the stop check for ticket {}: {}", c.ticket,
                      error_database(written.error().message).message);
    }
    if (tx) {
        if (auto r = tx->commit(); !r)
            LOG_ERROR(kOrders, "failed to update the stop checks of account {}: {}", view.account,
                      error_database(r.error().message).message);
    }
    }
    for (auto& text : unprotected) publish_risk_event(e, "UNPROTECTED", std::move(text));
    for (auto& text : restored) publish_risk_event(e, "STOP_RESTORED", std::move(text));
}

void apply_reply(Engine& e, const Reply& reply) {
    if (!reply.ok()) return;
    try {
        if (reply.kind == "ACCOUNT") {
            account_figures(e, reply);
        } else if (reply.kind == "SNAPSHOT" || reply.kind == "POSITIONS") {
            if (reply.kind == "SNAPSHOT") account_figures(e, reply);
            if (auto view = positions_view(reply)) {
                positions_step(e, reply, *view);
                protection_sync(e, *view);
                seen_orders_step(e, *view);
            }
        } else if (reply.kind == "HISTORY") {
            history_step(e, reply);
        }
    } catch (const std::exception& ex) {
        // Intake never takes a reply away from its caller.
        LOG_ERROR(kLog, "the reply intake stopped early: {}", ex.what());
    }
}

}  // namespace corvane::engine

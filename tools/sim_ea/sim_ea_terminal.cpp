#include "tools/sim_ea/sim_ea_terminal.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "engine/wire/protocol.hpp"
#include "tools/sim_ea/sim_ea_lines.hpp"

namespace corvane::sim_ea {

namespace w = corvane::wire;

namespace {

std::optional<double> to_double(const std::string& s) {
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<std::int64_t> to_int(const std::string& s) {
    std::int64_t v = 0;
    const char* b = s.data();
    const char* e = s.data() + s.size();
    if (b != e && *b == '+') ++b;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e || b == e) return std::nullopt;
    return v;
}

std::string broker_time(std::int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y.%m.%d %H:%M:%S", &tm);
    return buf;
}

// A bar's open time as MetaTrader writes it: "%Y.%m.%d %H:%M".
std::string mt_time_text(std::int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y.%m.%d %H:%M", &tm);
    return buf;
}

bool symbol_matches(const std::string& filter, const std::string& symbol) {
    return filter.empty() || filter == w::kAllSymbols || filter == "*" || filter == symbol;
}

}  // namespace

SimTerminal::SimTerminal() {
    quotes_["EURUSD"] = SimQuote{};
    SimQuote gold;
    gold.bid = 2000.0;
    gold.ask = 2000.3;
    gold.digits = 2;
    gold.point = 0.01;
    gold.tick_size = 0.01;
    gold.tick_value = 1.0;
    gold.contract_size = 100;
    gold.margin_per_lot = 2000;
    gold.base = "XAU";
    gold.margin_ccy = "XAU";
    gold.calc = "CFD";
    quotes_["XAUUSD"] = gold;
}

void SimTerminal::set_scenario(Scenario s) {
    std::lock_guard lk(mu_);
    const AccountScenario& a = s.account;
    if (a.login) account_.login = *a.login;
    if (a.server) account_.server = *a.server;
    if (a.company) account_.company = *a.company;
    if (a.currency) account_.currency = *a.currency;
    if (a.platform) account_.platform = *a.platform;
    if (a.balance) account_.balance = *a.balance;
    // A bid path that changed starts again from its first bid.
    for (auto it = bid_steps_.begin(); it != bid_steps_.end();) {
        auto before = scenario_.quotes.find(it->first);
        auto after = s.quotes.find(it->first);
        const bool same = before != scenario_.quotes.end() && after != s.quotes.end() && before->second.bids == after->second.bids;
        it = same ? std::next(it) : bid_steps_.erase(it);
    }
    scenario_ = std::move(s);
}

Scenario SimTerminal::scenario() const {
    std::lock_guard lk(mu_);
    return scenario_;
}

std::int64_t SimTerminal::now_locked() const {
    return time_s_ ? *time_s_ : static_cast<std::int64_t>(std::time(nullptr));
}

std::string SimTerminal::login_locked() const {
    return faults_.wrong_account ? account_.login + "9" : account_.login;
}

const SimQuote* SimTerminal::quote_locked(const std::string& symbol) const {
    auto it = quotes_.find(symbol);
    return it == quotes_.end() ? nullptr : &it->second;
}

double SimTerminal::profit_locked(const SimPosition& p) const {
    if (!p.is_market()) return 0;
    const SimQuote* q = quote_locked(p.symbol);
    if (!q || q->tick_size <= 0) return 0;
    double move = p.type == "BUY" ? q->bid - p.price : p.price - q->ask;
    return move / q->tick_size * q->tick_value * p.lots;
}

double SimTerminal::equity_locked() const {
    double e = account_.balance;
    for (const auto& p : positions_) e += profit_locked(p);
    return e;
}

double SimTerminal::margin_locked() const {
    double m = 0;
    for (const auto& p : positions_) {
        if (!p.is_market()) continue;
        if (const SimQuote* q = quote_locked(p.symbol)) m += q->margin_per_lot * p.lots;
    }
    return m;
}

void SimTerminal::close_locked(std::size_t index, double lots) {
    SimPosition& p = positions_[index];
    double closing = std::min(lots, p.lots);
    SimPosition part = p;
    part.lots = closing;
    double profit = profit_locked(part);
    if (p.is_market()) {
        account_.balance += profit;
        history_.push_back(SimDeal{next_deal_++, p.ticket, p.symbol, p.type, closing, profit, now_locked()});
    }
    p.lots = std::round((p.lots - closing) * 1e8) / 1e8;
    if (p.lots <= 0) positions_.erase(positions_.begin() + static_cast<std::ptrdiff_t>(index));
}

Response SimTerminal::handle(std::string_view line) {
    auto d = split_dispatch(line);
    if (!d) return {};
    std::lock_guard lk(mu_);
    received_.push_back(d->second);
    Response r = handle_locked(d->first, d->second);
    if (faults_.malformed_reply && !r.replies.empty()) r.replies = {"GARBAGE " + d->first};
    if (faults_.duplicate_reply && !r.replies.empty()) r.replies.push_back(r.replies.front());
    if (faults_.no_reply) r.replies.clear();
    r.delay_ms = faults_.reply_delay_ms;
    r.disconnect = faults_.disconnect;
    return r;
}

std::optional<std::string> SimTerminal::execute(std::string_view line) {
    auto r = handle(line);
    if (r.disconnect || r.replies.empty()) return std::nullopt;
    return r.replies.front();
}

Response SimTerminal::handle_locked(const std::string& id, const std::string& wire) {
    const auto f = split_fields(wire);
    const std::string& verb = f[0];
    const std::string login = login_locked();
    Response out;
    auto reply = [&](const ReplyWriter& wr) { out.replies.push_back(wr.done(id)); };
    auto field = [&](std::size_t i) -> std::string { return i < f.size() ? f[i] : std::string(); };
    auto bad = [&](std::string_view why) {
        reply(ReplyWriter::err("BAD_COMMAND", why));
        return out;
    };
    auto trade_rejected = [&](std::string_view kind) {
        reply(ReplyWriter::err(kind, faults_.reject_message).field("LAST_ERROR", "134"));
        return out;
    };

    if (verb == w::kAccount) {
        double eq = equity_locked();
        double margin = margin_locked();
        reply(ReplyWriter::ok(w::kAccount)
                  .field("ACCOUNT", login)
                  .field("LOGIN", login)
                  .field("SERVER", account_.server)
                  .field("COMPANY", account_.company)
                  .field("PLATFORM", account_.platform)
                  .field("CURRENCY", account_.currency)
                  .field("TRADE_MODE", "DEMO")
                  .field("BALANCE", account_.balance)
                  .field("EQUITY", eq)
                  .field("MARGIN", margin)
                  .field("FREE_MARGIN", eq - margin)
                  .field("MARGIN_LEVEL", margin > 0 ? eq / margin * 100 : 0.0)
                  .field("PROFIT", eq - account_.balance)
                  .field_int("LEVERAGE", account_.leverage));
        return out;
    }
    if (verb == w::kPositions || verb == w::kPositionsOpen || verb == w::kPositionsPending) {
        if (f.size() != 2) return bad("POSITIONS needs a symbol");
        const std::string state = verb == w::kPositionsOpen      ? "OPEN"
                                  : verb == w::kPositionsPending ? "PENDING"
                                                                 : "ALL";
        std::vector<const SimPosition*> rows;
        for (const auto& p : positions_) {
            if (!symbol_matches(f[1], p.symbol)) continue;
            if (state == "OPEN" && !p.is_market()) continue;
            if (state == "PENDING" && p.is_market()) continue;
            rows.push_back(&p);
        }
        auto wr = ReplyWriter::ok("POSITIONS")
                      .field("ACCOUNT", login)
                      .field("FILTER", f[1])
                      .field("STATE", state)
                      .field_int("COUNT", static_cast<std::int64_t>(rows.size()));
        for (const auto* p : rows) {
            wr.rec()
                .field_int("TICKET", p->ticket)
                .field("SYMBOL", p->symbol)
                .field("TYPE", p->type)
                .field("LOTS", p->lots)
                .field("PRICE", p->price)
                .field("SL", p->sl)
                .field("TP", p->tp)
                .field("PROFIT", profit_locked(*p))
                .field_int("MAGIC", p->magic)
                .field("COMMENT", p->comment)
                .field("TIME", broker_time(p->time_s + scenario_.clock_offset_s))
                .field_int("POSITION_ID", p->ticket)
                .field("RSTAT", p->is_market() ? (p->sl > 0 ? "OK" : "NO_STOP") : "PENDING");
        }
        reply(wr);
        return out;
    }
    if (verb == w::kQuote) {
        const SimQuote* q = quote_locked(field(1));
        if (!q) {
            reply(ReplyWriter::err("SYMBOL_NOT_FOUND", "unknown symbol " + field(1)));
            return out;
        }
        const QuoteScenario* qs = nullptr;
        if (auto it = scenario_.quotes.find(field(1)); it != scenario_.quotes.end()) qs = &it->second;
        if (qs && qs->err) {
            reply(ReplyWriter::err("MARKET_CLOSED", "no quote for " + field(1)));
            return out;
        }
        auto listed = [&](const std::vector<std::string>& names, std::string_view key) {
            return qs && std::find(names.begin(), names.end(), key) != names.end();
        };
        auto wr = ReplyWriter::ok(w::kQuote);
        auto put = [&](std::string_view key, auto value) {
            if (listed(qs ? qs->drop : std::vector<std::string>{}, key)) return;
            if (listed(qs ? qs->garble : std::vector<std::string>{}, key))
                wr.field(key, std::string_view("n/a"));
            else if constexpr (std::is_same_v<decltype(value), std::int64_t>)
                wr.field_int(key, value);
            else
                wr.field(key, value);
        };
        double bid = q->bid;
        double ask = q->ask;
        if (qs && !qs->bids.empty()) {
            std::size_t& step = bid_steps_[field(1)];
            bid = qs->bids[std::min(step, qs->bids.size() - 1)];
            ask = bid + (q->ask - q->bid);
            ++step;
        }
        put("SYMBOL", std::string_view(field(1)));
        put("BID", bid);
        put("ASK", ask);
        put("TIME", broker_time(static_cast<std::int64_t>(now_locked()) + scenario_.clock_offset_s));
        put("DIGITS", static_cast<std::int64_t>(q->digits));
        put("POINT", q->point);
        put("TICK_SIZE", q->tick_size);
        put("TICK_VALUE", q->tick_value);
        put("LOT_MIN", q->lot_min);
        put("LOT_MAX", q->lot_max);
        put("LOT_STEP", q->lot_step);
        put("STOP_LEVEL", static_cast<std::int64_t>(q->stop_level));
        put("SPREAD", std::round((q->ask - q->bid) / q->point));
        put("MARGIN_PER_LOT", q->margin_per_lot);
        const std::string unit = qs && qs->swap_unit ? *qs->swap_unit : "POINTS";
        const std::string swap_long = qs && qs->swap_long ? *qs->swap_long : "-6.5";
        const std::string swap_short = qs && qs->swap_short ? *qs->swap_short : "1.2";
        put("SWAP_UNIT", std::string_view(unit));
        put("SWAP_LONG", std::string_view(swap_long));
        put("SWAP_SHORT", std::string_view(swap_short));
        reply(wr);
        return out;
    }
    if (verb == w::kBars) {
        // A terminal's answer: bars oldest first with MetaTrader time texts, TOTAL the bars it
        // holds, paged back from the newest bar by SHIFT (an old EA ignores SHIFT and never
        // sends it back).
        static const char* tfs[] = {"M1", "M5", "M15", "M30", "H1", "H4", "D1", "W1", "MN1"};
        static const int secs[] = {60, 300, 900, 1800, 3600, 14400, 86400, 604800, 2592000};
        int tf = -1;
        for (int i = 0; i < 9; ++i)
            if (field(2) == tfs[i]) tf = i;
        const SimQuote* q = quote_locked(field(1));
        if (tf < 0) {
            reply(ReplyWriter::err("BAD_TIMEFRAME", "unknown timeframe " + field(2)));
            return out;
        }
        if (!q) {
            reply(ReplyWriter::err("SYMBOL_NOT_FOUND", "unknown symbol " + field(1)));
            return out;
        }
        const BarsScenario& sc = scenario_.bars;
        auto count = std::clamp<std::int64_t>(to_int(field(3)).value_or(0), 0, 5000);
        std::int64_t shift = f.size() > 4 ? to_int(field(4)).value_or(0) : 0;
        if (!sc.paging) shift = 0;
        shift = std::max<std::int64_t>(shift, 0);
        const std::int64_t n = std::clamp<std::int64_t>(sc.depth - shift, 0, count);
        auto wr = ReplyWriter::ok(w::kBars).field("ACCOUNT", login).field("SYMBOL", field(1)).field_int("TOTAL", sc.depth);
        if (sc.paging) wr.field_int("SHIFT", shift);
        const std::int64_t step = secs[tf];
        const std::int64_t newest = now_locked() / step * step;
        auto price = [&](double v) { return fmt::format("{:.{}f}", v, q->digits); };
        for (std::int64_t i = n - 1, row = 0; i >= 0; --i, ++row) {
            const std::int64_t t = newest - (shift + i) * step;
            const double base = q->bid + std::sin(static_cast<double>(t / step) * 0.1) * q->point * 100;
            double close = base + q->point * 5;
            if (sc.revised && t == newest - step) close += q->point * 3;
            const bool unreadable = sc.unreadable_every > 0 && (row + 1) % sc.unreadable_every == 0;
            wr.rec()
                .field("TIME", mt_time_text(t))
                .field("OPEN", unreadable ? std::string("x") : price(base))
                .field("HIGH", price(base + q->point * 20))
                .field("LOW", price(base - q->point * 20))
                .field("CLOSE", price(close))
                .field_int("VOLUME", 100 + (t / step) % 50);
        }
        reply(wr);
        return out;
    }
    if (verb == w::kSnapshot) {
        if (f.size() < 2) return bad("SNAPSHOT needs a symbol");
        std::string sym = f[1];
        std::optional<std::int64_t> probe_ticket;
        if (f.size() >= 5 && f[2] == w::kProbeModify) probe_ticket = to_int(f[3]);
        if (sym == "*" && probe_ticket) {
            for (const auto& p : positions_)
                if (p.ticket == *probe_ticket) sym = p.symbol;
        }
        const SimQuote* q = quote_locked(sym);
        if (!q) {
            reply(ReplyWriter::err("SYMBOL_NOT_FOUND", "unknown symbol " + sym));
            return out;
        }
        const std::int64_t now = now_locked();
        std::int64_t market = 0, pending = 0;
        for (const auto& p : positions_) (p.is_market() ? market : pending)++;
        double eq = equity_locked();
        auto wr = ReplyWriter::ok(w::kSnapshot)
                      .field("ACCOUNT", login)
                      .field("SYMBOL", sym)
                      .field("EQUITY", eq)
                      .field("BALANCE", account_.balance)
                      .field("MARGIN", margin_locked())
                      .field_int("LEVERAGE", account_.leverage)
                      .field("PROFIT", eq - account_.balance)
                      .field("MARGIN_MODE", account_.netting ? "NETTING" : "HEDGING")
                      .field("CAPS", "RISK1")
                      .field_int("SNAP_TIME", now)
                      .field_int("MARKET_COUNT", market)
                      .field_int("PENDING_COUNT", pending)
                      .field_int("POSITIONS.COUNT", static_cast<std::int64_t>(positions_.size()))
                      .field("QUOTE.BID", q->bid)
                      .field("QUOTE.ASK", q->ask)
                      .field_int("QUOTE.QTIME", now)
                      .field("QUOTE.POINT", q->point)
                      .field("QUOTE.TICK_SIZE", q->tick_size)
                      .field("QUOTE.TICK_VALUE", q->tick_value)
                      .field("QUOTE.LOT_MIN", q->lot_min)
                      .field("QUOTE.LOT_MAX", q->lot_max)
                      .field("QUOTE.LOT_STEP", q->lot_step)
                      .field_int("QUOTE.STOP_LEVEL", q->stop_level)
                      .field("QUOTE.SPREAD", std::round((q->ask - q->bid) / q->point))
                      .field("QUOTE.MARGIN_PER_LOT", q->margin_per_lot)
                      .field("QUOTE.CONTRACT_SIZE", q->contract_size)
                      .field("QUOTE.BASE", q->base)
                      .field("QUOTE.PCCY", q->profit_ccy)
                      .field("QUOTE.MCCY", q->margin_ccy)
                      .field("QUOTE.CALC", q->calc);
        auto risk_at = [&](const SimQuote& sq, double entry, double sl, double lots) {
            return std::abs(entry - sl) / sq.tick_size * sq.tick_value * lots;
        };
        if (f.size() >= 6 && f[2] == w::kProbeOrder) {
            bool buy = f[3] == w::kBuy;
            double lots = to_double(f[4]).value_or(0);
            double pts = to_double(f[5]).value_or(0);
            double entry = buy ? q->ask : q->bid;
            double sl = pts > 0 ? (buy ? entry - pts * q->point : entry + pts * q->point) : 0;
            wr.field("QUOTE.OSIDE", f[3]).field("QUOTE.OVOL", lots).field("QUOTE.OENTRY", entry);
            wr.field("QUOTE.OSL", sl);
            if (pts > 0) {
                wr.field("QUOTE.ORISK", risk_at(*q, entry, sl, lots)).field("QUOTE.ORISK_STAT", "OK");
            } else {
                wr.field("QUOTE.ORISK_STAT", "NO_STOP");
            }
        } else if (probe_ticket) {
            const SimPosition* target = nullptr;
            for (const auto& p : positions_)
                if (p.ticket == *probe_ticket) target = &p;
            double new_sl = to_double(field(4)).value_or(0);
            if (!target) {
                wr.field("QUOTE.MTARGET", "MISSING").field_int("QUOTE.MTICKET", *probe_ticket);
                wr.field("QUOTE.MRISK_STAT", "CALC_FAILED");
            } else if (!target->is_market()) {
                wr.field("QUOTE.MTARGET", "PENDING").field_int("QUOTE.MTICKET", *probe_ticket);
                wr.field("QUOTE.MRISK_STAT", "PENDING");
            } else {
                wr.field("QUOTE.MTARGET", "FOUND")
                    .field_int("QUOTE.MTICKET", *probe_ticket)
                    .field("QUOTE.MNEW_SL", new_sl);
                if (new_sl > 0) {
                    const SimQuote* tq = quote_locked(target->symbol);
                    wr.field("QUOTE.MRISK", risk_at(*tq, target->price, new_sl, target->lots))
                        .field("QUOTE.MRISK_STAT", "OK");
                } else {
                    wr.field("QUOTE.MRISK_STAT", "NO_STOP");
                }
            }
        }
        for (const auto& p : positions_) {
            const SimQuote* pq = quote_locked(p.symbol);
            wr.rec()
                .field_int("TICKET", p.ticket)
                .field("SYMBOL", p.symbol)
                .field("TYPE", p.type)
                .field("LOTS", p.lots)
                .field("COMMENT", p.comment);
            if (!pq) {
                wr.field("RSTAT", "UNSUPPORTED");
                continue;
            }
            wr.field("NOTIONAL", p.lots * pq->contract_size * pq->bid)
                .field("VOL", p.lots)
                .field("PRICE", p.price)
                .field("SL", p.sl)
                .field("LIQ", pq->margin_per_lot * p.lots)
                .field_int("QTIME", now)
                .field("BASE", pq->base)
                .field("PCCY", pq->profit_ccy)
                .field("MCCY", pq->margin_ccy)
                .field("CALC", pq->calc);
            if (!p.is_market()) {
                wr.field("RSTAT", "PENDING");
            } else if (p.sl > 0) {
                wr.field("RISK", risk_at(*pq, p.price, p.sl, p.lots)).field("RSTAT", "OK");
            } else {
                wr.field("RSTAT", "NO_STOP");
            }
        }
        reply(wr);
        return out;
    }
    if (verb == w::kHistory && scenario_.history.book) {
        const HistoryScenario& book = scenario_.history;
        const bool mt5 = account_.platform == "MT5";
        auto wr = ReplyWriter::ok(w::kHistory).field("ACCOUNT", login).field("CAPS", book.hist2 ? "RISK1,HIST2" : "RISK1");
        for (const auto& d : book.deals) {
            // An older Expert Advisor reports an MT5 close under its position number.
            const std::int64_t ticket = (mt5 && book.older_ea && d.position > 0) ? d.position : d.ticket;
            auto& rec = wr.rec()
                            .field_int("TICKET", ticket)
                            .field("TYPE", d.side)
                            .field("TIME", d.open_time)
                            .field("CLOSE_TIME", d.close_time)
                            .field("SYMBOL", d.symbol)
                            .field("LOTS", d.lots)
                            .field("PRICE", d.open_price)
                            .field("CLOSE_PRICE", d.close_price)
                            .field("SL", d.sl)
                            .field("TP", d.tp)
                            .field("PROFIT", d.profit)
                            .field("SWAP", d.swap)
                            .field("COMMISSION", d.commission)
                            .field_int("MAGIC", d.magic)
                            .field("COMMENT", d.comment);
            if (book.hist2 && !book.older_ea) {
                rec.field("POS_STATE", d.state);
                if (mt5) rec.field_int("POSITION_ID", d.position).field_int("DEAL", d.ticket);
            }
        }
        reply(wr);
        return out;
    }
    if (verb == w::kHistory) {
        auto days = to_int(field(1)).value_or(0);
        const std::string sym = field(2);
        const std::int64_t since = now_locked() - days * 86400;
        auto wr = ReplyWriter::ok(w::kHistory).field("ACCOUNT", login);
        for (const auto& d : history_) {
            if (d.time_s < since || !symbol_matches(sym, d.symbol)) continue;
            wr.rec()
                .field("TYPE", d.type)
                .field_int("TICKET", d.deal)
                .field("TIME", broker_time(d.time_s))
                .field("SYMBOL", d.symbol)
                .field("LOTS", d.lots)
                .field("PROFIT", d.profit)
                .field("SWAP", "0")
                .field_int("DEAL", d.deal)
                .field_int("POSITION_ID", d.position_id);
        }
        reply(wr);
        return out;
    }
    if (verb == w::kSymbols) {
        auto off = std::max<std::int64_t>(0, to_int(field(1)).value_or(0));
        auto count = std::max<std::int64_t>(0, to_int(field(2)).value_or(0));
        auto wr = ReplyWriter::ok(w::kSymbols).field_int("TOTAL", static_cast<std::int64_t>(quotes_.size()));
        std::int64_t i = 0;
        for (const auto& [name, q] : quotes_) {
            if (i >= off && i < off + count)
                wr.rec().field("SYMBOL", name).field_int("DIGITS", q.digits).field("CALC", q.calc);
            ++i;
        }
        reply(wr);
        return out;
    }
    if (verb == w::kTicks || verb == w::kUnticks) {
        reply(ReplyWriter::ok(verb).field("SYMBOL", field(1)));
        return out;
    }

    // Trade kinds.
    const bool order = verb == w::kBuy || verb == w::kSell;
    if (verb == w::kCloseAll) {
        if (faults_.reject) return trade_rejected(w::kCloseAll);
        const std::string sym = field(1), scope = field(2);
        std::int64_t closed = 0;
        for (std::size_t i = positions_.size(); i-- > 0;) {
            const auto& p = positions_[i];
            if (!symbol_matches(sym, p.symbol)) continue;
            if (scope == w::kScopeOpen && !p.is_market()) continue;
            if (scope == w::kScopePending && p.is_market()) continue;
            close_locked(i, p.lots);
            ++closed;
        }
        executed_.push_back({id, wire, 0});
        reply(ReplyWriter::ok(w::kCloseAll).field_int("CLOSED", closed).field_int("ERRORS", 0));
        return out;
    }
    if (verb == w::kModify) {
        auto ticket = to_int(field(1));
        auto it = std::find_if(positions_.begin(), positions_.end(),
                               [&](const SimPosition& p) { return ticket && p.ticket == *ticket; });
        if (faults_.reject) return trade_rejected(w::kModify);
        if (it == positions_.end()) {
            reply(ReplyWriter::err(w::kModify, "position not found").field("LAST_ERROR", "4108"));
            return out;
        }
        if (field(2) != w::kUnset) it->sl = to_double(field(2)).value_or(it->sl);
        if (field(3) != w::kUnset) it->tp = to_double(field(3)).value_or(it->tp);
        executed_.push_back({id, wire, it->ticket});
        reply(ReplyWriter::ok(w::kModify).field_int("TICKET", it->ticket).field("SL", it->sl).field("TP", it->tp));
        return out;
    }
    if (verb == w::kClosePartial) {
        auto ticket = to_int(field(1));
        auto lots = to_double(field(2));
        if (faults_.reject) return trade_rejected(w::kClosePartial);
        auto it = std::find_if(positions_.begin(), positions_.end(),
                               [&](const SimPosition& p) { return ticket && p.ticket == *ticket; });
        if (it == positions_.end() || !lots || *lots <= 0) {
            reply(ReplyWriter::err(w::kClosePartial, "position not found").field("LAST_ERROR", "4108"));
            return out;
        }
        double closing = std::min(*lots, it->lots);
        double left = it->lots - closing;
        std::int64_t t = it->ticket;
        close_locked(static_cast<std::size_t>(it - positions_.begin()), closing);
        executed_.push_back({id, wire, t});
        reply(ReplyWriter::ok(w::kClosePartial)
                  .field_int("TICKET", t)
                  .field("CLOSED_LOTS", closing)
                  .field("REMAINING_LOTS", std::max(0.0, left)));
        return out;
    }
    if (order) {
        if (f.size() != 7) return bad("an order line has seven fields");
        const SimQuote* q = quote_locked(f[1]);
        auto lots = to_double(f[2]);
        auto sl_pts = to_int(f[3]);
        auto tp_pts = to_int(f[4]);
        auto magic = to_int(f[5]);
        if (!q) {
            reply(ReplyWriter::err(w::kOrderKind, "unknown symbol " + f[1]).field("LAST_ERROR", "4106"));
            return out;
        }
        if (!lots || *lots <= 0 || !sl_pts || !tp_pts || !magic) return bad("unreadable order line");
        if (faults_.reject) return trade_rejected(w::kOrderKind);
        const bool buy = verb == w::kBuy;
        const double entry = buy ? q->ask : q->bid;
        double filled = *lots;
        std::string fill_state = std::string(w::kFillFilled);
        if (faults_.partial_fill) {
            filled = std::max(q->lot_step, std::floor(*lots / 2 / q->lot_step) * q->lot_step);
            fill_state = std::string(w::kFillPartial);
        }
        SimPosition p;
        p.ticket = next_ticket_++;
        p.symbol = f[1];
        p.type = std::string(verb);
        p.lots = filled;
        p.price = entry;
        p.sl = *sl_pts > 0 ? (buy ? entry - *sl_pts * q->point : entry + *sl_pts * q->point) : 0;
        p.tp = *tp_pts > 0 ? (buy ? entry + *tp_pts * q->point : entry - *tp_pts * q->point) : 0;
        p.magic = *magic;
        p.comment = f[6];
        p.time_s = now_locked();
        if (faults_.placed_then_filled) {
            p.type = std::string(verb) + "_LIMIT";
            p.lots = *lots;
            fill_state = std::string(w::kFillPlaced);
            filled = 0;
        }
        positions_.push_back(p);
        executed_.push_back({id, wire, p.ticket});
        reply(ReplyWriter::order_ok(p.ticket)
                  .field_int("DEAL", fill_state == w::kFillPlaced ? 0 : next_deal_++)
                  .field("FILL_STATE", fill_state)
                  .field("LOTS", *lots)
                  .field("FILLED_LOTS", filled)
                  .field("REMAINING_LOTS", *lots - filled)
                  .field("PRICE", entry)
                  .field("ACCOUNT", login));
        return out;
    }
    return bad("unknown command " + verb);
}

std::string SimTerminal::tick_line(const std::string& symbol) {
    std::lock_guard lk(mu_);
    const SimQuote* q = quote_locked(symbol);
    auto wr = ReplyWriter::ok(w::kTickKind).field("SYMBOL", symbol);
    if (q) wr.field("BID", q->bid).field("ASK", q->ask);
    wr.field_int("TIME", now_locked());
    return wr.done_unsolicited();
}

void SimTerminal::fill_working_orders() {
    std::lock_guard lk(mu_);
    for (auto& p : positions_) {
        if (p.type == "BUY_LIMIT") p.type = "BUY";
        if (p.type == "SELL_LIMIT") p.type = "SELL";
    }
}

void SimTerminal::set_account(Account a) {
    std::lock_guard lk(mu_);
    account_ = std::move(a);
}
Account SimTerminal::account() const {
    std::lock_guard lk(mu_);
    return account_;
}
void SimTerminal::set_quote(const std::string& symbol, SimQuote q) {
    std::lock_guard lk(mu_);
    quotes_[symbol] = std::move(q);
}
void SimTerminal::add_position(SimPosition p) {
    std::lock_guard lk(mu_);
    if (p.ticket == 0) p.ticket = next_ticket_++;
    positions_.push_back(std::move(p));
}
std::vector<SimPosition> SimTerminal::positions() const {
    std::lock_guard lk(mu_);
    return positions_;
}
double SimTerminal::equity() const {
    std::lock_guard lk(mu_);
    return equity_locked();
}
void SimTerminal::set_faults(Faults f) {
    std::lock_guard lk(mu_);
    faults_ = std::move(f);
}
Faults SimTerminal::faults() const {
    std::lock_guard lk(mu_);
    return faults_;
}
void SimTerminal::set_time_s(std::int64_t t) {
    std::lock_guard lk(mu_);
    time_s_ = t;
}
std::vector<ExecutedTrade> SimTerminal::executed() const {
    std::lock_guard lk(mu_);
    return executed_;
}
int SimTerminal::executed_count(std::string_view id) const {
    std::lock_guard lk(mu_);
    return static_cast<int>(std::count_if(executed_.begin(), executed_.end(),
                                          [&](const ExecutedTrade& t) { return t.id == id; }));
}
std::vector<std::string> SimTerminal::received() const {
    std::lock_guard lk(mu_);
    return received_;
}

}  // namespace corvane::sim_ea

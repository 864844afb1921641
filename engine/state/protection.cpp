#include "engine/state/protection.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "core/json/json_writer.hpp"
#include "core/log/log.hpp"
#include "engine/state/emergency.hpp"
#include "engine/state/engine.hpp"
#include "engine/wire/protocol.hpp"
#include "engine/wire/text.hpp"

namespace corvane::engine {
namespace {

constexpr const char* kLog = "corvane_engine::protection";

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::optional<std::string> current_account(Engine& e) {
    auto a = engine_account(e);
    if (!a) a = heartbeat_account(e);
    return a;
}

// Stored counters outside 0..u32 read as the nearest end.
std::uint32_t count_column(std::int64_t v) {
    if (v < 0) return 0;
    if (v > 0xFFFFFFFFll) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

std::string_view check_state_text(CheckState s) {
    switch (s) {
        case CheckState::Pending: return "pending";
        case CheckState::Unprotected: return "unprotected";
        case CheckState::Acknowledged: return "acknowledged";
    }
    return "pending";
}

Status save_protection_check(sql::Db& db, const ProtectionCheck& c) {
    std::int64_t now = corvane::now_ms();
    if (now < 0) now = 0;
    return db.run(
        "INSERT INTO protection_checks (account, ticket, symbol, side, state, stops_error, missing_sl, "
        "missing, created_at, updated_at,\n"
        "                                            source, sl_price, repair_tries, close_tries, "
        "repair_next_ms, note)\n"
        "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)\n"
        "             ON CONFLICT (account, ticket) DO UPDATE SET symbol = ?3, side = ?4, state = ?5, "
        "stops_error = ?6, missing_sl = ?7, missing = ?8, updated_at = ?10,\n"
        "                source = ?11, sl_price = ?12, repair_tries = ?13, close_tries = ?14, "
        "repair_next_ms = ?15, note = ?16",
        c.account, c.ticket, c.symbol, c.side, check_state_text(c.state), c.stops_error,
        static_cast<std::int64_t>(c.missing_sl), static_cast<std::int64_t>(c.missing), c.created_at, now, c.source, c.sl_price,
        c.repair_tries, c.close_tries, c.repair_next_ms, c.note);
}

Status delete_protection_check(sql::Db& db, const std::string& account, std::int64_t ticket) {
    return db.run("DELETE FROM protection_checks WHERE account = ?1 AND ticket = ?2", account, ticket);
}

Result<std::vector<ProtectionCheck>> protection_checks_of(sql::Db& db, const std::string& account) {
    auto st = db.prepare(
        "SELECT account, ticket, symbol, side, state, stops_error, missing_sl, missing, created_at,\n"
        "                    source, sl_price, repair_tries, close_tries, repair_next_ms, note\n"
        "             FROM protection_checks WHERE account = ?1 ORDER BY created_at, ticket");
    if (!st) return std::unexpected(st.error());
    st->bind(1, account);
    std::vector<ProtectionCheck> out;
    for (;;) {
        auto has = st->step();
        if (!has) return std::unexpected(has.error());
        if (!*has) break;
        ProtectionCheck c;
        auto acc = col_text(*st, 0);
        auto ticket = col_i64(*st, 1);
        auto sym = col_text(*st, 2);
        auto side = col_text(*st, 3);
        auto state = col_text(*st, 4);
        auto err = col_opt_text(*st, 5);
        auto created = col_i64(*st, 8);
        auto source = col_text(*st, 9);
        auto sl = col_opt_f64(*st, 10);
        auto note = col_opt_text(*st, 14);
        if (!acc || !ticket || !sym || !side || !state || !err || !created || !source || !sl || !note)
            return fail("a protection check row could not be read");
        c.account = *acc;
        c.ticket = *ticket;
        c.symbol = *sym;
        c.side = *side;
        c.state = *state == "unprotected"    ? CheckState::Unprotected
                  : *state == "acknowledged" ? CheckState::Acknowledged
                                             : CheckState::Pending;
        c.stops_error = *err;
        c.missing_sl = count_column(st->int64(6));
        c.missing = count_column(st->int64(7));
        c.created_at = *created;
        c.source = *source;
        c.sl_price = *sl;
        c.repair_tries = st->int64(11);
        c.close_tries = st->int64(12);
        c.repair_next_ms = st->int64(13);
        c.note = *note;
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<ProtectionCheck> load_protection_checks(Engine& e) {
    auto account = current_account(e);
    if (!account) return {};
    auto db = e.db.lock();
    auto r = protection_checks_of(*db, *account);
    if (!r) return {};
    return std::move(*r);
}

std::string protection_checks_json(const std::vector<ProtectionCheck>& checks) {
    JsonTextWriter w(false, NumberForm::Stored);
    w.begin_array();
    for (const auto& c : checks) {
        w.begin_object();
        w.key("account"); w.string(c.account);
        w.key("ticket"); w.integer(c.ticket);
        w.key("symbol"); w.string(c.symbol);
        w.key("side"); w.string(c.side);
        w.key("state"); w.string(check_state_text(c.state));
        w.key("stops_error"); if (c.stops_error) w.string(*c.stops_error); else w.null();
        w.key("missing_sl"); w.integer(c.missing_sl);
        w.key("missing"); w.integer(c.missing);
        w.key("created_at"); w.integer(c.created_at);
        w.key("source"); w.string(c.source);
        w.key("sl_price"); if (c.sl_price && std::isfinite(*c.sl_price)) w.real(*c.sl_price); else w.null();
        w.key("repair_tries"); w.integer(c.repair_tries);
        w.key("close_tries"); w.integer(c.close_tries);
        w.key("repair_next_ms"); w.integer(c.repair_next_ms);
        w.key("note"); if (c.note) w.string(*c.note); else w.null();
        w.end_object();
    }
    w.end_array();
    return w.take();
}

std::string position_label(std::int64_t ticket, std::string_view side, std::string_view symbol) {
    std::string raw = fmt::format("ticket #{} {} {}", ticket, side, symbol);
    std::string out;
    for (char c : raw) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out.push_back(c);
    }
    return std::string(trim_unicode(out));
}

std::string capitalized_label(std::int64_t ticket, std::string_view side, std::string_view symbol) {
    std::string s = position_label(ticket, side, symbol);
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 32);
    return s;
}

std::string unprotected_explanation(const ProtectionCheck& c) {
    const std::string label = capitalized_label(c.ticket, c.side, c.symbol);
    const std::string why =
        c.stops_error ? fmt::format("MetaTrader couldn't set it after the fill ({})", *c.stops_error)
                      : fmt::format("the order asked for one, but the position still had none after {} checks", 2);
    std::optional<std::string> origin;
    if (iequals(c.source, "auto")) origin = "It is an auto-mode trade";
    else if (iequals(c.source, "lead_approved"))
        origin = fmt::format("It is a trade you approved from {}{}", "the Lead's idea", "");
    else if (iequals(c.source, "strategy_approved"))
        origin = fmt::format("It is a trade you approved from {}{}", "a strategy card",
                             " (the trend desk, the trend portfolio or one of your rules)");
    if (origin && c.sl_price)
        return fmt::format(
            "{} has no stop loss at the broker: {}. {}: the app sets the stop again (up to {} tries) "
            "and closes the trade if it still can't. New orders on this account wait until it is "
            "protected, closed or you acknowledge it (acknowledging stops the automatic close).",
            label, why, *origin, 3);
    if (origin)
        return fmt::format(
            "{} has no stop loss at the broker: {}. {}, but the app couldn't work out the stop it "
            "asked for, so it doesn't set one or close the trade: add a stop with Edit SL/TP or "
            "close it. New orders on this account wait until it is protected, closed or you "
            "acknowledge it.",
            label, why, *origin);
    return fmt::format(
        "{} has no stop loss at the broker: {}. Add a stop with Edit SL/TP or close it; new orders on "
        "this account wait until it is protected, closed or you acknowledge it.",
        label, why);
}

void record_stop_check(Engine& e, const Reply& reply, std::string_view symbol, Side side,
                       std::string_view source,
                       std::optional<std::pair<std::uint32_t, double>> stop) {
    auto account = current_account(e);
    if (!account || !reply.ok()) return;
    auto ticket = field_i64(reply.fields, wire::kTicket);
    if (!ticket) return;
    ProtectionCheck c;
    c.account = *account;
    c.ticket = *ticket;
    if (auto err = field_text(reply.fields, "STOPS_ERROR")) {
        std::string name = field_text(reply.fields, "STOPS_ERROR_NAME").value_or("");
        c.stops_error = std::string(trim_unicode(fmt::format("{} {}", *err, name)));
    }
    c.symbol = field_text(reply.fields, "SYMBOL").value_or(std::string(symbol));
    c.side = std::string(side_word(side));
    if (stop && stop->first > 0 && stop->second > 0) {
        auto price = field_f64(reply.fields, "PRICE");
        if (price && std::isfinite(*price)) {
            double d = stop->first * stop->second;
            double sl = side == Side::Buy ? *price - d : *price + d;
            if (sl > 0) c.sl_price = sl;
        }
    }
    c.state = c.stops_error ? CheckState::Unprotected : CheckState::Pending;
    c.created_at = e.clock->now_ms();
    c.source = std::string(source);
    {
        auto db = e.db.lock();
        if (auto r = save_protection_check(*db, c); !r)
            LOG_ERROR(kLog, "failed to record the stop check for ticket {}: {}", c.ticket, r.error().message);
    }
    if (c.state == CheckState::Unprotected) publish_risk_event(e, "UNPROTECTED", unprotected_explanation(c));
}

std::optional<RiskRefusal> entry_gate(Engine& e) {
    auto account = current_account(e);
    if (!account) return std::nullopt;
    Result<std::optional<Emergency>> em;
    {
        auto db = e.db.lock();
        em = read_emergency(*db, *account);
    }
    if (!em) {
        // The state that protects the account cannot be read: new orders wait.
        LOG_ERROR(kLog, "the emergency close state of account {} can't be read: {}", *account, em.error().message);
        return RiskRefusal{std::string(errc::kPretradeCheckFailed),
                           "the emergency close state couldn't be read, so new orders wait until it can"};
    }
    if (*em && phase_running((**em).phase))
        return RiskRefusal{"EMERGENCY_CLOSE_UNVERIFIED",
                           fmt::format("an emergency close ({}) isn't verified flat yet; new orders wait "
                                       "until MetaTrader shows no open position or you acknowledge it",
                                       trigger_label((**em).trigger))};
    Result<std::vector<ProtectionCheck>> checks;
    {
        auto db = e.db.lock();
        checks = protection_checks_of(*db, *account);
    }
    if (!checks) {
        LOG_ERROR(kLog, "the protection checks of account {} can't be read: {}", *account, checks.error().message);
        return RiskRefusal{std::string(errc::kPretradeCheckFailed),
                           "the stop-loss checks of open positions couldn't be read, so new orders wait until they can"};
    }
    for (const auto& c : *checks)
        if (c.state == CheckState::Unprotected)
            return RiskRefusal{"UNPROTECTED_POSITION",
                               fmt::format("{} has no stop loss at the broker; add a stop, close it or "
                                           "acknowledge it on the Trade page before new orders",
                                           position_label(c.ticket, c.side, c.symbol))};
    return std::nullopt;
}

std::optional<OrderStop> order_stop_request(std::string_view wire_line) {
    std::vector<std::string_view> f;
    std::size_t start = 0;
    for (;;) {
        auto bar = wire_line.find(wire::kSep, start);
        f.push_back(wire_line.substr(start, bar == std::string_view::npos ? wire_line.npos : bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    if (f.size() < 4 || (f[0] != wire::kBuy && f[0] != wire::kSell)) return std::nullopt;
    auto pts = read_u64(trim_unicode(f[3]));
    if (!pts || *pts == 0 || *pts > 0xFFFFFFFFull) return std::nullopt;
    return OrderStop{std::string(f[1]), f[0] == wire::kSell, static_cast<std::uint32_t>(*pts)};
}

std::string protection_source_tag(std::string_view source, std::optional<StopRepair> flag) {
    if (flag == StopRepair::LeadApproved) return "lead_approved";
    if (flag == StopRepair::StrategyApproved) return "strategy_approved";
    return std::string(source);
}

std::optional<PreTradeQuote> pretrade_quote(Engine& e, const std::string& symbol) {
    std::lock_guard lk(e.pretrade_quotes.mu);
    auto it = e.pretrade_quotes.value.find(symbol);
    if (it == e.pretrade_quotes.value.end()) return std::nullopt;
    return it->second;
}

}  // namespace corvane::engine

#include "agents/desk/managed_trades.hpp"

#include <charconv>
#include <cmath>

#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::desk {

std::optional<double> managed_initial_risk(records::SharedDb& db, std::int64_t ticket) {
    auto g = db.lock();
    auto st = g->prepare("SELECT initial_risk FROM managed_trades WHERE ticket = ?1");
    if (!st) return std::nullopt;
    st->bind(1, ticket);
    auto has = st->step();
    if (!has || !*has || st->is_null(0)) return std::nullopt;
    return st->real(0);
}

bool insert_managed_trade(records::SharedDb& db, std::int64_t ticket, double initial_sl, double initial_risk,
                          std::int64_t now_ms, std::optional<std::int64_t> account_id) {
    auto g = db.lock();
    return g
        ->run("INSERT OR IGNORE INTO managed_trades (ticket, initial_sl, initial_risk, first_seen_ms, account_id) "
              "VALUES (?1, ?2, ?3, ?4, ?5)",
              ticket, initial_sl, initial_risk, now_ms, account_id)
        .has_value();
}

bool remember_managed_trade(records::SharedDb& db, std::optional<std::int64_t> account_id, std::int64_t ticket,
                            double open_price, double stop, std::int64_t now_ms) {
    {
        auto g = db.lock();
        auto found = g->query_int("SELECT 1 FROM managed_trades WHERE ticket = ?1", ticket);
        if (found && *found) return true;
    }
    const double risk = std::abs(open_price - stop);
    if (!(stop > 0) || risk == 0 || !std::isfinite(risk)) return false;
    (void)insert_managed_trade(db, ticket, stop, risk, now_ms, account_id);
    return true;
}

std::optional<std::int64_t> ticket_from_comment(std::string_view comment) {
    const auto at = comment.find("from #");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = comment.substr(at + 6);
    std::size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    if (n == 0) return std::nullopt;
    std::int64_t v = 0;
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + n, v);
    if (ec != std::errc{} || ptr != rest.data() + n) return std::nullopt;
    return v;
}

std::optional<ManagerKept> read_manager_kept(std::string_view text) {
    auto parsed = parse_json_strict(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    ManagerKept kept;
    if (auto it = parsed->find("desk"); it != parsed->end()) {
        auto desk = settings::read_desk_settings_value(*it);
        if (!desk) return std::nullopt;
        kept.desk = std::move(*desk);
    }
    auto tickets = [&](const char* key, std::vector<std::int64_t>& out) {
        auto it = parsed->find(key);
        if (it == parsed->end()) return true;
        if (!it->is_array()) return false;
        for (const Json& v : *it) {
            auto t = json_as_i64(v);
            if (!t) return false;
            out.push_back(*t);
        }
        return true;
    };
    if (!tickets("desk_tickets", kept.desk_tickets) || !tickets("rule_tickets", kept.rule_tickets)) return std::nullopt;
    return kept;
}

std::optional<ManagerKept> manager_kept(records::SharedDb& db) {
    std::optional<std::string> text;
    {
        auto g = db.lock();
        auto v = g->query_text("SELECT v FROM app_kv WHERE k = ?1", std::string_view("manager_kept"));
        if (!v || !*v) return std::nullopt;
        text = std::move(*v);
    }
    return read_manager_kept(*text);
}

}  // namespace corvane::desk

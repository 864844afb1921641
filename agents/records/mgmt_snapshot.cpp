#include "agents/records/mgmt_snapshot.hpp"

#include "agents/records/savepoint.hpp"
#include "agents/records/strat_refs.hpp"
#include "core/json/json.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"

#include <nlohmann/json.hpp>

namespace corvane::records {
namespace {
constexpr const char* kLog = "corvane_agents::records";
}

std::string_view ticket_namespace_for_platform(std::string_view platform) {
    const std::string_view p = text::trim(platform);
    if (p.size() == 3 && text::iequals_ascii(p.substr(0, 2), "mt") && p[2] == '5') return "mt5_position";
    return "mt4_ticket";
}

std::string mgmt_snapshot_text(std::int64_t preset_id, std::string_view name, std::string_view rules_text,
                               std::string_view picked_by, std::int64_t at_ms) {
    Json rules = nullptr;
    if (auto parsed = parse_json(rules_text)) rules = std::move(*parsed);
    Json snap = Json::object();
    snap["at_ms"] = at_ms;
    snap["name"] = std::string(name);
    snap["picked_by"] = std::string(picked_by);
    snap["preset_id"] = preset_id;
    snap["rules_hash"] = sha256_hex(to_json(rules));
    snap["rules"] = std::move(rules);
    return to_json(snap);
}

void record_management_snapshot(sql::Db& db, std::optional<std::int64_t> account_id, std::int64_t ticket,
                                std::int64_t opened_ms, std::optional<std::int64_t> preset_id,
                                std::string_view picked_by, std::int64_t now_ms) {
    if (!account_id || !preset_id || ticket < 1) return;
    auto result = [&]() -> Status {
        std::string name, rules;
        {
            auto lent = db.lease("SELECT name, rules FROM trade_presets WHERE id = ?1");
            if (!lent) return std::unexpected(lent.error());
            auto& st = lent->stmt();
            st.bind_all(*preset_id);
            auto row = st.step();
            if (!row) return std::unexpected(row.error());
            if (!*row) return {};
            name = st.text(0);
            rules = st.text(1);
        }
        auto platform = db.query_text("SELECT platform FROM trading_accounts WHERE id = ?1", *account_id);
        if (!platform) return std::unexpected(platform.error());
        if (!*platform) return {};
        const std::string ns(ticket_namespace_for_platform(**platform));
        const std::string snapshot = mgmt_snapshot_text(*preset_id, name, rules, picked_by, now_ms);
        return in_savepoint(db, [&]() -> Status {
            if (auto r = db.run("INSERT OR IGNORE INTO strat_entries (account_id, ns, open_ticket, opened_ms, channel, "
                                "captured_state, created_ms) VALUES (?1, ?2, ?3, ?4, 'external', 'not_recorded', ?5)",
                                *account_id, ns, ticket, opened_ms < 1 ? now_ms : opened_ms, now_ms);
                !r)
                return r;
            return db.run("UPDATE strat_entries SET mgmt_snapshot = ?4 WHERE account_id = ?1 AND ns = ?2 AND "
                          "open_ticket = ?3 AND mgmt_snapshot IS NULL",
                          *account_id, ns, ticket, snapshot);
        });
    }();
    if (!result) LOG_WARN(kLog, "the management preset of #{} wasn't recorded: {}", ticket, result.error().message);
}

}  // namespace corvane::records

#include "agents/records/ticket_matches.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {

std::string_view ticket_match_kind_text(TicketMatchKind k) {
    switch (k) {
        case TicketMatchKind::Ticket: return "ticket";
        case TicketMatchKind::Position: return "position";
        case TicketMatchKind::Remainder: return "remainder";
    }
    return "ticket";
}

Result<std::optional<std::string>> account_ticket_kind(sql::Db& db, std::int64_t account_id) {
    if (account_id == 1) return std::optional<std::string>("legacy");
    CORVANE_TRY(platform, db.query_text("SELECT platform FROM trading_accounts WHERE id = ?1", account_id));
    if (!*platform) {
        CORVANE_TRY(exists, db.query_int("SELECT 1 FROM trading_accounts WHERE id = ?1", account_id));
        if (!*exists) return std::optional<std::string>();
        return std::optional<std::string>("mt4_ticket");
    }
    const std::string& p = **platform;
    const bool mt = p.size() == 3 && (p[0] == 'm' || p[0] == 'M') && (p[1] == 't' || p[1] == 'T');
    return std::optional<std::string>(mt && p[2] == '5' ? "mt5_close" : "mt4_ticket");
}

Result<std::vector<TicketMatch>> ticket_trade_matches(sql::Db& db, std::int64_t account_id, std::string_view ext_kind,
                                                      std::int64_t ticket) {
    std::vector<TicketMatch> out;
    auto listed = [&](std::int64_t id) {
        return std::any_of(out.begin(), out.end(), [&](const TicketMatch& m) { return m.trade_id == id; });
    };
    {
        CORVANE_TRY(lent, db.lease("SELECT t.id FROM closed_trades t WHERE t.account_id = ?1 AND t.ext_kind = ?2 AND "
                                   "t.ext_id = ?3 AND t.status = 'active'"));
        sql::Stmt& st = lent->stmt();
        st.bind_all(account_id, ext_kind, ticket);
        CORVANE_TRY(row, st.step());
        if (*row) {
            CORVANE_TRY(id, row_get_i64(st, 0));
            out.push_back({TicketMatchKind::Ticket, *id, ticket});
        }
    }
    if (ext_kind == "mt5_close") {
        CORVANE_TRY(lent, db.lease("SELECT t.id, t.ext_id FROM closed_trades t WHERE t.account_id = ?1 AND t.ext_kind = "
                                   "'mt5_close' AND t.position_id = ?2 AND t.status = 'active' ORDER BY t.close_ms, t.id"));
        sql::Stmt& st = lent->stmt();
        st.bind_all(account_id, ticket);
        for (;;) {
            CORVANE_TRY(more, st.step());
            if (!*more) break;
            CORVANE_TRY(id, row_get_i64(st, 0));
            CORVANE_TRY(ext, row_get_i64(st, 1));
            if (!listed(*id)) out.push_back({TicketMatchKind::Position, *id, *ext});
        }
        return out;
    }
    std::int64_t current = ticket;
    for (int step = 0; step < 50; ++step) {
        CORVANE_TRY(lent, db.lease("SELECT t.id, t.ext_id FROM closed_trades t WHERE t.account_id = ?1 AND t.ext_kind = ?2 "
                                   "AND t.ext_id != ?3 AND t.status = 'active' AND (t.comment LIKE ?4 OR EXISTS (SELECT 1 "
                                   "FROM trade_observations o WHERE o.trade_id = t.id AND o.parent_ext_id = ?3)) "
                                   "ORDER BY t.open_ms, t.id LIMIT 1"));
        sql::Stmt& st = lent->stmt();
        st.bind_all(account_id, ext_kind, current, fmt::format("%from #{}", current));
        CORVANE_TRY(row, st.step());
        if (!*row) break;
        CORVANE_TRY(id, row_get_i64(st, 0));
        CORVANE_TRY(ext, row_get_i64(st, 1));
        if (listed(*id)) break;
        out.push_back({TicketMatchKind::Remainder, *id, *ext});
        current = *ext;
    }
    return out;
}

}  // namespace corvane::records

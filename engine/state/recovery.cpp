#include "engine/state/recovery.hpp"

#include "core/log/log.hpp"

namespace corvane::engine {

Result<RecoveryCounts> recover_in_flight(sql::Db& db, std::int64_t now) {
    if (now < 0) now = 0;
    return sql::in_transaction(db, [&]() -> Result<RecoveryCounts> {
        RecoveryCounts c;
        if (auto r = db.run("UPDATE commands SET state = 'expired', completed_at = ?1, ack = ?2 "
                            "WHERE state = 'queued'",
                            now, kRestartExpiredAck);
            !r)
            return std::unexpected(r.error());
        c.expired = db.changes();
        if (auto r = db.run("UPDATE commands SET state = 'unknown', completed_at = ?1, "
                            "ack = ?2 || ' (comment qz-' || id || ').' WHERE state = 'dispatched'",
                            now, kRestartUnknownAck);
            !r)
            return std::unexpected(r.error());
        c.unknown = db.changes();
        return c;
    });
}

std::shared_ptr<Engine> make_engine(sql::Db db, EngineDurations durations,
                                    std::shared_ptr<Clock> clock, std::string zone) {
    if (!clock) clock = system_clock();
    if (auto r = recover_in_flight(db, clock->now_ms()); !r) {
        LOG_ERROR("corvane_engine::recovery",
                  "couldn't mark the commands left in flight by the last run: {}", r.error().message);
    } else if (r->expired + r->unknown > 0) {
        LOG_WARN("orders",
                 "The app stopped with commands in flight: {} never sent (now expired), {} taken by "
                 "the EA without a reply (outcome unknown). None is sent again.",
                 r->expired, r->unknown);
    }

    std::set<std::pair<std::string, std::int64_t>> told;
    auto load = [&]() -> Status {
        const std::int64_t cutoff = clock->now_ms() - 7'776'000'000;
        if (auto r = db.run("DELETE FROM no_stop_told WHERE told_at < ?1", cutoff); !r) return r;
        auto st = db.prepare("SELECT account, ticket FROM no_stop_told ORDER BY account, ticket");
        if (!st) return std::unexpected(st.error());
        for (;;) {
            auto has = st->step();
            if (!has) return std::unexpected(has.error());
            if (!*has) break;
            auto acc = col_text(*st, 0);
            auto ticket = col_i64(*st, 1);
            if (!acc) return std::unexpected(acc.error());
            if (!ticket) return std::unexpected(ticket.error());
            told.emplace(*acc, *ticket);
        }
        return {};
    };
    if (auto r = load(); !r) {
        told.clear();
        LOG_WARN("orders",
                 "couldn't read which positions without a stop were already reported ({}); they "
                 "may be reported again",
                 r.error().message);
    }

    auto engine = std::make_shared<Engine>(std::move(db), durations, clock, std::move(zone));
    engine->told_positions.value = std::move(told);
    return engine;
}

}  // namespace corvane::engine

#include "agents/records/app_kv.hpp"

#include <charconv>
#include <limits>

#include "agents/records_db/shared_db.hpp"

namespace corvane::records {
namespace {

constexpr std::string_view kGet = "SELECT v FROM app_kv WHERE k = ?1";
constexpr std::string_view kGetInt = "SELECT CAST(v AS INTEGER) FROM app_kv WHERE k = ?1";
constexpr std::string_view kPut = "INSERT OR REPLACE INTO app_kv (k, v) VALUES (?1, ?2)";
constexpr std::string_view kEventsGen = "inbox.events_gen";

// An optional sign, then decimal digits only, within the signed 64-bit range.
std::int64_t generation_from_text(std::string_view t) {
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
        if (!t.empty() && t.front() == '-') return 0;
    }
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || p != t.data() + t.size()) return 0;
    return v;
}

}  // namespace

Result<std::optional<std::string>> app_kv_get(sql::Db& db, std::string_view key) { return db.query_text(kGet, key); }

Status app_kv_put(sql::Db& db, std::string_view key, std::string_view value) { return db.run(kPut, key, value); }

Result<std::optional<std::int64_t>> app_kv_int(sql::Db& db, std::string_view key) {
    return db.query_int(kGetInt, key);
}

Status app_kv_put_int(sql::Db& db, std::string_view key, std::int64_t value) { return db.run(kPut, key, value); }

Result<std::int64_t> read_inbox_events_gen(sql::Db& db) {
    CORVANE_TRY(v, app_kv_get(db, kEventsGen));
    return *v ? generation_from_text(**v) : 0;
}

Result<std::int64_t> bump_inbox_events_gen(sql::Db& db) {
    CORVANE_TRY(gen, read_inbox_events_gen(db));
    const std::int64_t next = *gen == std::numeric_limits<std::int64_t>::max() ? 1 : *gen + 1;
    if (auto s = app_kv_put(db, kEventsGen, std::to_string(next)); !s) return std::unexpected(s.error());
    return next;
}

std::int64_t inbox_events_gen(SharedDb& shared) {
    auto g = shared.lock();
    return read_inbox_events_gen(g.db()).value_or(0);
}

}  // namespace corvane::records

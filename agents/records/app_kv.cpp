#include "agents/records/app_kv.hpp"

namespace corvane::records {
namespace {

constexpr std::string_view kGet = "SELECT v FROM app_kv WHERE k = ?1";
constexpr std::string_view kGetInt = "SELECT CAST(v AS INTEGER) FROM app_kv WHERE k = ?1";
constexpr std::string_view kPut = "INSERT OR REPLACE INTO app_kv (k, v) VALUES (?1, ?2)";

}  // namespace

Result<std::optional<std::string>> app_kv_get(sql::Db& db, std::string_view key) { return db.query_text(kGet, key); }

Status app_kv_put(sql::Db& db, std::string_view key, std::string_view value) { return db.run(kPut, key, value); }

Result<std::optional<std::int64_t>> app_kv_int(sql::Db& db, std::string_view key) {
    return db.query_int(kGetInt, key);
}

Status app_kv_put_int(sql::Db& db, std::string_view key, std::int64_t value) { return db.run(kPut, key, value); }

}  // namespace corvane::records

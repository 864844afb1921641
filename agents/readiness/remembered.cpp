#include "agents/readiness/remembered.hpp"

#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"

namespace corvane::readiness {
namespace {

constexpr std::string_view kSelect = "SELECT v FROM app_kv WHERE k = ?1";
constexpr std::string_view kWrite = "INSERT OR REPLACE INTO app_kv (k, v) VALUES (?1, ?2)";

std::string key_of(std::string_view capability) { return "readiness_ok." + std::string(capability); }

}  // namespace

std::optional<RememberedSuccess> remembered_success(records::SharedDb& db, std::string_view capability) {
    std::optional<std::string> text;
    {
        auto g = db.lock();
        auto r = g->query_text(kSelect, key_of(capability));
        if (!r || !*r) return std::nullopt;
        text = **r;
    }
    auto v = parse_json(*text);
    if (!v || !v->is_object()) return std::nullopt;
    auto at = v->find("at_ms");
    if (at == v->end() || !at->is_number_integer()) return std::nullopt;
    RememberedSuccess s;
    if (at->is_number_unsigned()) {
        if (at->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    }
    s.at_ms = at->get<std::int64_t>();
    if (auto l = v->find("login"); l != v->end() && l->is_string()) s.login = l->get<std::string>();
    return s;
}

void stamp_readiness_ok(records::SharedDb& db, std::string_view capability, const std::optional<std::string>& login,
                        std::int64_t at_ms) {
    if (auto stored = remembered_success(db, capability)) {
        const bool same_login = stored->login == login;
        const std::int64_t age = at_ms - stored->at_ms;
        if (same_login && age >= 0 && age <= 59'999) return;
    }
    Json value{{"at_ms", at_ms}};
    if (login) value["login"] = *login;
    auto g = db.lock();
    (void)g->run(kWrite, key_of(capability), to_json(value));
}

}  // namespace corvane::readiness

#include "agents/strategy_page/attribution.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agents/accounts/scope.hpp"
#include "agents/records/attribution.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/strategy_page/evidence.hpp"
#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::strategy_page {

namespace {

constexpr std::string_view kRefsSql = "SELECT id, version_id, version_label FROM strat_refs WHERE kind = ?1 AND source_id = ?2";
constexpr std::string_view kClosedSql =
    "SELECT id, account_id, symbol, side, profit + swap + commission, close_ms FROM closed_trades "
    "WHERE status = 'active' ORDER BY close_ms DESC, id DESC";
constexpr std::size_t kRecentLimit = 50;
constexpr std::string_view kNote =
    "Counts are closing records: a position closed in parts counts once per part. Records waiting in a Trade records "
    "check are left out until decided.";

struct Counted {
    std::int64_t trade_id = 0;
    std::int64_t account_id = 0;
    std::string symbol;
    std::string side;
    double net = 0;
    std::int64_t close_ms = 0;
    std::int64_t ref_id = 0;
    std::string state;
};

}  // namespace

void sort_versions_newest_first(std::vector<AttributedVersion>& versions) {
    struct Key {
        std::optional<std::int64_t> whole;
    };
    std::vector<std::pair<Key, std::size_t>> keys;
    keys.reserve(versions.size());
    for (std::size_t i = 0; i < versions.size(); ++i) keys.push_back({Key{parse_decimal_i64(versions[i].version_id)}, i});
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first.whole && b.first.whole) return *a.first.whole > *b.first.whole;
        if (a.first.whole != b.first.whole) return a.first.whole.has_value();  // whole numbers first
        return versions[a.second].version_id > versions[b.second].version_id;
    });
    std::vector<AttributedVersion> out;
    out.reserve(versions.size());
    for (const auto& k : keys) out.push_back(std::move(versions[k.second]));
    versions = std::move(out);
}

Result<StrategyAttribution> attribute_closed_trades(records::SharedDb& shared, std::string_view kind,
                                                    std::string_view source_id) {
    using namespace records;
    assert_lock_free(shared);
    std::map<std::int64_t, std::pair<std::string, std::string>> refs;  // id -> (version_id, version_label)
    std::vector<Counted> counted;
    {
        auto guard = shared.lock();
        sql::Db& db = guard.db();
        {
            CORVANE_TRY(lent, db.lease(kRefsSql));
            sql::Stmt& st = lent->stmt();
            st.bind(1, kind).bind(2, source_id);
            for (;;) {
                CORVANE_TRY(has, st.step());
                if (!*has) break;
                CORVANE_TRY(id, row_get_i64(st, 0));
                CORVANE_TRY(vid, row_get_string(st, 1));
                CORVANE_TRY(label, row_get_string(st, 2));
                refs[*id] = {std::move(*vid), std::move(*label)};
            }
        }
        if (refs.empty()) return StrategyAttribution{};
        CORVANE_TRY(links, load_trade_strategy_links(db));
        CORVANE_TRY(lent, db.lease(kClosedSql));
        sql::Stmt& st = lent->stmt();
        for (;;) {
            CORVANE_TRY(has, st.step());
            if (!*has) break;
            CORVANE_TRY(id, row_get_i64(st, 0));
            auto link = trade_strategy_link(*links, *id);
            if (link.identity_conflict || !link.ref_id || !refs.contains(*link.ref_id)) continue;
            Counted c;
            c.trade_id = *id;
            c.ref_id = *link.ref_id;
            c.state = std::move(link.state);
            CORVANE_TRY_ASSIGN(c.account_id, row_get_i64(st, 1));
            CORVANE_TRY_ASSIGN(c.symbol, row_get_string(st, 2));
            CORVANE_TRY_ASSIGN(c.side, row_get_string(st, 3));
            CORVANE_TRY_ASSIGN(c.net, row_get_f64(st, 4));
            CORVANE_TRY_ASSIGN(c.close_ms, row_get_i64(st, 5));
            counted.push_back(std::move(c));
        }
    }
    StrategyAttribution a;
    if (counted.empty()) return a;

    std::set<std::int64_t> account_set;
    for (const auto& c : counted) account_set.insert(c.account_id);
    std::vector<std::int64_t> account_ids(account_set.begin(), account_set.end());
    std::vector<accounts::ScopeAccountEntry> loaded;
    std::size_t pos = 0;
    while (auto entry = accounts::next_scope_account(shared, account_ids, pos)) loaded.push_back(std::move(*entry));
    auto currency = accounts::scope_currency_note(loaded);
    a.currency = currency.currency;
    a.mixed_note = currency.note;
    const bool mixed = currency.mixed;

    std::map<std::string, AttributedVersion> by_version;
    for (const auto& c : counted) {
        const auto& [vid, label] = refs[c.ref_id];
        auto [it, fresh] = by_version.try_emplace(vid);
        AttributedVersion& v = it->second;
        if (fresh) {
            v.version_id = vid;
            v.version_label = label;
            if (!mixed) v.net = 0.0;
        }
        if (std::find(v.ref_ids.begin(), v.ref_ids.end(), c.ref_id) == v.ref_ids.end()) v.ref_ids.push_back(c.ref_id);
        ++a.by_ref[c.ref_id];
        ++v.records;
        if (c.net > 0) ++v.wins;
        else if (c.net < 0) ++v.losses;
        if (c.state == "captured" || c.state == "recovered") ++v.captured;
        else ++v.later;
        if (v.net) *v.net += c.net;
        if (a.recent.size() < kRecentLimit) {
            a.recent.push_back(AttributedRecord{c.trade_id, c.symbol, c.side, c.close_ms,
                                                mixed ? std::nullopt : std::optional<double>(c.net), vid, label,
                                                std::string(capture_state_label(c.state))});
        }
    }
    a.records = counted.size();
    for (auto& [vid, v] : by_version) {
        std::sort(v.ref_ids.begin(), v.ref_ids.end());
        a.versions.push_back(std::move(v));
    }
    sort_versions_newest_first(a.versions);
    a.notes.emplace_back(kNote);
    return a;
}

void write_strategy_attribution(JsonWriter& w, const StrategyAttribution& a) {
    w.begin_object().key("versions").begin_array();
    for (const auto& v : a.versions) {
        w.begin_object()
            .field("version_id", v.version_id)
            .field("version_label", v.version_label)
            .key("ref_ids")
            .begin_array();
        for (auto id : v.ref_ids) w.value(static_cast<long long>(id));
        w.end_array()
            .field("records", v.records)
            .field("wins", v.wins)
            .field("losses", v.losses)
            .field("captured", v.captured)
            .field("later", v.later)
            .field("net", v.net)
            .end_object();
    }
    w.end_array().field("records", a.records).key("recent").begin_array();
    for (const auto& r : a.recent) {
        w.begin_object()
            .field("trade_id", r.trade_id)
            .field("symbol", r.symbol)
            .field("side", r.side)
            .field("close_ms", r.close_ms)
            .field("net", r.net)
            .field("version_id", r.version_id)
            .field("version_label", r.version_label)
            .field("how", r.how)
            .end_object();
    }
    w.end_array().field("currency", a.currency).field("mixed_note", a.mixed_note).key("by_ref").begin_object();
    for (const auto& [id, n] : a.by_ref) w.key(fmt::format("{}", id)).value(static_cast<unsigned long long>(n));
    w.end_object().key("notes").strings(a.notes).end_object();
}

std::string strategy_attribution_json(const StrategyAttribution& a) {
    JsonWriter w;
    write_strategy_attribution(w, a);
    return w.take();
}

}  // namespace corvane::strategy_page

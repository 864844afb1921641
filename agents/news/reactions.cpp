#include "agents/news/reactions.hpp"

#include "agents/news/store.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::news {

namespace {
constexpr std::string_view kAnchors =
    "SELECT item_id, symbol, at_ms FROM news_reactions WHERE horizon = '0' AND at_ms > ?1";
constexpr std::string_view kExists =
    "SELECT EXISTS(SELECT 1 FROM news_reactions WHERE item_id = ?1 AND symbol = ?2 AND horizon = ?3)";
constexpr std::int64_t kLookBackMs = 172'800'000;

struct Anchor {
    std::int64_t item_id = 0;
    std::string symbol;
    std::int64_t at_ms = 0;
};
}  // namespace

const std::vector<ReactionHorizon>& reaction_horizons() {
    static const std::vector<ReactionHorizon> h{
        {"1h", 3'600'000, 1'800'000}, {"4h", 14'400'000, 3'600'000}, {"24h", 86'400'000, 10'800'000}};
    return h;
}

std::vector<DueReaction> due_reactions(records::SharedDb& db, std::int64_t now) {
    std::vector<Anchor> anchors;
    {
        auto g = db.lock();
        auto lent = g->lease(kAnchors);
        if (!lent) return {};
        auto& st = lent->stmt();
        st.bind_all(now - kLookBackMs);
        while (true) {
            auto more = st.step();
            if (!more) return {};
            if (!*more) break;
            anchors.push_back({st.int64(0), st.text(1), st.int64(2)});
        }
    }
    std::vector<DueReaction> due;
    for (const auto& a : anchors) {
        for (const auto& h : reaction_horizons()) {
            const std::int64_t from = a.at_ms + h.delay_ms;
            if (now < from || now > from + h.window_ms) continue;
            auto g = db.lock();
            auto exists = g->query_int(kExists, a.item_id, a.symbol, h.label);
            if (!exists) return {};
            if (exists->value_or(0) == 0) due.push_back({a.symbol, a.item_id, std::string(h.label), from + h.window_ms});
        }
    }
    return due;
}

std::size_t reaction_pass(records::SharedDb& db, const std::function<std::int64_t()>& now_ms,
                          const std::function<std::optional<double>(const std::string&)>& price) {
    std::size_t stored = 0;
    for (const auto& d : due_reactions(db, now_ms())) {
        auto p = price(d.symbol);
        if (!p) continue;
        const std::int64_t at = now_ms();
        if (at > d.until_ms) continue;
        auto r = insert_news_reaction(db, d.item_id, d.symbol, d.horizon, at, *p);
        if (r && *r == 1) ++stored;
    }
    return stored;
}

}  // namespace corvane::news

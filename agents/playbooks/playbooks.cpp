#include "agents/playbooks/playbooks.hpp"

#include "agents/records_db/shared_db.hpp"

namespace corvane::playbooks {
namespace {

constexpr std::string_view kExampleDescription =
    "An example to show how a playbook can be organised: edit it, duplicate it or archive it. It is not a "
    "recommendation and says nothing about results.";

PlaybookInput example(std::string_view name, std::string_view rationale, std::string_view context,
                      std::vector<PlaybookRuleInput> rules) {
    return PlaybookInput{std::string(name), std::string(kExampleDescription), std::string(rationale),
                         std::string(context), std::move(rules)};
}

// Seeds the examples and the mark in one transaction; false when anything failed (rolled back).
bool seed_examples(sql::Db& db, std::int64_t now_ms) {
    auto done = sql::in_transaction(db, [&]() -> Status {
        CORVANE_TRY(marked, db.run("INSERT INTO app_kv (k, v) VALUES ('playbook_examples_seeded', ?1) "
                                   "ON CONFLICT (k) DO NOTHING",
                                   std::to_string(now_ms)));
        if (db.changes() == 0) return {};
        for (const auto& e : example_playbooks()) {
            CORVANE_TRY(id, insert_playbook(db, e.input, e.slug, now_ms));
        }
        return {};
    });
    return done.has_value();
}

}  // namespace

std::string_view rule_group_name(std::int64_t index) {
    if (index < 0 || index > 4) return kRuleGroups[4];
    return kRuleGroups[index];
}

const std::vector<ExamplePlaybook>& example_playbooks() {
    static const std::vector<ExamplePlaybook> examples = {
        {"london-breakout",
         example("London breakout",
                 "The trade I am looking for: price leaves the quiet Asian-session range once London opens, and I want "
                 "to be in early with a stop on the other side of the range.",
                 "EURUSD, GBPUSD. The London open (session times come from your broker clock). A clear Asian-session "
                 "range to break.",
                 {
                     {"entry", "A candle closed outside the Asian-session range after the London open", true},
                     {"entry", "No high-impact release for either currency within 30 minutes (Calendar)", true},
                     {"entry", "Entered close to the range edge, not after a long run (no chasing)", false},
                     {"risk", "Stop set before entry: beyond the other side of the range or a fixed ATR multiple", true},
                     {"risk", "Risk within my risk-per-trade setting", true},
                     {"management", "The stop only moved in my favour (my trade rule preset, or by hand as planned)",
                      false},
                     {"exit", "Closed at the target, the stop, or the end of the London session, as planned", true},
                     {"review", "Saved a screenshot of the range and the entry", false},
                 })},
        {"pullback-in-trend",
         example("Pullback in trend",
                 "Join an existing trend after a pause instead of chasing it: the higher timeframe sets the direction, "
                 "the pullback gives a nearer stop.",
                 "Any watchlist symbol trending on a higher timeframe (e.g. H4 trend, H1 entry). Not flat or choppy "
                 "markets.",
                 {
                     {"entry", "The higher-timeframe trend agrees with the trade's direction", true},
                     {"entry", "Price pulled back to a level I named beforehand (moving average, prior high or low)",
                      true},
                     {"entry", "A sign the pullback was ending before entry (e.g. a rejection candle)", false},
                     {"risk", "Stop beyond the pullback's swing point", true},
                     {"risk", "Size from the stop distance, within my risk-per-trade setting", true},
                     {"management", "Did not add to a losing position", true},
                     {"exit", "Closed if the higher-timeframe trend broke", true},
                     {"exit", "Target at the prior trend high or low, or a planned R multiple", false},
                     {"review", "Noted the trend reading and the level used", false},
                 })},
        {"range-fade",
         example("Range fade",
                 "When price moves sideways between clear levels, sell near the top and buy near the bottom, and step "
                 "aside when the range breaks.",
                 "Pairs moving sideways between clear support and resistance, often in quieter hours (e.g. the Asian "
                 "session). Not around high-impact news.",
                 {
                     {"entry", "Range edges marked before the trade, each touched at least twice", true},
                     {"entry", "Entered near an edge, trading back into the range", true},
                     {"entry", "No high-impact release due during the expected hold (Calendar)", true},
                     {"risk", "Stop just outside the range edge", true},
                     {"risk", "Risk within my risk-per-trade setting", true},
                     {"management", "Breakeven or a partial close only as planned", false},
                     {"exit", "Closed on a candle closing outside the range", true},
                     {"exit", "Target the middle or the far edge of the range", false},
                     {"review", "Recorded whether the range held or broke", false},
                 })},
    };
    return examples;
}

Status insert_playbook_rules(sql::Db& db, std::int64_t version_id, const std::vector<PlaybookRuleInput>& rules) {
    std::int64_t position = 0;
    for (const auto& r : rules) {
        CORVANE_TRY(done, db.run("INSERT INTO playbook_rules (version_id, grp, position, text, required) VALUES (?1, ?2, "
                                 "?3, ?4, ?5)",
                                 version_id, r.grp, position, r.text, r.required));
        ++position;
    }
    return {};
}

Result<std::int64_t> insert_playbook_version(sql::Db& db, std::int64_t playbook_id, std::int32_t version,
                                             const PlaybookInput& input, std::int64_t now_ms) {
    CORVANE_TRY(done, db.run("INSERT INTO playbook_versions (playbook_id, version, name, description, rationale, "
                             "market_context, created_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                             playbook_id, std::int64_t{version}, input.name, input.description, input.rationale,
                             input.market_context, now_ms));
    const std::int64_t version_id = db.last_insert_rowid();
    CORVANE_TRY(rules, insert_playbook_rules(db, version_id, input.rules));
    return version_id;
}

Result<std::int64_t> insert_playbook(sql::Db& db, const PlaybookInput& input, std::string_view example_slug,
                                     std::int64_t now_ms) {
    CORVANE_TRY(done, db.run("INSERT INTO playbooks (archived, example, created_ms, updated_ms) VALUES (0, ?1, ?2, ?2)",
                             example_slug, now_ms));
    const std::int64_t id = db.last_insert_rowid();
    CORVANE_TRY(version, insert_playbook_version(db, id, 1, input, now_ms));
    return id;
}

std::vector<PlaybookSummary> list_playbooks(records::SharedDb& shared, bool archived, std::int64_t now_ms) {
    {
        auto g = shared.lock();
        seed_examples(g.db(), now_ms);
    }
    auto g = shared.lock();
    std::vector<PlaybookSummary> out;
    auto read = [&]() -> Status {
        CORVANE_TRY(st, g->prepare(
                            "SELECT p.id, v.name, v.description, p.archived, p.example, v.version, v.id, "
                            "(SELECT COUNT(*) FROM playbook_rules r WHERE r.version_id = v.id), "
                            "(SELECT COUNT(*) FROM playbook_rules r WHERE r.version_id = v.id AND r.required <> 0), "
                            "(SELECT COUNT(*) FROM journal_trade_playbooks l JOIN playbook_versions lv ON lv.id = "
                            "l.version_id WHERE lv.playbook_id = p.id), p.updated_ms "
                            "FROM playbooks p JOIN playbook_versions v ON v.playbook_id = p.id AND v.version = "
                            "(SELECT MAX(version) FROM playbook_versions WHERE playbook_id = p.id) "
                            "WHERE p.archived = 0 OR ?1 ORDER BY p.archived, lower(v.name), p.id"));
        st->bind(1, archived);
        for (;;) {
            CORVANE_TRY(more, st->step());
            if (!*more) return {};
            PlaybookSummary s;
            CORVANE_TRY(id, records::row_get_i64(*st, 0));
            CORVANE_TRY(name, records::row_get_string(*st, 1));
            CORVANE_TRY(description, records::row_get_string(*st, 2));
            CORVANE_TRY(is_archived, records::row_get_i64(*st, 3));
            CORVANE_TRY(example, records::row_get_string(*st, 4));
            CORVANE_TRY(version, records::row_get_i64(*st, 5));
            CORVANE_TRY(version_id, records::row_get_i64(*st, 6));
            CORVANE_TRY(rules, records::row_get_u32(*st, 7));
            CORVANE_TRY(required, records::row_get_u32(*st, 8));
            CORVANE_TRY(trades, records::row_get_u32(*st, 9));
            CORVANE_TRY(updated, records::row_get_i64(*st, 10));
            s.id = *id;
            s.name = std::move(*name);
            s.description = std::move(*description);
            s.archived = *is_archived != 0;
            s.example = std::move(*example);
            s.version = *version;
            s.version_id = *version_id;
            s.rules = *rules;
            s.required = *required;
            s.trades = *trades;
            s.updated_ms = *updated;
            out.push_back(std::move(s));
        }
    }();
    if (!read) return {};
    return out;
}

void write_playbook_summary(JsonWriter& w, const PlaybookSummary& s) {
    w.begin_object()
        .field("id", s.id)
        .field("name", s.name)
        .field("description", s.description)
        .field("archived", s.archived)
        .field("example", s.example)
        .field("version", s.version)
        .field("version_id", s.version_id)
        .field("rules", s.rules)
        .field("required", s.required)
        .field("trades", s.trades)
        .field("updated_ms", s.updated_ms)
        .end_object();
}

std::string playbook_list_json(const std::vector<PlaybookSummary>& list) {
    JsonWriter w;
    w.begin_array();
    for (const auto& s : list) write_playbook_summary(w, s);
    w.end_array();
    return w.take();
}

}  // namespace corvane::playbooks

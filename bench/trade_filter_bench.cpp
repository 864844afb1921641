// The trade filter and the journal reads over generated history.db folders (tools/fixtures): the
// language, the filter run at 10,000 and 100,000 trades, playbook links, confirmed category values
// with their fingerprint, the preset listing, the trades CSV and one large chat attachment.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>

#include <unistd.h>

#include "agents/chat/attachments.hpp"
#include "agents/journal/adherence.hpp"
#include "agents/journal/assignments.hpp"
#include "agents/journal/trades_csv.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "agents/trade_filter/filter.hpp"
#include "agents/trade_filter/presets.hpp"
#include "agents/trade_filter/query.hpp"
#include "tools/fixtures/journal_fixture.hpp"

namespace {

using namespace corvane;

// One generated folder per size, made once per process.
records::SharedDb& fixture(int trades) {
    static std::map<int, std::unique_ptr<records::SharedDb>> made;
    auto& slot = made[trades];
    if (!slot) {
        const auto dir = std::filesystem::temp_directory_path() /
                         ("corvane-trade-filter-bench-" + std::to_string(::getpid()) + "-" + std::to_string(trades));
        std::filesystem::remove_all(dir);
        fixtures::JournalFixture options;
        options.trades = trades;
        if (!fixtures::write_journal_fixture_folder(dir, options)) std::abort();
        auto db = records::open_history_db(dir / "history.db");
        if (!db) std::abort();
        slot = std::make_unique<records::SharedDb>(std::move(*db));
    }
    return *slot;
}

trade_filter::TradeFilterContext context(records::SharedDb& shared) {
    return trade_filter::build_filter_context(shared, "7001", std::nullopt, 1'790'000'000'000);
}

std::string full_filter_text() {
    std::string symbols;
    for (int i = 0; i < 200; ++i) symbols += (i ? ",\"" : "\"") + std::string("sym") + std::to_string(i) + "\"";
    return R"({"period":"custom","from":"2026-01-01","to":"2026-06-30","date_field":"open","symbols":[)" + symbols +
           R"(],"side":" buy ","origins":["app","manual"],"outcomes":["win","loss"],"setups":{"ids":[9001,9002],"mode":"all"},)"
           R"("mistakes":{"ids":[9003],"exclude":true},"include_suggested":true,"moods":["none","calm"],"plan_min":2,)"
           R"("plan_max":5,"plan_none":true,"journal":"journaled","playbooks":[1],"versions":[10,11],"no_playbook":false,)"
           R"("compliance":["compliant"],"review":["complete","partial"],"sessions":["London","New York"],"net_min":-100,)"
           R"("net_max":100,"r_min":-2,"r_max":3,"r_unknown":true,"approach_not_recorded":false,"strategies":["rule:a"],)"
           R"("strategy_versions":[1],"strategy_kinds":["rule"],"attribution":["captured"],)"
           R"("categories":[{"category_id":2,"values":[20,21],"mode":"any","missing":true}]})";
}

void BM_FilterReadNormalizeValidate(benchmark::State& state) {
    const std::string text = full_filter_text();
    for (auto _ : state) {
        auto f = trade_filter::read_trade_filter(text);
        auto n = trade_filter::normalize_trade_filter(std::move(*f));
        benchmark::DoNotOptimize(trade_filter::validate_trade_filter(n));
    }
}
BENCHMARK(BM_FilterReadNormalizeValidate);

void BM_TradeFilterWhereDefault(benchmark::State& state) {
    auto& shared = fixture(static_cast<int>(state.range(0)));
    const auto cx = context(shared);
    trade_filter::TradeFilter f;
    for (auto _ : state) {
        auto r = trade_filter::trade_filter_where(shared, f, cx);
        if (!r) state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_TradeFilterWhereDefault)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_TradeFilterWhereJournalConditions(benchmark::State& state) {
    auto& shared = fixture(100'000);
    const auto cx = context(shared);
    auto f = trade_filter::read_trade_filter(
        R"({"setups":{"ids":[9001,9003],"mode":"all"},"moods":["calm","none"],"sessions":["London"],"r_min":-1,)"
        R"("categories":[{"category_id":2,"values":[20,21]},{"category_id":3,"values":[30],"missing":true}]})");
    for (auto _ : state) {
        auto r = trade_filter::trade_filter_where(shared, *f, cx);
        if (!r) state.SkipWithError(r.error().message.c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_TradeFilterWhereJournalConditions)->Unit(benchmark::kMillisecond);

std::vector<std::int64_t> first_ids(int n) {
    std::vector<std::int64_t> ids;
    for (int i = 1; i <= n; ++i) ids.push_back(i);
    return ids;
}

void BM_PlaybookLinks(benchmark::State& state) {
    auto& shared = fixture(10'000);
    const auto ids = first_ids(10'000);
    for (auto _ : state) benchmark::DoNotOptimize(journal::load_trade_playbook_links(shared, ids));
}
BENCHMARK(BM_PlaybookLinks)->Unit(benchmark::kMillisecond);

void BM_ConfirmedValuesAndFingerprint(benchmark::State& state) {
    auto& shared = fixture(10'000);
    const auto ids = first_ids(10'000);
    for (auto _ : state) benchmark::DoNotOptimize(journal::categories_fingerprint(shared, 1, ids));
}
BENCHMARK(BM_ConfirmedValuesAndFingerprint)->Unit(benchmark::kMillisecond);

void BM_ListHundredPresets(benchmark::State& state) {
    auto& shared = fixture(10'000);
    {
        auto g = shared.lock();
        (void)g->exec("DELETE FROM filter_presets");
        for (int i = 0; i < 100; ++i)
            (void)g->run("INSERT INTO filter_presets (name, schema, conditions, created_ms, updated_ms) VALUES (?1, 1, ?2, 1, 1)",
                         "preset " + std::to_string(i),
                         std::string(R"({"setups":{"ids":[9001]},"playbooks":[1],"versions":[10],"categories":[{"category_id":1,"values":[10]}]})"));
    }
    for (auto _ : state) benchmark::DoNotOptimize(trade_filter::list_filter_presets(shared));
}
BENCHMARK(BM_ListHundredPresets)->Unit(benchmark::kMillisecond);

void BM_TradesCsv(benchmark::State& state) {
    auto& shared = fixture(10'000);
    auto rows = performance::query_trades(shared, sql::SqlText("t.id > ?1"), {std::int64_t{0}, std::int64_t{10'000}});
    std::vector<trading_day::JournalTrade> trades;
    for (auto& t : *rows) {
        trading_day::JournalTrade jt;
        jt.journal.reviewed = t.id % 2 == 0;
        jt.trade = std::move(t);
        trades.push_back(std::move(jt));
    }
    for (auto _ : state) benchmark::DoNotOptimize(journal::trades_csv(shared, trades));
}
BENCHMARK(BM_TradesCsv)->Unit(benchmark::kMillisecond);

void BM_StoreTwentyMegabytePdf(benchmark::State& state) {
    auto& shared = fixture(10'000);
    auto file = chat::check_chat_attachment("statement.pdf", "%PDF-" + std::string(20 * 1024 * 1024 - 5, 'x'));
    std::int64_t message = 1;
    for (auto _ : state) {
        auto r = chat::insert_chat_attachments(shared, message++, {*file});
        if (!r) state.SkipWithError(r.error().message.c_str());
    }
}
BENCHMARK(BM_StoreTwentyMegabytePdf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

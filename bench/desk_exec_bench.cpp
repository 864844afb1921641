// The desk's execution side on its hot paths: a proposal's JSON form, currency strength and
// correlation of 20 symbols x 61 daily closes, the book check of 50 positions, the ordering of 50
// proposals, and one "proposal_updated" desk event forwarded to three recording phones (expiry
// sweep and the 20-row proposals snapshot, then the chat snapshot's read) on a real history.db.
#include <benchmark/benchmark.h>

#include <cmath>

#include "agents/brief/technicals.hpp"
#include "agents/desk/book_check.hpp"
#include "agents/desk/events.hpp"
#include "agents/desk/gate_helpers.hpp"
#include "agents/desk/market_stats.hpp"
#include "agents/desk/proposals.hpp"
#include "bench/history_db.hpp"

using namespace corvane;

namespace {

desk::Proposal full_proposal(std::int64_t id) {
    desk::Proposal p;
    p.id = id;
    p.created_at = 1'800'000'000'000;
    p.kind = id % 3 ? "open" : "close";
    p.symbol = "EURUSD";
    p.side = "BUY";
    p.risk_pct = 0.5;
    p.sl_points = 250;
    p.tp_points = 500;
    p.confidence = "high";
    p.rationale = "Breakout above the Asian range high with the daily trend up; stop below the range.";
    p.expires_at = p.created_at + 3'600'000;
    p.status = "pending";
    p.quality = id % 7 * 10;
    p.probability = 0.55;
    p.cost_pct_r = static_cast<double>(id % 5);
    p.rule_fired = true;
    p.model = "lead";
    p.ev_r = 0.2;
    return p;
}

void BM_ProposalJson(benchmark::State& state) {
    const auto p = full_proposal(7);
    for (auto _ : state) benchmark::DoNotOptimize(desk::proposal_json(p));
}
BENCHMARK(BM_ProposalJson);

void BM_MarketStats20x61(benchmark::State& state) {
    const char* names[] = {"EURUSD", "GBPUSD", "USDJPY", "USDCHF", "AUDUSD", "NZDUSD", "USDCAD", "EURGBP", "EURJPY",
                           "GBPJPY", "AUDJPY", "EURCHF", "XAUUSD", "XAGUSD", "EURAUD", "GBPCHF", "CADJPY", "NZDJPY",
                           "US30", "GER40"};
    std::vector<brief::SymbolTechnicals> list;
    for (int s = 0; s < 20; ++s) {
        brief::SymbolTechnicals t;
        t.symbol = names[s];
        for (int i = 0; i < 61; ++i) t.closes_d1.push_back(1 + 0.01 * std::sin(i * 0.7 + s));
        list.push_back(std::move(t));
    }
    for (auto _ : state) benchmark::DoNotOptimize(desk::market_stats(list));
}
BENCHMARK(BM_MarketStats20x61);

void BM_BookCheck50(benchmark::State& state) {
    desk::CheckupReport r;
    r.heat_pct = 2.4;
    r.exposure = {{"EUR", 3}, {"USD", -5}, {"Indices", 1}};
    for (int i = 0; i < 50; ++i) {
        desk::CheckupPosition p;
        p.ticket = 1000 + i;
        p.side = i % 2 ? "BUY" : "SELL";
        p.symbol = "EURUSD";
        p.lots = 0.1;
        p.open = 1.085;
        p.sl = 1.08;
        p.price = 1.0875;
        p.profit = 12.5;
        p.r = 0.5;
        p.risk_pct = 0.46;
        p.score = 30;
        p.score_label = "bullish";
        p.hours_open = 5;
        p.notes = {"past half a stop"};
        r.positions.push_back(std::move(p));
    }
    for (auto _ : state) benchmark::DoNotOptimize(desk::book_check_text(r));
}
BENCHMARK(BM_BookCheck50);

void BM_OrderProposals50(benchmark::State& state) {
    std::vector<desk::Proposal> list;
    for (int i = 0; i < 50; ++i) list.push_back(full_proposal(i));
    for (auto _ : state) benchmark::DoNotOptimize(desk::order_proposals(list, desk::constant_no_key));
}
BENCHMARK(BM_OrderProposals50);

void BM_EmitDeskEventThreePhones(benchmark::State& state) {
    static auto dir = bench::fresh_dir("desk_exec_bench", "events");
    bench::FoldersRemovedAtExit::add(dir);
    static auto db = bench::open_quiet_db(dir);
    const std::int64_t now = 1'800'000'000'000;
    for (int i = 0; i < 30; ++i) {
        desk::NewProposal idea;
        idea.kind = "open";
        idea.symbol = "EURUSD";
        idea.side = "BUY";
        idea.sl_points = 200;
        idea.valid_minutes = 240;
        idea.rationale = "bench";
        (void)desk::insert_proposal(*db, std::nullopt, idea, "lead", std::nullopt, 0.5, "v", now);
        (void)desk::insert_chat_message(*db, "lead", "a reply of the lead", "chat", std::nullopt, now);
    }
    desk::AnnouncedProposals announced;
    std::size_t sent = 0;
    desk::DeskServices s;
    s.db = db.get();
    s.now_ms = [now] { return now; };
    s.emit = [](std::string_view, const std::string&) {};
    s.phone_updates = [] { return true; };
    s.phones.active_phone_ids = [] { return std::vector<std::string>{"a", "b", "c"}; };
    s.phones.send_to_all_phones = [&](const std::string& payload) { sent += payload.size() * 3; };
    s.phones.push_to_phones = [](std::string_view) {};
    s.announced = &announced;
    const auto event = desk::DeskEvent::lead_reply(1, true, 1);
    for (auto _ : state) desk::emit_desk_event(s, event);
    benchmark::DoNotOptimize(sent);
}
BENCHMARK(BM_EmitDeskEventThreePhones)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

#pragma once
// Test helpers of the import: a real history.db with accounts and trades, and statements built by
// hand with the fields the import reads.
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "agents/imports/plan.hpp"
#include "agents/records/test_db.hpp"
#include "agents/statement/statement.hpp"

namespace corvane::imports::testing {

inline constexpr std::int64_t kT0 = 1'704'103'200'000;  // 2024-01-01 10:00 on the broker clock

inline statement::StatementTrade st_trade(std::int64_t key, std::string symbol = "EURUSD", std::string side = "BUY",
                                          double profit = 10, std::int64_t close_ms = kT0 + 3'600'000) {
    statement::StatementTrade t;
    t.key = key;
    t.symbol = std::move(symbol);
    t.side = std::move(side);
    t.lots = 1;
    t.open_price = 1.1;
    t.close_price = 1.2;
    t.sl = 1.05;
    t.tp = 1.25;
    t.profit = profit;
    t.swap = -1;
    t.commission = -0.5;
    t.open_ms = kT0;
    t.close_ms = close_ms;
    t.pos_state = "closed";
    t.location = fmt::format("row {}", key);
    return t;
}

inline statement::ParsedStatement mt5_statement(std::string login = "5012345", std::string server = "Example-Demo",
                                                std::string currency = "USD") {
    statement::ParsedStatement s;
    s.source_kind = statement::kSourceMt5Html;
    s.parser = "mt5_html@1";
    s.encoding = "UTF-8";
    s.decimal = "point";
    s.margin_mode = "hedging";
    s.header.platform = "MT5";
    s.header.login = std::move(login);
    s.header.server = std::move(server);
    s.header.currency = std::move(currency);
    s.header.company = "Example Markets Ltd";
    s.period_from_ms = kT0 - 86'400'000;
    s.period_to_ms = kT0 + 86'400'000;
    s.stated_balance = 1000;
    return s;
}

inline statement::ParsedStatement mt4_statement(std::string login = "4012345", std::string currency = "usd") {
    statement::ParsedStatement s = mt5_statement(std::move(login), "", std::move(currency));
    s.source_kind = statement::kSourceMt4Html;
    s.parser = "mt4_html@1";
    s.header.platform = "MT4";
    s.margin_mode = "";
    return s;
}

inline statement::StatementCashFlow cash(std::int64_t deal, std::string kind, double amount,
                                         std::int64_t time_ms = kT0 - 3'600'000) {
    statement::StatementCashFlow c;
    c.deal_id = deal;
    c.kind = std::move(kind);
    c.amount = amount;
    c.time_ms = time_ms;
    c.location = fmt::format("cash {}", deal);
    return c;
}

inline ImportSource source(std::string fingerprint = "f1") {
    ImportSource s;
    s.file_name = "statement.htm";
    s.fingerprint = std::move(fingerprint);
    s.size = 1234;
    return s;
}

class ImportDb : public records::testing::HistoryDbTest {
protected:
    void account(std::int64_t id, std::string_view platform, std::string_view server, std::string_view login,
                 std::string_view currency = "USD") {
        run(fmt::format("INSERT INTO trading_accounts (id, platform, server, login, currency, origin, created_ms) "
                        "VALUES ({}, '{}', '{}', '{}', '{}', 'bridge', {})",
                        id, platform, server, login, currency, id));
    }
    // A recorded trade with the figures of st_trade(key).
    void trade(std::int64_t id, std::int64_t account_id, std::int64_t ext_id, std::string_view ext_kind = "mt5_close",
               std::string_view extra_cols = "", std::string_view extra_vals = "") {
        run(fmt::format("INSERT INTO closed_trades (id, account_id, ext_kind, ext_id, symbol, side, lots, open_price, "
                        "close_price, profit, swap, commission, open_ms, close_ms, seen_ms{}) VALUES ({}, {}, '{}', {}, "
                        "'EURUSD', 'BUY', 1, 1.1, 1.2, 10, -1, -0.5, {}, {}, 5{})",
                        extra_cols, id, account_id, ext_kind, ext_id, kT0, kT0 + 3'600'000, extra_vals));
    }
    Result<ImportPlan> plan(const statement::ParsedStatement& s, const ImportMapping& m = {},
                            const ImportSource& src = source()) {
        auto g = shared().lock();
        return build_import_plan(g.db(), s, m, src);
    }
    ImportPlan must_plan(const statement::ParsedStatement& s, const ImportMapping& m = {},
                         const ImportSource& src = source()) {
        auto p = plan(s, m, src);
        EXPECT_TRUE(p.has_value()) << p.error().message;
        return p ? std::move(*p) : ImportPlan{};
    }
};

}  // namespace corvane::imports::testing

#include "agents/imports/account_choice.hpp"

#include "agents/imports/test_support.hpp"

namespace corvane::imports {
namespace {

using namespace testing;

class AccountChoice : public ImportDb {
protected:
    void SetUp() override {
        ImportDb::SetUp();
        account(7, "MT5", "Example-Demo", "5012345");
        account(8, "MT4", "Four-Live", "4012345", "EUR");
        account(9, "MT5", "Archived-Srv", "6000001");
        run("UPDATE trading_accounts SET archived_ms = 5 WHERE id = 9");
        run("INSERT INTO trading_account_aliases (account_id, platform, server, login, created_ms) VALUES "
            "(7, 'MT5', 'Example-Demo2', '5012345', 1)");
    }
    AccountProposal propose(const statement::StatementHeader& h) {
        auto g = shared().lock();
        auto p = propose_statement_account(g.db(), h);
        EXPECT_TRUE(p.has_value());
        return p ? *p : AccountProposal{};
    }
    // The refusal sentence, or "" for an account.
    std::string resolve(const statement::ParsedStatement& s, const ImportMapping& m) {
        auto g = shared().lock();
        auto p = propose_statement_account(g.db(), s.header);
        auto r = resolve_import_target(g.db(), s, *p, m);
        EXPECT_TRUE(r.has_value());
        if (const auto* refusal = std::get_if<Refusal>(&*r)) return refusal->sentence;
        last_ = *r;
        return "";
    }
    static ImportMapping existing(std::int64_t id) { return ImportMapping{"existing", id, "", "", "", ""}; }
    static ImportMapping fresh(std::string server, std::string login, std::string currency = "",
                               std::string name = "") {
        return ImportMapping{"new", 0, std::move(server), std::move(login), std::move(currency), std::move(name)};
    }
    AccountResolution last_;
};

TEST_F(AccountChoice, ProposalStatuses) {
    struct Case {
        std::string platform, login, server, status, text;
    };
    const Case cases[] = {
        {"MT5", "", "X", "choose",
         "This file doesn't say which account it is from: choose the account, or add it as a new one."},
        {"MT5", "5012345", "Example-Demo", "exact", "This is MT5 5012345 \u00b7 Example-Demo."},
        {"MT5", "5012345", "Example-Demo2", "alias",
         "This is MT5 5012345 \u00b7 Example-Demo (a server name you said is the same account)."},
        {"MT4", "4999999", "", "new_needs_server",
         "Login 4999999 is a new account. MT4 statements don't name the broker server: type it as MetaTrader's login "
         "window shows it."},
        {"MT4", "4012345", "", "login_only",
         "MT4 statements don't name the broker server, and login 4012345 is known as MT4 4012345 \u00b7 Four-Live. "
         "Choose the account it is, or add a new account with its server name."},
        {"MT5", "5999999", "New-Srv", "new", "A new account: MT5 5999999 on New-Srv."},
        {"MT5", "5012345", "Renamed-Srv", "ambiguous",
         "Login 5012345 on Renamed-Srv isn't an account you have, but the same login is known as MT5 5012345 \u00b7 "
         "Example-Demo. Is it the same account (a renamed server) or a different one? Nothing is merged until you "
         "choose."},
    };
    for (const auto& c : cases) {
        statement::StatementHeader h;
        h.platform = c.platform;
        h.login = c.login;
        h.server = c.server;
        const auto p = propose(h);
        EXPECT_EQ(p.status, c.status) << c.login << " " << c.server;
        EXPECT_EQ(p.text, c.text) << c.status;
    }
    // An archived account is still offered, marked.
    statement::StatementHeader h{"MT5", "6000001", "Other", "", "", "", "", "", ""};
    const auto p = propose(h);
    ASSERT_EQ(p.candidates.size(), 1u);
    EXPECT_TRUE(p.candidates[0].archived);
}

TEST_F(AccountChoice, RefusalsInTheirOrder) {
    auto mt5 = mt5_statement("5012345", "Renamed-Srv");
    auto mt4 = mt4_statement("4999999");
    auto no_login = mt5_statement("", "", "");
    struct Case {
        const statement::ParsedStatement* s;
        ImportMapping m;
        std::string want;
    };
    const Case cases[] = {
        {&mt5, existing(42), "that account no longer exists"},
        {&no_login, existing(1), "Earlier history isn't an account: choose the account this statement is from."},
        {&mt5, existing(9), "MT5 6000001 \u00b7 Archived-Srv is archived: restore it in Settings \u2192 Trading accounts first."},
        {&mt5, existing(8), "This is a MT5 statement and MT4 4012345 \u00b7 Four-Live is a MT4 account."},
        {&mt4, existing(8), "This statement is for login 4999999, and MT4 4012345 \u00b7 Four-Live is login 4012345."},
        {&no_login, fresh("", "12a"), "Type the account's login (its number in MetaTrader)."},
        {&no_login, fresh("", "123"),
         "Type the broker server as MetaTrader's login window shows it (e.g. Broker-Live02)."},
        {&no_login, fresh("S", "123", "us"), "A currency is three letters, like USD."},
        {&no_login, fresh("S", "123", "usdx"), "A currency is three letters, like USD."},
        {&no_login, fresh("S", "123", "u\u00e9"), "A currency is three letters, like USD."},
        {&no_login, fresh("S", "123", "usd", std::string(61, 'n')), "an account name can be up to 60 characters"},
        {&no_login, fresh("Example-Demo", "5012345"),
         "MT5 5012345 on Example-Demo is already an account (account 7): choose it instead."},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(resolve(*cases[i].s, cases[i].m), cases[i].want) << i;
    // "auto" on a proposal that needs the trader refuses with the proposal's own text.
    auto login_only = mt4_statement("4012345");
    EXPECT_EQ(resolve(login_only, ImportMapping{}),
              "MT4 statements don't name the broker server, and login 4012345 is known as MT4 4012345 \u00b7 Four-Live. "
              "Choose the account it is, or add a new account with its server name.");
}

TEST_F(AccountChoice, Resolutions) {
    // A renamed server: the existing account with the new server as an alias to record.
    auto renamed = mt5_statement("5012345", "Renamed-Srv");
    ASSERT_EQ(resolve(renamed, existing(7)), "");
    auto target = import_target_from(last_);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(import_target_json(target),
              "{\"account_id\":7,\"label\":\"MT5 5012345 \u00b7 Example-Demo\",\"platform\":\"MT5\",\"server\":\"Example-Demo\","
              R"("login":"5012345","currency":"USD","new":false,"alias":true})");
    // An MT4 statement names no server: the account, no alias; a stored lower-case platform matches.
    run("UPDATE trading_accounts SET platform = 'mt4' WHERE id = 8");
    ASSERT_EQ(resolve(mt4_statement("4012345"), existing(8)), "");
    EXPECT_FALSE(std::get<ExistingAccount>(last_).alias.has_value());
    // A known alias is not recorded again.
    ASSERT_EQ(resolve(mt5_statement("5012345", "Example-Demo2"), existing(7)), "");
    EXPECT_FALSE(std::get<ExistingAccount>(last_).alias.has_value());

    // "new": typed texts where the statement says nothing; the statement's own where it does.
    ASSERT_EQ(resolve(mt4_statement("4999999", ""), fresh(" Four-Demo ", "123", " usd ", " \u00e9" + std::string(59, 'a'))), "");
    const auto& n = std::get<NewAccountFields>(last_);
    EXPECT_EQ(n.server, "Four-Demo");
    EXPECT_EQ(n.login, "4999999");
    EXPECT_EQ(n.currency, "USD");
    EXPECT_EQ(n.broker, "Example Markets Ltd");
    ASSERT_EQ(resolve(mt5_statement("5999999", "New-Srv"), ImportMapping{}), "");
    target = import_target_from(last_);
    EXPECT_EQ(target->label, "MT5 5999999 \u00b7 New-Srv");
    EXPECT_TRUE(target->is_new);
    EXPECT_FALSE(target->account_id.has_value());
}

TEST(ImportMappingJson, RoundTripAndRefusals) {
    const ImportMapping m{"new", 0, "S", "1", "USD", "Mine"};
    EXPECT_EQ(import_mapping_json(m), R"({"kind":"new","server":"S","login":"1","currency":"USD","name":"Mine"})");
    EXPECT_EQ(import_mapping_json(mapping_existing(7)), R"({"kind":"existing","account_id":7})");
    EXPECT_EQ(import_mapping_json(ImportMapping{}), R"({"kind":"auto"})");
    EXPECT_EQ(read_import_mapping(import_mapping_json(m)).value(), m);
    EXPECT_FALSE(read_import_mapping(R"({"kind":"other"})").has_value());
    EXPECT_FALSE(read_import_mapping(R"({"kind":"existing"})").has_value());
}

}  // namespace
}  // namespace corvane::imports

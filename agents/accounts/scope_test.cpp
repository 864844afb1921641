#include "agents/accounts/scope.hpp"

#include <gtest/gtest.h>

#include "agents/records/test_db.hpp"

namespace corvane::accounts {
namespace {

using records::testing::HistoryDbTest;

TEST(AccountScopeForm, WrittenForms) {
    EXPECT_EQ(account_scope_json(AccountScope::all_accounts()), R"({"kind":"all"})");
    EXPECT_EQ(account_scope_json(AccountScope::only({7, 2})), R"({"kind":"only","ids":[7,2]})");
    EXPECT_EQ(read_account_scope(account_scope_json(AccountScope::only({7, 2}))), AccountScope::only({7, 2}));
    EXPECT_EQ(read_account_scope(account_scope_json(AccountScope::all_accounts())), AccountScope::all_accounts());
}

TEST(AccountScopeForm, ReaderCases) {
    struct Case {
        const char* text;
        std::optional<AccountScope> want;
        const char* error = "";
    };
    const auto all = AccountScope::all_accounts();
    const Case cases[] = {
        {R"({"kind":"all"})", all},
        {R"( {"kind":"all","ids":null,"note":{"x":[1]}} )", all},
        {R"({"ids":[3],"kind":"only"})", AccountScope::only({3})},
        {R"({"kind":"only","ids":[4],"note":"x"})", AccountScope::only({4})},
        {R"({"kind":"only","ids":[]})", AccountScope::only({})},
        {R"({"kind":"only","ids":[4,4]})", AccountScope::only({4, 4})},
        {R"({"kind":"only","ids":[-9223372036854775808,9223372036854775807]})",
         AccountScope::only({INT64_MIN, INT64_MAX})},
        {R"({"kind":{"only":null},"ids":[5]})", AccountScope::only({5})},
        {R"(["only",[1,2]])", AccountScope::only({1, 2})},
        {R"(["all",null])", all},
        {R"({"kind":"all","ids":[1]})", std::nullopt, "invalid type: sequence, expected unit variant AccountScope::All"},
        {R"({"ids":[1],"kind":"all"})", std::nullopt, "invalid type: sequence, expected unit variant AccountScope::All"},
        {R"({"kind":"only"})", std::nullopt, "missing field `ids`"},
        {R"({"Kind":"all"})", std::nullopt, "missing field `kind`"},
        {R"({"kind":"some"})", std::nullopt, "unknown variant `some`, expected `all` or `only`"},
        {R"({"kind":"all","kind":"all"})", std::nullopt, "duplicate field `kind`"},
        {R"({"kind":"only","ids":[1],"ids":[2]})", std::nullopt, "duplicate field `ids`"},
        {R"({"kind":"only","ids":[1.5]})", std::nullopt, "invalid type: floating point `1.5`, expected i64"},
        {R"({"kind":"only","ids":[9223372036854775808]})", std::nullopt, "invalid value: integer `9223372036854775808`"},
        {R"({"kind":"only","ids":["3"]})", std::nullopt, "expected i64"},
        {R"(["only"])", std::nullopt, "invalid length 1, expected adjacently tagged enum AccountScope"},
        {R"([])", std::nullopt, "invalid length 0"},
        {R"({"kind":"all"} x)", std::nullopt, "trailing"},
        {"not json", std::nullopt, ""},
        {"5", std::nullopt, "expected adjacently tagged enum AccountScope"},
        {R"({"kind":{}})", std::nullopt, "invalid value: map, expected map with a single key"},
        {R"({"kind":{"all":null,"only":null}})", std::nullopt, "expected map with a single key"},
        {R"({"kind":{"all":1}})", std::nullopt, "invalid type: integer `1`"},
        {R"({"kind":3})", std::nullopt, "expected string or map"},
    };
    for (const auto& c : cases) {
        auto got = read_account_scope(c.text);
        if (c.want) {
            ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().message;
            EXPECT_EQ(*got, *c.want) << c.text;
        } else {
            ASSERT_FALSE(got.has_value()) << c.text;
            EXPECT_NE(got.error().message.find(c.error), std::string::npos) << c.text << ": " << got.error().message;
        }
    }
    // The value path (command arguments) reads the same forms.
    auto value = read_account_scope_value(Json::parse(R"({"ids":[3],"kind":"only"})"));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, AccountScope::only({3}));
    auto refused = read_account_scope_value(Json::parse(R"({"kind":"only"})"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "missing field `ids`");
}

class ScopeDb : public HistoryDbTest {
protected:
    void account(std::int64_t id, std::string_view login, std::string_view name, std::string_view currency) {
        run(fmt::format("INSERT INTO trading_accounts (id, platform, server, login, name, currency, origin, created_ms) "
                        "VALUES ({}, 'MT5', 'Srv', '{}', '{}', '{}', 'bridge', {})",
                        id, login, name, currency, id));
    }
    void store(std::string_view text) {
        auto g = shared().lock();
        ASSERT_TRUE(g->run("INSERT OR REPLACE INTO app_kv (k, v) VALUES ('reporting_account', ?1)", text).has_value());
    }
};

TEST_F(ScopeDb, StoredScopeReads) {
    account(4, "40", "Four", "USD");
    account(9, "90", "Nine", "EUR");
    run("UPDATE trading_accounts SET archived_ms = 5 WHERE id = 9");
    const auto all = AccountScope::all_accounts();
    EXPECT_EQ(reporting_account_scope(shared()), all);  // nothing stored
    const std::pair<const char*, AccountScope> cases[] = {
        {R"({"kind":"only","ids":[]})", all},
        {R"({"ids":[4],"kind":"only"})", AccountScope::only({4})},
        {R"({"kind":"only","ids":[4],"note":"x"})", AccountScope::only({4})},
        {R"({"kind":"some"})", all},
        {R"({"kind":"only"})", all},
        {"not json", all},
        {R"({"kind":"all"}, )", all},
        {R"({"kind":"only","ids":[4,404]})", AccountScope::only({4})},
        {R"({"kind":"only","ids":[404,405]})", all},
        {R"({"kind":"only","ids":[4,4]})", AccountScope::only({4, 4})},
        {R"({"kind":"only","ids":[9,1]})", AccountScope::only({9, 1})},  // archived and earlier history count
        {R"({"kind":"only","ids":[1]})", AccountScope::only({1})},
    };
    for (const auto& [text, want] : cases) {
        store(text);
        EXPECT_EQ(reporting_account_scope(shared()), want) << text;
    }
    // A read never rewrites the stored text.
    store(R"({"kind":"only","ids":[4,404]})");
    (void)reporting_account_scope(shared());
    auto g = shared().lock();
    EXPECT_EQ(*g->query_text("SELECT v FROM app_kv WHERE k = 'reporting_account'"),
              std::optional<std::string>(R"({"kind":"only","ids":[4,404]})"));
}

TEST_F(ScopeDb, ScopeAccountsAndCurrencyNote) {
    account(4, "40", "Four", " usd ");
    account(5, "50", "Five", "USD");
    account(6, "60", "", "EUR");
    account(7, "70", "Seven", "");
    // next_scope_account skips ids without an account and keeps the given order.
    const std::vector<std::int64_t> ids{6, 404, 4};
    std::size_t pos = 0;
    auto first = next_scope_account(shared(), ids, pos);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->account.id, 6);
    EXPECT_EQ(first->label, "MT5 60 \u00b7 Srv");
    auto second = next_scope_account(shared(), ids, pos);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->account.id, 4);
    EXPECT_FALSE(next_scope_account(shared(), ids, pos).has_value());

    auto note = [&](std::vector<std::int64_t> of) { return scope_currency_note(scope_accounts(shared(), of)); };
    EXPECT_EQ(scope_accounts(shared(), {5, 4, 5, 404}).size(), 2u);
    auto same = note({4, 5});
    EXPECT_EQ(same.currency, "USD");
    EXPECT_FALSE(same.mixed);
    EXPECT_FALSE(same.note.has_value());
    EXPECT_EQ(same.summary, "USD");

    auto unknown = note({7});
    EXPECT_EQ(unknown.currency, "");
    EXPECT_FALSE(unknown.note.has_value());
    EXPECT_EQ(unknown.summary, "Seven (currency not known)");
    EXPECT_EQ(note({1}).summary, "earlier history (no account), whose currency isn't known");

    auto mixed = note({7, 6, 5, 1});
    EXPECT_TRUE(mixed.mixed);
    EXPECT_EQ(mixed.currency, "");
    ASSERT_TRUE(mixed.note.has_value());
    EXPECT_EQ(*mixed.note,
              "Mixed currencies: these trades are in EUR, USD, Seven (currency not known) and earlier history (no "
              "account), whose currency isn't known, so money figures (net result, profit factor, expectancy, "
              "averages, drawdown, balance and percentages) aren't added up: nothing is converted. Choose one account "
              "in \"Viewing\" to see them; counts, win rate and R are shown.");
    auto none = note({404});
    EXPECT_EQ(none.summary, "");
    EXPECT_FALSE(none.mixed);
}

}  // namespace
}  // namespace corvane::accounts

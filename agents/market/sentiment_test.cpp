#include "agents/market/sentiment.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/market/yields.hpp"
#include "core/json/json.hpp"
#include "platform/net/guard.hpp"
#include "platform/net/transfer.hpp"
#include "tools/fake_data_services/fake_data_services.hpp"

namespace corvane::market {
namespace {

Json json(const char* text) { return *parse_json(text); }

TEST(Sentiment, MyfxbookSymbol) {
    struct Case {
        const char* symbol;
        std::optional<std::string> want;
    };
    const Case cases[] = {{"GOLD", "XAUUSD"},   {"GOLDmicro", "GOLDMI"}, {"SILVER", "XAGUSD"},
                          {"XAUUSD.r", "XAUUSD"}, {"BTCUSD", "BTCUSD"},   {"US30", std::nullopt},
                          {"#EURUSDm", "EURUSD"}, {"eurusd.pro", "EURUSD"}, {"GOLDX", "XAUUSD"},
                          {"GOLDS", "XAUUSD"},    {"OIL", std::nullopt},  {"BRENTX", "BRENTX"}};
    for (const auto& c : cases) EXPECT_EQ(myfxbook_symbol(c.symbol), c.want) << c.symbol;
}

TEST(Sentiment, ServiceLoginPair) {
    const auto pair = service_login_pair("  trader@example.org \t", " secret ");
    EXPECT_EQ(pair.login, "trader@example.org");
    EXPECT_EQ(pair.password, " secret ");
}

TEST(Sentiment, OutlookEntries) {
    auto e = parse_outlook_entry(json(R"({"name":" eurusd ","longPercentage":"39","shortPercentage":61,
        "longPositions":"1,234","shortPositions":12.6,"longVolume":"x","shortVolume":"4,210.5",
        "avgLongPrice":0,"avgShortPrice":"1.0912"})"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "EURUSD");
    EXPECT_EQ(e->long_positions, 1234u);
    EXPECT_EQ(e->short_positions, 13u);
    EXPECT_FALSE(e->long_volume);
    EXPECT_EQ(e->short_volume, 4210.5);
    EXPECT_FALSE(e->avg_long_price);
    EXPECT_EQ(e->avg_short_price, 1.0912);
    EXPECT_FALSE(parse_outlook_entry(json(R"({"name":"EURUSD","longPercentage":101,"shortPercentage":0})")));
    EXPECT_FALSE(parse_outlook_entry(json(R"({"name":"  ","longPercentage":50,"shortPercentage":50})")));
    EXPECT_FALSE(parse_outlook_entry(json(R"({"name":"EURUSD","longPercentage":50})")));
    auto negative = parse_outlook_entry(json(R"({"name":"A","longPercentage":50,"shortPercentage":50,"longPositions":-3})"));
    ASSERT_TRUE(negative);
    EXPECT_FALSE(negative->long_positions);
}

TEST(Sentiment, ErrorAnswers) {
    EXPECT_FALSE(api_error(json(R"({"error":false,"message":"ok"})"), false));
    EXPECT_EQ(api_error(json(R"({"error":"true","message":"Max requests exceeded"})"), false),
              (SentimentError{SentimentErrorKind::RateLimited, "Max requests exceeded"}));
    auto login = api_error(json(R"({"error":true})"), true);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->text(), "Myfxbook refused the login: no reason given");
    auto session = api_error(json(R"({"error":true,"message":" Invalid session. "})"), false);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->kind, SentimentErrorKind::Other);
    EXPECT_EQ(session->text(), "Myfxbook: Invalid session.");
    EXPECT_TRUE(is_session_error(session->message));
    EXPECT_EQ(api_error(json(R"({"error":true,"message":"Wrong email or password"})"), false)->kind,
              SentimentErrorKind::LoginRefused);
    EXPECT_EQ((SentimentError{SentimentErrorKind::NotConnected, ""}.text()), "Myfxbook is not connected");
    EXPECT_EQ((SentimentError{SentimentErrorKind::RateLimited, "x"}.text()),
              "Myfxbook's request limit was reached; try again later (x)");
    EXPECT_EQ(error_from_fetch({net::FetchErrorKind::Connect, {"connection refused"}}).text(),
              "could not reach Myfxbook: could not connect: connection refused");
    EXPECT_EQ(read_outlook_answer("<html>maintenance</html>").error->text(), "Myfxbook: the answer could not be read");
}

TEST(Sentiment, ReadingsAndSentences) {
    const std::vector<OutlookEntry> rows{{"EURUSD", 55, 45, {}, {}, {}, {}, {}, {}},
                                         {"GBPUSD", 54.9, 45.1, {}, {}, {}, {}, {}, {}},
                                         {"USDJPY", 30, 70, {}, {}, {}, {}, {}, {}}};
    const std::vector<std::string> asked{"EURUSD", " eurusd.m ", "GBPUSD", "USDJPY", "US30", ""};
    auto r = sentiment_readings(rows, asked, true);
    ASSERT_EQ(r.size(), 9u);  // eurusd.m is EURUSD again; 5 defaults left
    EXPECT_EQ(r[0].reading, "55% of retail traders are long EURUSD.");
    EXPECT_EQ(r[1].reading, "Retail traders are split on GBPUSD: 55% long, 45% short.");
    EXPECT_EQ(r[2].reading,
              "70% of retail traders are short USDJPY. A one-sided crowd; contrarian readers watch for the opposite "
              "move.");
    EXPECT_EQ(r[3].symbol, "US30");
    EXPECT_FALSE(r[3].provider_name);
    EXPECT_FALSE(r[3].positioning);
    EXPECT_TRUE(r[2].watchlist);
    EXPECT_FALSE(r[4].watchlist);
    EXPECT_EQ(r[4].symbol, "USDCHF");
    JsonWriter w;
    write_sentiment_reading(w, r[0]);
    auto doc = parse_json(w.take());
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["positioning"]["long_pct"], 55.0);
    EXPECT_TRUE((*doc)["positioning"]["long_positions"].is_null());
}

TEST(Sentiment, StoresAndLine) {
    clear_sentiment_caches();
    const std::vector<std::string> symbols{"EURUSD", "eurusd.m", "XAUUSD"};
    EXPECT_FALSE(cached_sentiment_line(symbols, 60 * 60'000, 0));
    store_sentiment_failure({SentimentErrorKind::Other, "x"}, 5);
    ASSERT_TRUE(last_sentiment_failure());
    store_outlook({{"EURUSD", 62.4, 37.6, {}, {}, {}, {}, {}, {}}}, 1'000'000);
    EXPECT_FALSE(last_sentiment_failure());
    const std::int64_t later = 1'000'000 + 30 * 60'000;
    EXPECT_FALSE(cached_sentiment_line(symbols, 20 * 60'000, later));
    EXPECT_EQ(cached_sentiment_line(symbols, 60 * 60'000, later),
              "Retail positioning (Myfxbook Community Outlook, read 30 min ago; describes the crowd, contrarian "
              "context, not a signal): EURUSD 62% long / 38% short");
    set_session("me@example.com", "s1");
    EXPECT_EQ(session_for("me@example.com"), "s1");
    EXPECT_FALSE(session_for("other@example.com"));
    forget_session();
    EXPECT_FALSE(session_for("me@example.com"));
    clear_sentiment_caches();
    EXPECT_FALSE(cached_outlook());
}

// The outlook and its error answers as the loopback service gives them, through the guarded client.
TEST(Sentiment, OutlookFromTheService) {
    fakes::FakeDataServices services;
    auto fetch = [&](const std::string& session) {
        net::GuardOptions options;
        options.policy.allowed.emplace_back("127.0.0.1", services.port());
        net::HttpRequest r;
        r.url = *url_with_query(services.base_url() + fakes::kOutlookPath, {{"session", session}});
        r.connect_timeout = std::chrono::milliseconds(2000);
        r.timeout = std::chrono::milliseconds(5000);
        auto answer = net::GuardedClient(options).fetch(r);
        EXPECT_TRUE(answer);
        return read_outlook_answer(answer ? answer->body : "");
    };
    auto ok = fetch("good");
    ASSERT_TRUE(ok.rows);
    ASSERT_EQ(ok.rows->size(), 1u);
    EXPECT_EQ((*ok.rows)[0].short_volume, 4210.5);
    EXPECT_EQ((*ok.rows)[0].long_positions, 11520u);
    EXPECT_EQ(fetch("expired").error->text(), "Myfxbook: Invalid session.");
    EXPECT_EQ(fetch("busy").error->kind, SentimentErrorKind::RateLimited);
    services.set_not_json(true);
    EXPECT_EQ(fetch("good").error->text(), "Myfxbook: the answer could not be read");
}

}  // namespace
}  // namespace corvane::market

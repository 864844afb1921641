#include "agents/scorecard/history_search.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agents/records/test_db.hpp"

namespace corvane::scorecard {
namespace {

class HistorySearchTest : public records::testing::HistoryDbTest {
protected:
    void brief(int id, std::int64_t at, const char* status, const char* json, const char* research) {
        run(fmt::format("INSERT INTO briefs (id, created_at, day, status, trigger, provider, symbols, research, brief) "
                        "VALUES ({}, {}, 'day{}', '{}', 'manual', 'p', '[]', {}, {})",
                        id, at, id, status, research ? fmt::format("'{}'", research) : "NULL",
                        json ? fmt::format("'{}'", json) : "NULL"));
    }
    void news(int id, const char* title, const char* summary, std::optional<std::int64_t> published, std::int64_t fetched,
              const char* analysis = nullptr) {
        run(fmt::format("INSERT INTO news_items (id, guid, title, summary, published_ms, fetched_ms, status) VALUES "
                        "({}, 'g{}', '{}', '{}', {}, {}, 'new')",
                        id, id, title, summary, published ? fmt::format("{}", *published) : "NULL", fetched));
        if (analysis)
            run(fmt::format("INSERT INTO news_analysis (item_id, analyzed_ms, provider, relevant, importance, summary, "
                            "horizon, impacts) VALUES ({}, 1, 'p', 1, 'high', '{}', 'day', '[]')",
                            id, analysis));
    }
    std::vector<std::string> found(std::string_view query, std::uint32_t limit = 50) {
        auto hits = history_search(shared(), query, limit);
        EXPECT_TRUE(hits) << hits.error().message;
        std::vector<std::string> out;
        if (hits)
            for (const auto& h : *hits) out.push_back(fmt::format("{}{}|{}|{}", h.kind, h.id, h.title, h.snippet));
        return out;
    }
};

TEST_F(HistorySearchTest, EveryWordMustMatchNewestFirst) {
    brief(1, 500, "ok", R"({"headline":"Rates day","market_overview":"<b>hike</b> &amp; hold"})", "the Fed spoke");
    brief(2, 600, "ok", R"({"market_overview":"fed"})", nullptr);
    brief(3, 700, "failed", R"({"headline":"fed hike"})", nullptr);
    brief(4, 650, "ok", "not json at all: fed hike", nullptr);
    news(10, "Rate hike ahead", "body", std::nullopt, 550, "FED signals");
    news(11, "hike only", "", 800, 1);
    news(12, "Nothing 100% sure", "fed_hike", 100, 1);
    EXPECT_EQ(found("  fed\thike "), (std::vector<std::string>{"brief4|day4|", "news10|Rate hike ahead|FED signals",
                                                               "brief1|Rates day|hike & hold", "news12|Nothing 100% sure|fed_hike"}));
    EXPECT_EQ(found("100%"), (std::vector<std::string>{"news12|Nothing 100% sure|fed_hike"}));
    EXPECT_EQ(found("%").size(), 6u);
    EXPECT_EQ(found("% ", 2), (std::vector<std::string>{"news11|hike only|", "brief4|day4|"}));
    EXPECT_TRUE(found(" \u3000 ").empty());
    // Seven words: the seventh is ignored.
    EXPECT_EQ(found("fed hike fed hike fed hike absent").size(), 4u);
    EXPECT_EQ(history_hits_json({{"news", 3, 9, "t\"", "s"}}),
              R"([{"kind":"news","id":3,"at_ms":9,"title":"t\"","snippet":"s"}])");
}

TEST_F(HistorySearchTest, SnippetsArePlainTextCutTo300) {
    std::string html;
    for (int i = 0; i < 100; ++i) html += "<p>word x</p>";
    news(1, "long", html.c_str(), 5, 5);
    auto hits = history_search(shared(), "long", 50);
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0].snippet.size(), 300u + 3u);
    EXPECT_EQ((*hits)[0].snippet.substr(0, 8), "word x w");
}

}  // namespace
}  // namespace corvane::scorecard

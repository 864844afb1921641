// News: the matching text and the HTML-to-text of a 2 KB headline text, the repeat test of 500
// pending items against 400 stories, the watchlist test of 500 items, the headline rules, a 5 MiB
// feed read, 200 entries stored in one transaction and the news list of 150 items.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "agents/news/feed_parse.hpp"
#include "agents/news/feeds.hpp"
#include "agents/news/store.hpp"
#include "agents/news_filter/filter.hpp"
#include "agents/news_filter/rules.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "bench/history_db.hpp"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

std::unique_ptr<records::SharedDb> open_db(const std::string& name) { return bench::open_db("news_bench", name); }

std::string headline(int i) {
    static const char* words[] = {"Fed",   "ECB",     "dollar", "euro", "yen",    "rates", "inflation", "slides",
                                  "jumps", "traders", "bonds",  "gold", "Tokyo",  "oil",   "OPEC",      "weighs"};
    std::string out;
    for (int k = 0; k < 9; ++k) out += std::string(words[(i * 7 + k * 3) % 16]) + " ";
    return out + std::to_string(i);
}

std::string two_kb() {
    std::string out;
    while (out.size() < 2048) out += "<p>The U.S. dollar&rsquo;s rally &amp; the Fed&#39;s <b>view</b> ahead of CPI.</p> ";
    return out.substr(0, 2048);
}

void BM_NormalizeForMatch(benchmark::State& state) {
    const std::string text = two_kb();
    for (auto _ : state) benchmark::DoNotOptimize(news_filter::normalize_for_match(text));
}
BENCHMARK(BM_NormalizeForMatch)->Unit(benchmark::kMicrosecond);

void BM_HtmlToPlainText(benchmark::State& state) {
    const std::string text = two_kb();
    for (auto _ : state) benchmark::DoNotOptimize(news::html_to_plain_text(text, 2000));
}
BENCHMARK(BM_HtmlToPlainText)->Unit(benchmark::kMicrosecond);

void BM_RepeatTest500x400(benchmark::State& state) {
    std::vector<std::string> stories;
    for (int i = 0; i < 400; ++i) stories.push_back(news_filter::headline_fingerprint(headline(i)));
    std::vector<std::string> pending;
    for (int i = 0; i < 500; ++i) pending.push_back(headline(i + 1000));
    for (auto _ : state) {
        int repeats = 0;
        for (const auto& p : pending) {
            const std::string fp = news_filter::headline_fingerprint(p);
            for (const auto& s : stories)
                if (news_filter::word_set_similarity(s, fp) >= news_filter::kSameStory) {
                    ++repeats;
                    break;
                }
        }
        benchmark::DoNotOptimize(repeats);
    }
}
BENCHMARK(BM_RepeatTest500x400)->Unit(benchmark::kMillisecond);

void BM_WatchlistTest500(benchmark::State& state) {
    const std::vector<std::string> watchlist = {"EURUSD", "GBPUSD", "USDJPY", "USDCAD", "XAUUSD", "AUDUSD", "NZDUSD",
                                                "USDCHF", "US30",   "US500",  "GER40",  "BTCUSD"};
    std::vector<std::string_view> phrases(news_filter::market_words().begin(), news_filter::market_words().end());
    for (const auto& s : watchlist)
        for (auto set : news_filter::symbol_keyword_sets(s)) phrases.insert(phrases.end(), set.begin(), set.end());
    for (auto _ : state) {
        int passed = 0;
        for (int i = 0; i < 500; ++i) {
            const std::string t = news_filter::normalize_for_match("Quarterly earnings at retailer " + std::to_string(i));
            for (auto p : phrases)
                if (news_filter::has_phrase(t, p)) {
                    ++passed;
                    break;
                }
        }
        benchmark::DoNotOptimize(passed);
    }
}
BENCHMARK(BM_WatchlistTest500)->Unit(benchmark::kMillisecond);

void BM_RuleRateHeadline(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(news_filter::rule_rate_headline("BoJ intervenes to support yen after slide"));
}
BENCHMARK(BM_RuleRateHeadline)->Unit(benchmark::kMicrosecond);

std::string big_feed() {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>Big</title>";
    for (int i = 0; out.size() < 5'000'000; ++i)
        out += fmt::format("<item><guid>g{}</guid><title>{}</title><link>https://x.test/{}</link><description>"
                           "<![CDATA[<p>{}</p>]]></description><pubDate>Tue, 10 Jun 2025 04:00:00 GMT</pubDate></item>",
                           i, headline(i), i, two_kb().substr(0, 300));
    return out + "</channel></rss>";
}

void BM_ParseFeed5MiB(benchmark::State& state) {
    const std::string doc = big_feed();
    for (auto _ : state) benchmark::DoNotOptimize(news::parse_feed(doc));
}
BENCHMARK(BM_ParseFeed5MiB)->Unit(benchmark::kMillisecond);

void BM_Store200Entries(benchmark::State& state) {
    auto db = open_db("store");
    {
        auto g = db->lock();
        (void)g->exec("INSERT INTO feeds (id, url, title, enabled, builtin, created_at) VALUES (1, 'https://x.test/', 'X', 1, 0, 1)");
    }
    std::int64_t round = 0;
    for (auto _ : state) {
        std::vector<news::FeedEntry> entries;
        for (int i = 0; i < 200; ++i) {
            news::FeedEntry e;
            e.id = fmt::format("r{}-{}", round, i);
            e.title = headline(i);
            e.summary = "<p>summary</p>";
            e.published_ms = 1'800'000'000'000 - i;
            entries.push_back(std::move(e));
        }
        ++round;
        benchmark::DoNotOptimize(news::store_feed_entries(*db, 1, false, std::move(entries), 1'800'000'000'000, 43'200'000));
    }
}
BENCHMARK(BM_Store200Entries)->Unit(benchmark::kMillisecond);

void BM_ListNews150(benchmark::State& state) {
    auto db = open_db("list");
    {
        auto g = db->lock();
        (void)g->exec("INSERT INTO feeds (id, url, title, enabled, builtin, created_at) VALUES (1, 'https://x.test/', 'X', 1, 0, 1)");
        for (int i = 0; i < 300; ++i) {
            (void)g->run("INSERT INTO news_items (feed_id, guid, title, summary, published_ms, fetched_ms, status) VALUES "
                         "(1, ?1, ?2, 's', ?3, ?3, 'analyzed')",
                         fmt::format("g{}", i), headline(i), static_cast<std::int64_t>(1'800'000'000'000 + i));
            (void)g->run("INSERT INTO news_analysis (item_id, analyzed_ms, provider, relevant, importance, summary, horizon, "
                         "impacts) VALUES (?1, 1, 'rules', 1, 'high', 'x', 'days', "
                         "'[{\"symbol\":\"EURUSD\",\"direction\":\"bullish\",\"magnitude\":\"high\",\"rationale\":\"\"}]')",
                         static_cast<std::int64_t>(i + 1));
            for (const char* h : {"0", "1h", "4h"})
                (void)g->run("INSERT INTO news_reactions (item_id, symbol, horizon, at_ms, price) VALUES (?1, 'EURUSD', ?2, 1, 1.1)",
                             static_cast<std::int64_t>(i + 1), std::string_view(h));
        }
    }
    for (auto _ : state) benchmark::DoNotOptimize(news::list_news_with_analysis(*db, false, 150));
}
BENCHMARK(BM_ListNews150)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// corvane-dev news: the news feeds' text tools and a refresh of a data folder's feeds.
//   news plain TEXT [MAX]                          the plain text of feed HTML (MAX characters, 300)
//   news rate TITLE [--summary S] [--watchlist A,B]  what the app's headline tests make of a headline
//   news refresh --data-dir D                      fetches the folder's enabled feeds into its items
#include <nlohmann/json.hpp>

#include <charconv>

#include "agents/news/feed_parse.hpp"
#include "agents/news/feeds.hpp"
#include "agents/news/store.hpp"
#include "agents/news_filter/filter.hpp"
#include "agents/news_filter/rules.hpp"
#include "agents/records_db/open.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/time/clock.hpp"
#include "tools/corvane_dev/dev.hpp"

namespace corvane::dev {
namespace {

constexpr std::string_view kPlainUsage = "plain TEXT [MAX]";
constexpr std::string_view kRateUsage = "rate TITLE [--summary S] [--watchlist A,B]";
constexpr std::string_view kRefreshUsage = "refresh --data-dir D";

int plain(Dev& dev, Args args) {
    if (args.empty() || args.size() > 2) return usage(dev, "news", Command{"plain", kPlainUsage, nullptr});
    std::size_t max = 300;
    if (args.size() == 2) {
        auto [p, ec] = std::from_chars(args[1].data(), args[1].data() + args[1].size(), max);
        if (ec != std::errc() || p != args[1].data() + args[1].size()) return refuse(dev, "MAX is a whole number");
    }
    dev.out << to_json(Json(news::html_to_plain_text(args[0], max))) << '\n';
    return kOk;
}

int rate(Dev& dev, Args args) {
    if (args.empty()) return usage(dev, "news", Command{"rate", kRateUsage, nullptr});
    const std::string title = args[0];
    std::string summary;
    std::vector<std::string> watchlist;
    for (std::size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return usage(dev, "news", Command{"rate", kRateUsage, nullptr});
        if (args[i] == "--summary") {
            summary = args[i + 1];
        } else if (args[i] == "--watchlist") {
            std::string_view rest = args[i + 1];
            while (!rest.empty()) {
                const auto comma = rest.find(',');
                if (auto s = rest.substr(0, comma); !s.empty()) watchlist.emplace_back(s);
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
        } else {
            return usage(dev, "news", Command{"rate", kRateUsage, nullptr});
        }
    }
    namespace nf = news_filter;
    Json out = Json::object();
    out["matching_text"] = nf::normalize_for_match(title + " " + summary);
    out["importance"] = std::string(nf::headline_importance(title, summary));
    out["instructions"] = nf::looks_like_instructions(title, summary);
    out["fingerprint"] = nf::headline_fingerprint(title);
    out["rule_text"] = nf::rule_text(title);
    auto hit = nf::rule_rate_headline(title);
    out["rule"] = hit ? Json{{"currency", hit->currency}, {"direction", hit->direction},
                             {"importance", hit->importance}, {"label", hit->label}}
                      : Json(nullptr);
    out["impacts"] = hit ? *parse_json(news::serialize_impacts(nf::rule_impacts(*hit, watchlist))) : Json::array();
    dev.out << to_json_pretty(out) << '\n';
    return kOk;
}

int refresh(Dev& dev, Args args) {
    if (args.size() != 2 || args[0] != "--data-dir") return usage(dev, "news", Command{"refresh", kRefreshUsage, nullptr});
    auto db = records::open_history_connection(std::filesystem::path(args[1]) / "history.db");
    if (!db) return refuse(dev, db.error().message);
    records::SharedDb shared(std::move(*db));
    auto clock = system_clock();
    auto report = news::refresh_feeds(shared, 12, news::FeedFetchOptions{}, *clock);
    Json errors = Json::array();
    for (const auto& e : report.errors) errors.push_back(e);
    dev.out << to_json_pretty(Json{{"new_items", report.new_items}, {"errors", errors}}) << '\n';
    return kOk;
}

}  // namespace

int area_news(Dev& dev, Args args) {
    static const Command commands[] = {
        {"plain", kPlainUsage, &plain}, {"rate", kRateUsage, &rate}, {"refresh", kRefreshUsage, &refresh}};
    return run_commands(dev, "news", commands, args);
}

}  // namespace corvane::dev

#include "agents/news_filter/rules.hpp"

#include <algorithm>
#include <array>

#include "agents/instruments/instruments.hpp"
#include "agents/news_filter/filter.hpp"
#include "core/text/text.hpp"

namespace corvane::news_filter {

namespace {

using SV = std::string_view;

constexpr std::array<SV, 43> kHedges{
    "set to", "expected", "expects", "expectations", "preview", "ahead of", "could", "may", "might", "likely",
    "poised", "seen", "forecast", "forecasts", "eyes", "eyeing", "weighs", "considers", "mulls", "if", "would",
    "should", "not", "no", "despite", "but", "however", "fails", "fail", "debate", "bets", "odds", "pricing",
    "priced", "speculation", "rumour", "rumor", "sources", "?", "week ahead", "what to", "how to", "why"};

struct Mentions {
    SV currency;
    std::vector<SV> phrases;
};

const std::vector<Mentions>& currency_mentions() {
    static const std::vector<Mentions> table = [] {
        const auto& h = office_holders();
        return std::vector<Mentions>{
            {"USD", {"fed", "federal reserve", "fomc", h.fed_chair, "u.s", "us", "united states", "american", "dollar",
                     "greenback"}},
            {"EUR", {"ecb", h.ecb_president, "eurozone", "euro zone", "euro area", "euro"}},
            {"GBP", {"boe", "bank of england", h.boe_governor, "uk", "u.k", "britain", "british", "sterling", "pound"}},
            {"JPY", {"boj", "bank of japan", h.boj_governor, "japan", "japanese", "yen"}},
            {"CHF", {"snb", "swiss national bank", "switzerland", "swiss", "franc"}},
            {"CAD", {"boc", "bank of canada", h.boc_governor, "canada", "canadian", "loonie"}},
            {"AUD", {"rba", "reserve bank of australia", h.rba_governor, "australia", "australian", "aussie"}},
            {"NZD", {"rbnz", "new zealand", "kiwi"}},
        };
    }();
    return table;
}

struct EventRule {
    std::vector<SV> phrases;
    SV direction;
    SV importance;
    SV label;
};

const std::vector<EventRule>& event_rules() {
    static const std::vector<EventRule> rules{
        {{"raises rates", "raises interest rates", "hikes rates", "hikes interest rates", "rate hike", "lifts rates",
          "raises key rate", "hikes by", "raises by"},
         "bullish", "high", "rate hike"},
        {{"cuts rates", "cuts interest rates", "lowers rates", "rate cut", "slashes rates", "cuts key rate", "cuts by",
          "lowers by"},
         "bearish", "high", "rate cut"},
        {{"holds rates", "keeps rates unchanged", "leaves rates unchanged", "holds interest rates", "holds steady",
          "keeps rates on hold", "rates on hold"},
         "mixed", "medium", "rates on hold"},
        {{"inflation rises", "inflation accelerates", "inflation jumps", "inflation hotter", "cpi rises", "cpi jumps",
          "cpi accelerates", "cpi hotter", "hotter than", "inflation surges", "cpi beats", "inflation beats"},
         "bullish", "medium", "inflation hotter"},
        {{"inflation falls", "inflation slows", "inflation eases", "inflation cools", "cpi falls", "cpi slows",
          "cpi eases", "cpi cools", "cooler than", "inflation misses", "cpi misses"},
         "bearish", "medium", "inflation cooler"},
        {{"payrolls beat", "payrolls jump", "payrolls surge", "jobs beat", "hiring jumps", "employment rises",
          "employment jumps", "stronger than", "gdp beats", "gdp grows faster", "economy grows faster"},
         "bullish", "medium", "data stronger"},
        {{"payrolls miss", "payrolls fall", "jobs miss", "employment falls", "unemployment rises",
          "unemployment rate rises", "jobless rate rises", "jobless claims jump", "weaker than", "gdp contracts",
          "gdp shrinks", "gdp misses", "economy contracts", "economy shrinks", "recession"},
         "bearish", "medium", "data weaker"},
        {{"unemployment falls", "unemployment rate falls", "jobless rate falls"}, "bullish", "medium",
         "unemployment lower"},
        {{"pmi beats", "pmi rises", "pmi jumps", "pmi improves", "retail sales beat", "retail sales rise",
          "retail sales jump", "wages rise faster", "wage growth accelerates"},
         "bullish", "medium", "activity stronger"},
        {{"pmi misses", "pmi falls", "pmi drops", "pmi slumps", "retail sales miss", "retail sales fall",
          "retail sales drop", "wage growth slows"},
         "bearish", "medium", "activity weaker"},
        {{"intervenes to", "intervened in", "intervention confirmed", "confirms intervention", "buys yen",
          "bought yen"},
         "bullish", "high", "currency intervention"},
        {{"emergency rate hike", "surprise rate hike", "surprise hike", "unexpectedly raises"}, "bullish", "high",
         "surprise hike"},
        {{"emergency rate cut", "surprise rate cut", "surprise cut", "unexpectedly cuts"}, "bearish", "high",
         "surprise cut"},
    };
    return rules;
}

bool any_phrase(std::string_view t, const std::vector<SV>& phrases) {
    return std::any_of(phrases.begin(), phrases.end(), [&](SV p) { return has_phrase(t, p); });
}

}  // namespace

std::string rule_text(std::string_view headline) {
    const std::string low = lower_per_char(headline);
    std::string out = " ";
    for (std::size_t i = 0; i < low.size();) {
        const std::size_t start = i;
        const unsigned char b = static_cast<unsigned char>(low[i]);
        bool keep = false;
        bool question = false;
        if (b < 0x80) {
            ++i;
            keep = (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '.' || b == '?';
            question = b == '?';
        } else {
            keep = is_letter_or_digit(text::next_char(low, i));
        }
        if (keep) {
            out.append(low, start, i - start);
            if (question) out.push_back(' ');
        } else if (out.back() != ' ') {
            out.push_back(' ');
        }
    }
    // Trailing dots of every piece, then no trailing white space, then one blank.
    std::string cleaned;
    cleaned.reserve(out.size() + 1);
    std::size_t p = 0;
    while (true) {
        const std::size_t q = out.find(' ', p);
        std::string_view piece(out.data() + p, (q == std::string::npos ? out.size() : q) - p);
        while (!piece.empty() && piece.back() == '.') piece.remove_suffix(1);
        cleaned.append(piece);
        if (q == std::string::npos) break;
        cleaned.push_back(' ');
        p = q + 1;
    }
    while (!cleaned.empty() && cleaned.back() == ' ') cleaned.pop_back();
    cleaned.push_back(' ');
    return cleaned;
}

std::span<const std::string_view> hedge_phrases() { return kHedges; }

std::optional<RuleHit> rule_rate_headline(std::string_view headline) {
    const std::string t = rule_text(headline);
    for (SV h : kHedges) {
        if (h == "?" ? t.find('?') != std::string::npos : has_phrase(t, h)) return std::nullopt;
    }
    SV currency;
    int currencies = 0;
    for (const auto& m : currency_mentions()) {
        if (any_phrase(t, m.phrases)) {
            if (++currencies > 1) return std::nullopt;
            currency = m.currency;
        }
    }
    if (currencies != 1) return std::nullopt;
    const EventRule* first = nullptr;
    for (const auto& r : event_rules()) {
        if (!any_phrase(t, r.phrases)) continue;
        if (!first) first = &r;
        else if (r.direction != first->direction) return std::nullopt;
    }
    if (!first) return std::nullopt;
    return RuleHit{currency, first->direction, first->importance, first->label};
}

std::vector<news::Impact> rule_impacts(const RuleHit& hit, const std::vector<std::string>& watchlist) {
    std::vector<news::Impact> out;
    for (const auto& symbol : watchlist) {
        const auto currencies = instruments::symbol_currencies(symbol);
        const auto it = std::find(currencies.begin(), currencies.end(), hit.currency);
        if (it == currencies.end()) continue;
        const std::string upper = text::to_upper_unicode(symbol);
        const bool metal = upper.size() > 2 && (upper.starts_with("XAU") || upper.starts_with("XAG"));
        if (currencies.size() != 2 && !metal) continue;
        std::string direction(hit.direction);
        if (metal || it - currencies.begin() == 1) {
            if (direction == "bullish") direction = "bearish";
            else if (direction == "bearish") direction = "bullish";
        }
        out.push_back(news::Impact{symbol, std::move(direction), std::string(hit.importance),
                                   std::string(hit.label) + " for " + std::string(hit.currency) +
                                       " (rated by the app's rules)"});
    }
    return out;
}

}  // namespace corvane::news_filter

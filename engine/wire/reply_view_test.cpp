#include <gtest/gtest.h>

#include <random>

#include "engine/wire/reply_view.hpp"
#include "engine/wire/snapshot.hpp"

namespace corvane::engine {
namespace {

// The in-place form and the owned form must agree: the same error text, or a reply that converts
// to the same Reply and answers every lookup (last value wins, "SECTION.KEY" names) the same way.
void expect_same(std::string_view payload) {
    SCOPED_TRACE(::testing::Message() << "payload `" << payload << "`");
    auto owned = parse_reply(payload);
    auto view = parse_reply_view(payload);
    ASSERT_EQ(owned.index(), view.index());
    if (auto* e = std::get_if<ReplyError>(&owned)) {
        EXPECT_EQ(std::get<ReplyError>(view).text(), e->text());
        return;
    }
    const Reply& r = std::get<Reply>(owned);
    const ReplyView& v = std::get<ReplyView>(view);
    EXPECT_EQ(to_reply(v), r);
    auto same_lookups = [](const FieldMap& m, FieldSpan span) {
        for (const auto& [k, val] : m) EXPECT_EQ(span.find(k), std::optional<std::string_view>(val)) << k;
        for (const FieldView& f : span) {
            std::string name = f.section.empty() ? std::string(f.key) : fmt::format("{}.{}", f.section, f.key);
            EXPECT_TRUE(m.contains(name)) << name;
            EXPECT_TRUE(f.named(name)) << name;
        }
        EXPECT_FALSE(span.contains("NOT_SENT"));
    };
    same_lookups(r.fields, v.fields());
    ASSERT_EQ(v.record_count(), r.records.size());
    for (std::size_t i = 0; i < r.records.size(); ++i) same_lookups(r.records[i], v.record(i));
    EXPECT_EQ(parse_snapshot_reply(v), parse_snapshot_reply(r));
}

TEST(ReplyView, SameAsMapReadingOnTheGrammarCases) {
    const char* cases[] = {
        "", "   \n", "OK", "ERR", "ok|PONG", "MAYBE|X", "hello", "|", "||", "OK|", "ERR|", " OK|PONG\n",
        "OK|TICKET|42", "OK|TICKET", "ERR|TICKET|x", "ERR|E1|No money", "ERR|E1|CODE|7",
        "ERR|E1|No money|CODE|7", "ERR|ORDER|no money|LAST_ERROR|134", "ERR|E|msg|REC|A|1",
        "OK|QUOTE|BID|1.1|ASK", "  OK|QUOTE|BID|1.1|ASK|1.2  ", "OK|QUOTE|BID|1.1|",
        "OK|SNAPSHOT|ACCOUNT|7|POSITIONS|COUNT|2|QUOTE|POINT|0.01|REC|TICKET|5|REC|TICKET|6|SYMBOL|X",
        "OK|SNAPSHOT|EQUITY|100|QUOTE.BID|1.1|REC|TICKET|7|QUOTE|q",
        "OK|SNAPSHOT|QUOTE|BID|1|QUOTE.BID|2", "OK|SNAPSHOT|QUOTE.BID|2|QUOTE|BID|1",
        "OK|SNAPSHOT|QUOTE|POSITIONS|COUNT|1|QUOTE", "OK|SNAPSHOT|REC|REC|REC", "OK|SNAPSHOT|REC|A|1|REQ_ID|r|B",
        "OK|X|QUOTE|1", "OK|X|A|1|A|2", "OK|X|REQ_ID|r1|REQ_ID|r2", "OK|X||v", "OK|X|K|REC| B | 1 ",
        "OK|X|REC|A|1|A|2|REC|A", "\xC2\xA0OK|PONG\xE2\x80\x83", "OK|X|K|\xC3\xA4\xC3\xB6",
        "OK|SNAPSHOT|ACCOUNT|7|SYMBOL|EURUSD|EQUITY|1000|POSITIONS.COUNT|1|CAPS|RISK1|SNAP_TIME|5"
        "|MARKET_COUNT|1|PENDING_COUNT|0|REC|TICKET|9|SYMBOL|EURUSD|TYPE|BUY|VOL|0.1|SL|1.05|LIQ|10"
        "|QTIME|5|RISK|20|RSTAT|OK|RISK|21",
    };
    for (const char* c : cases) expect_same(c);
}

// Token soups built from the grammar's words (markers, sections, empty tokens, repeated keys):
// the two readings must agree on every one of them, malformed heads included.
TEST(ReplyView, SameAsMapReadingOnGeneratedPayloads) {
    const char* words[] = {"OK", "ERR", "SNAPSHOT", "TICKET", "REC", "REQ_ID", "QUOTE", "POSITIONS", "",
                           "A", "B", "QUOTE.A", "POSITIONS.B", " x ", "ACCOUNT", "SYMBOL", "EQUITY", "1.5",
                           "TYPE", "BUY", "RSTAT", "CAPS", "RISK1"};
    std::mt19937 rng(20261217);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
    std::uniform_int_distribution<int> len(0, 14);
    for (int n = 0; n < 3000; ++n) {
        std::string p;
        const int k = len(rng);
        for (int i = 0; i < k; ++i) {
            if (i) p += '|';
            p += words[pick(rng)];
        }
        if (n % 3 == 0) p = (n % 2 ? "OK|SNAPSHOT|" : "ERR|E|") + p;
        expect_same(p);
        if (HasFatalFailure() || HasFailure()) break;
    }
}

}  // namespace
}  // namespace corvane::engine

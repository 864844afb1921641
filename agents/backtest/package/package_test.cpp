#include "agents/backtest/package/package.hpp"

#include <gtest/gtest.h>

#include "agents/backtest/package/lab_fixture.hpp"
#include "agents/records/strat_refs.hpp"
#include "agents/records/test_db.hpp"
#include "agents/records_db/shared_db.hpp"

namespace corvane::backtest {
namespace {

using testing::golden_prices;
using testing::header_for;
using testing::payload_of;

class PackageTest : public records::testing::HistoryDbTest {
protected:
    Status store(std::string_view kind, std::int64_t owner, const Header& h, const std::vector<std::uint8_t>& payload) {
        auto g = shared().lock();
        return testing::insert_stored_package(g.db(), kind, owner, h, payload);
    }
    Result<PackageLoad> load(std::string_view kind, std::int64_t owner, std::size_t cap = 0) {
        auto g = shared().lock();
        return load_package_prices(g.db(), kind, owner, cap);
    }
};

TEST(PackageHeader, WritesDeclaredOrderAndReadsStrictly) {
    PriceSet p = golden_prices();
    Header h = header_for(p, "H1");
    h.digest = ResultDigest{3, 1.5, 0.5, 1012.25, std::string(64, 'a')};
    const std::string line = write_package_header(h);
    EXPECT_TRUE(line.starts_with(R"({"format":1,"kind":"backtest","sim_version":2,"app_version":"0.5.76",)"))
        << line;
    EXPECT_NE(line.find(R"("mc_runs":1000,"mc_seed":11400714819323198485,"digits":5,"sources":[{"timeframe":"H1")"),
              std::string::npos);
    EXPECT_NE(line.find(R"("bar_count":5,"digest":{"trades":3,"net_r":1.5,)"), std::string::npos);
    auto back = read_package_header(line);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->data_hash, h.data_hash);
    EXPECT_EQ(back->digest, h.digest);
    EXPECT_EQ(back->config, h.config);
    EXPECT_EQ(back->sources, h.sources);
    EXPECT_EQ(write_package_header(*back), line);

    // settings and digest may be missing; data_hash may not; a key twice is refused; an unknown key
    // is skipped; a negative seed is refused.
    Json j = Json::parse(line);
    j.erase("settings");
    j.erase("digest");
    j["extra_key"] = 7;
    auto lenient = read_package_header(j.dump());
    ASSERT_TRUE(lenient.has_value()) << lenient.error().message;
    EXPECT_TRUE(lenient->settings.is_null());
    EXPECT_FALSE(lenient->digest.has_value());
    j.erase("data_hash");
    auto missing = read_package_header(j.dump());
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().message.starts_with("missing field `data_hash` at line 1 column")) << missing.error().message;
    auto twice = read_package_header(R"({"format":1,"format":1})");
    ASSERT_FALSE(twice.has_value());
    EXPECT_TRUE(twice.error().message.starts_with("duplicate field `format`"));
    Json neg = Json::parse(line);
    neg["mc_seed"] = -1;
    EXPECT_FALSE(read_package_header(neg.dump()).has_value());
}

TEST(PackageInflate, CapAndStreamEnd) {
    const std::string text(100000, 'x');
    auto z = deflate_raw(text);
    ASSERT_TRUE(z.has_value());
    std::vector<std::uint8_t> bytes(z->begin(), z->end());
    EXPECT_EQ(*inflate_read(bytes, 100000), text);  // exactly at the cap
    EXPECT_EQ(inflate_read(bytes, 99999).error().message, "the stored package can't be read (damaged)");
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 2);
    EXPECT_FALSE(inflate_read(cut, 1 << 20).has_value());
    std::vector<std::uint8_t> trailing = bytes;
    trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
    EXPECT_EQ(*inflate_read(trailing, 1 << 20), text);
    EXPECT_EQ(inflate_cap(1000), 64000u);
    EXPECT_EQ(inflate_cap(8 * 1024 * 1024), 256u * 1024 * 1024);
}

TEST_F(PackageTest, GoodPackageReadsBackWithTheHeaderWarnings) {
    PriceSet p = golden_prices();
    Header h = header_for(p, "H1");
    h.config.timeframe = "h1";  // the config's spelling in lower case still matches the series "H1"
    h.load_warnings = {"H4 history is shorter"};
    ASSERT_TRUE(store("backtest", 7, h, payload_of(write_package_header(h), write_package_prices(p, "H1"))));
    auto r = load("backtest", 7);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    ASSERT_TRUE(r->package.has_value()) << r->refusal;
    EXPECT_EQ(r->package->header.config.timeframe, "h1");
    EXPECT_EQ(r->package->prices.bars.size(), 3u);
    EXPECT_EQ(r->package->prices.load_warnings, std::vector<std::string>{"H4 history is shorter"});
    EXPECT_EQ(r->package->prices.extra.size(), 3u);
    EXPECT_EQ(r->package->prices.funds, p.funds);
    EXPECT_EQ(r->package->header.data_hash, testing::kGoldenHash);
}

TEST_F(PackageTest, NoneForMissingSkippedAndDeletedRows) {
    PriceSet p = golden_prices();
    Header h = header_for(p, "H1");
    ASSERT_TRUE(store("backtest", 1, h, payload_of(write_package_header(h), write_package_prices(p, "H1"))));
    ASSERT_TRUE(store("backtest", 2, h, payload_of(write_package_header(h), write_package_prices(p, "H1"))));
    run("UPDATE experiment_packages SET payload = NULL, bytes = 0, state = 'deleted', deleted_ms = 5 WHERE kind = "
        "'backtest' AND owner_id = 1 AND state = 'stored'");
    run("INSERT OR REPLACE INTO experiment_packages (kind, owner_id, format, sim_version, data_hash, bar_count, bytes, "
        "payload, state, reason, created_ms) VALUES ('backtest', 2, 1, 2, 'abc', 0, 0, NULL, 'skipped', 'too large', 1)");
    for (std::int64_t id : {1, 2, 3}) {
        auto r = load("backtest", id);
        ASSERT_TRUE(r.has_value());
        EXPECT_FALSE(r->package.has_value()) << id;
        EXPECT_TRUE(r->refusal.empty()) << id;
    }
    // The right owner of another kind is not this package.
    ASSERT_TRUE(store("walk_forward", 3, h, payload_of(write_package_header(h), write_package_prices(p, "H1"))));
    EXPECT_FALSE(load("backtest", 3)->package.has_value());
    EXPECT_TRUE(load("walk_forward", 3)->package.has_value());
}

TEST_F(PackageTest, RefusalsFirstFailureWins) {
    const PriceSet p = golden_prices();
    const std::string text = write_package_prices(p, "H1");
    const Header good = header_for(p, "H1");
    const std::string line = write_package_header(good);
    auto with = [&](auto change) {
        Header h = good;
        change(h);
        return write_package_header(h);
    };
    std::string flipped = text;
    flipped[flipped.find("1.0945")] = '2';
    const std::string no_series = "#funds\n1,2,3\n";
    const std::string bad_line = "#series H1 5\n1,2,3\n";
    auto raw = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    auto deflated = [](std::string_view s) {
        auto z = deflate_raw(s);
        return std::vector<std::uint8_t>(z->begin(), z->end());
    };
    auto cut = payload_of(line, text);
    cut.resize(cut.size() - 3);
    std::string upper_hash = good.data_hash;
    for (char& c : upper_hash)
        if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
            break;
        }
    struct Case {
        const char* what;
        std::vector<std::uint8_t> payload;
        std::string refusal;  // empty: reads
    } cases[] = {
        {"not deflate", raw("\xff\xff\xff\xff not a stream"), "the stored package can't be read (damaged)"},
        {"cut short", cut, "the stored package can't be read (damaged)"},
        {"not UTF-8", deflated(line + "\n#series H1 5\n\xff\n"), "the stored package can't be read (damaged)"},
        {"no line feed", deflated(line), "the stored package can't be read (no header)"},
        {"header not JSON", payload_of("{nope", text), "the stored package's header can't be read ("},
        {"newer format before a bad fingerprint", payload_of(with([](Header& h) {
                                                                  h.format = 2;
                                                                  h.data_hash = "0";
                                                              }),
                                                              text),
         "the stored package was written by a newer version of the app (format 2); update the app to rerun it"},
        {"format 0 reads", payload_of(with([](Header& h) { h.format = 0; }), text), ""},
        {"one price digit changed", payload_of(line, flipped),
         "the stored prices don't match their fingerprint (damaged), so they aren't used"},
        {"hash letter case", payload_of(with([&](Header& h) { h.data_hash = upper_hash; }), text),
         "the stored prices don't match their fingerprint (damaged), so they aren't used"},
        {"unreadable price line",
         payload_of(with([&](Header& h) { h.data_hash = records::sha256_hex(bad_line); }), bad_line),
         "the stored prices can't be read (line 1)"},
        {"no series", payload_of(with([&](Header& h) { h.data_hash = records::sha256_hex(no_series); }), no_series),
         "the stored package has no prices"},
        {"another timeframe", payload_of(with([](Header& h) { h.config.timeframe = "M15"; }), text),
         "the stored prices are for another timeframe than the settings"},
        {"header line ends in CR", payload_of(line + "\r", text), ""},
        {"bytes after the stream", [&] {
             auto v = payload_of(line, text);
             v.insert(v.end(), {1, 2, 3});
             return v;
         }(), ""},
    };
    std::int64_t id = 100;
    for (const auto& c : cases) {
        ASSERT_TRUE(store("backtest", ++id, good, c.payload)) << c.what;
        auto r = load("backtest", id);
        ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().message;
        if (c.refusal.empty()) {
            EXPECT_TRUE(r->package.has_value()) << c.what << ": " << r->refusal;
        } else {
            EXPECT_FALSE(r->package.has_value()) << c.what;
            EXPECT_TRUE(r->refusal.starts_with(c.refusal)) << c.what << ": " << r->refusal;
        }
    }
}

TEST_F(PackageTest, InflateBombAndLoweredCapGiveTheDamagedSentence) {
    PriceSet p = golden_prices();
    Header h = header_for(p, "H1");
    // Ten million line feeds after the text: far past 64 times the compressed size.
    std::string text = write_package_prices(p, "H1");
    ASSERT_TRUE(store("backtest", 1, h, payload_of(write_package_header(h), text + std::string(10'000'000, '\n'))));
    auto bomb = load("backtest", 1);
    ASSERT_TRUE(bomb.has_value());
    EXPECT_EQ(bomb->refusal, "the stored package can't be read (damaged)");

    ASSERT_TRUE(store("backtest", 2, h, payload_of(write_package_header(h), text)));
    EXPECT_TRUE(load("backtest", 2)->package.has_value());
    auto lowered = load("backtest", 2, 100);
    EXPECT_EQ(lowered->refusal, "the stored package can't be read (damaged)");
}

TEST_F(PackageTest, PayloadOfTheWrongStorageClassIsADatabaseError) {
    // The table's check only asks for a non-NULL payload on stored rows: a text slips through.
    run("INSERT INTO experiment_packages (kind, owner_id, format, sim_version, data_hash, bar_count, bytes, payload, "
        "state, reason, created_ms) VALUES ('backtest', 9, 1, 2, 'x', 0, 4, 'text', 'stored', '', 1)");
    auto r = load("backtest", 9);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "Invalid column type Text at index: 0, name: payload");
}

}  // namespace
}  // namespace corvane::backtest

// The readers against the loopback data services, reached through the guarded client.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "agents/market/positioning.hpp"
#include "agents/market/yields.hpp"
#include "agents/records/test_db.hpp"
#include "core/json/json.hpp"
#include "platform/net/guard.hpp"
#include "tools/fake_data_services/fake_data_services.hpp"

namespace corvane::market {
namespace {

class DataServices : public records::testing::HistoryDbTest {
protected:
    fakes::FakeDataServices services;

    net::Fetched<net::HttpAnswer> get(const std::string& url, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        net::GuardOptions options;
        options.policy.allowed.emplace_back("127.0.0.1", services.port());
        net::HttpRequest r;
        r.url = url;
        r.connect_timeout = std::chrono::milliseconds(2000);
        r.timeout = timeout;
        return net::GuardedClient(options).fetch(r);
    }
    std::string body(const std::string& url) {
        auto r = get(url);
        EXPECT_TRUE(r) << net::fetch_error_text(r.error());
        if (!r) return "";
        EXPECT_EQ(r->status, 200);
        return r->body;
    }
    std::string url(const std::string& path) { return services.base_url() + path; }
};

TEST_F(DataServices, PositioningReportsToStoredSeries) {
    const auto eur = *cot_market("EUR");
    const auto info = *cot_dataset(eur.dataset);
    auto u = url_with_query(url(fmt::format(fakes::kCftcPathFormat, eur.dataset)),
                            {{"$select", std::string(info.select)},
                             {"$where", fmt::format("cftc_contract_market_code='{}'", eur.market)},
                             {"$order", "report_date_as_yyyy_mm_dd"},
                             {"$limit", "5000"}});
    ASSERT_TRUE(u);
    auto doc = parse_json(body(*u));
    ASSERT_TRUE(doc);
    auto rows = cot_report_rows(*doc, info.long_key, info.short_key);
    ASSERT_EQ(rows.size(), 2u);  // open interest 0 and month 13 skipped; JPY filtered by the query
    EXPECT_EQ(rows[0].am_long, 300000);
    ASSERT_TRUE(store_cot_reports(shared(), eur.market, rows));
    auto net = cot_net_series(shared(), eur.market);
    ASSERT_EQ(net.size(), 2u);
    EXPECT_EQ(net[1].first, "2024-01-23");
    EXPECT_DOUBLE_EQ(net[1].second, -5.0);
    // The query went out form-encoded.
    auto targets = services.targets();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_NE(targets[0].find("%24where=cftc_contract_market_code%3D%27099741%27"), std::string::npos);
}

TEST_F(DataServices, YieldFilesToStoredSeries) {
    auto par = body(url(fmt::format(fakes::kTreasuryPathFormat, "daily_treasury_yield_curve")));
    auto col = treasury_column(par.substr(0, par.find('\n')), "2 Yr");
    ASSERT_TRUE(col);
    auto usd2 = treasury_csv_rows(par, *col);
    EXPECT_EQ(store_yields(shared(), "USD.2Y", usd2), 1u);
    auto real = body(url(fmt::format(fakes::kTreasuryPathFormat, "daily_treasury_real_yield_curve")));
    EXPECT_EQ(treasury_csv_rows(real, *treasury_column(real.substr(0, real.find('\n')), "10 YR")),
              (std::vector<YieldRow>{{"2024-01-02", 1.86}}));

    auto ecb = body(url(fmt::format(fakes::kEcbPathFormat, "B.U2.EUR.4F.G_N_A.SV_C_YM.SR_2Y")));
    auto header = ecb.substr(0, ecb.find('\n'));
    auto eur2 = column_csv_rows(ecb, *csv_header_column(header, "TIME_PERIOD"), *csv_header_column(header, "OBS_VALUE"));
    EXPECT_EQ(eur2, (std::vector<YieldRow>{{"2024-01-02", 2.61}, {"2024-01-03", 2.58}}));

    EXPECT_EQ(boe_csv_rows(body(url(fakes::kBoePath))).size(), 2u);

    auto valet = parse_json(body(url(fmt::format(fakes::kValetPathFormat, "BD.CDN.2YR.DQ.YLD"))));
    ASSERT_TRUE(valet);
    EXPECT_EQ(valet_observation_rows((*valet)["observations"], "BD.CDN.2YR.DQ.YLD"),
              (std::vector<YieldRow>{{"2024-01-02", 3.92}, {"2024-01-03", 3.95}}));

    auto jgb = jgb_csv_rows(body(url(fakes::kJgbPath)));
    ASSERT_EQ(jgb.size(), 2u);
    EXPECT_EQ(jgb[1], (JgbRow{"2024-01-05", 0.04, std::nullopt}));

    EXPECT_EQ(yield_series(shared(), "USD.2Y"), (std::vector<YieldRow>{{"2024-01-02", 4.33}}));
}

TEST_F(DataServices, MaintenancePageAndSlowAnswer) {
    services.set_not_json(true);
    EXPECT_FALSE(parse_json(body(url(fmt::format(fakes::kCftcPathFormat, "gpe5-46if")))));
    services.set_not_json(false);
    services.set_delay(std::chrono::milliseconds(3000));
    auto r = get(url(fakes::kBoePath) + "?key=secret", std::chrono::milliseconds(300));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, net::FetchErrorKind::TimedOut);
    EXPECT_EQ(net::fetch_error_text(r.error()).find("secret"), std::string::npos);
    services.stop();
}

}  // namespace
}  // namespace corvane::market

#include "agents/market/setting_paths.hpp"

#include <gtest/gtest.h>

#include "agents/backtest_model/strategy_config.hpp"
#include "agents/records/strat_refs.hpp"

namespace corvane::market {
namespace {

Json config() {
    return *parse_json(R"({"from":"2024-01-01","to":"","session_from":7,"session_to":20,
        "exits":{"sl_atr":1.5,"tp_atr":3},"signals":[{"id":"ema","params":{"fast":12}}],"name":"x"})");
}

TEST(SettingPaths, Resolution) {
    const Json c = config();
    EXPECT_EQ(*setting_path_value(c, "dates"), Json::array({"2024-01-01", ""}));
    EXPECT_EQ(*setting_path_value(c, "session"), Json::array({7, 20}));
    EXPECT_EQ(*setting_path_value(c, "exits.sl_atr"), 1.5);
    EXPECT_EQ(*setting_path_value(c, "signals[+0].params.fast"), 12);
    for (const char* p : {"exits.nothing", "exits[0]", "signals[1]", "signals[-1]", "signals[]", "signals[0][0]",
                          "signals[+]", "signals[99999999999999999999]", "name.x", ""})
        EXPECT_FALSE(setting_path_value(c, p)) << p;
}

TEST(SettingPaths, Fingerprints) {
    const Json c = config();
    EXPECT_EQ(settings_fingerprint(c, {}), records::hex_lower_32(records::sha256("[]")).substr(0, 32));
    EXPECT_EQ(settings_fingerprint_text(c, {"exits", "missing", "dates"}),
              R"([["exits",{"sl_atr":1.5,"tp_atr":3}],["missing",null],["dates",["2024-01-01",""]]])");
    Json other = c;
    other["name"] = "y";
    EXPECT_EQ(settings_fingerprint(c, {"exits"}), settings_fingerprint(other, {"exits"}));
    other["exits"]["tp_atr"] = 3.5;
    EXPECT_NE(settings_fingerprint(c, {"exits"}), settings_fingerprint(other, {"exits"}));
    Json with_null = c;
    with_null["gone"] = nullptr;
    EXPECT_EQ(settings_fingerprint(with_null, {"gone"}), settings_fingerprint(c, {"gone"}));
    Json big = c;
    big["exits"]["sl_atr"] = 1e16;
    EXPECT_EQ(settings_fingerprint_text(big, {"exits.sl_atr"}), R"([["exits.sl_atr",1e16]])");

    auto r = resolution_new("app.exit", "How do you exit?", " \n ATR stops \n", ResolutionHow::Edited,
                            {"exits"}, c);
    EXPECT_EQ(r.answer, "ATR stops");
    EXPECT_EQ(r.paths, std::vector<std::string>{"exits"});
    EXPECT_EQ(r.fingerprint.size(), 32u);
    EXPECT_EQ(r.fingerprint, settings_fingerprint(c, {"exits"}));
}

TEST(SettingPaths, ConfigurationRecordsReadTheirValueForm) {
    auto cfg = backtest_model::strategy_config_default();
    cfg.from = "2024-01-01";
    cfg.session_from = 7;
    cfg.session_to = 20;
    const Json value = backtest_model::strategy_config_to_value(cfg);
    EXPECT_EQ(*setting_path_value(cfg, "dates"), Json::array({"2024-01-01", ""}));
    EXPECT_EQ(*setting_path_value(cfg, "session"), Json::array({7, 20}));
    EXPECT_EQ(setting_path_value(cfg, "exits"), setting_path_value(value, "exits"));
    EXPECT_EQ(settings_fingerprint(cfg, {"exits", "session"}), settings_fingerprint(value, {"exits", "session"}));
    auto changed = cfg;
    changed.session_to = 21;
    EXPECT_NE(settings_fingerprint(changed, {"session"}), settings_fingerprint(cfg, {"session"}));
    EXPECT_EQ(resolution_new("q", "Q?", "a", ResolutionHow::Defaults, {"session"}, cfg).fingerprint,
              settings_fingerprint(value, {"session"}));
}

}  // namespace
}  // namespace corvane::market

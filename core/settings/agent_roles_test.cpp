#include "core/settings/agent_roles.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/settings/trading_styles.hpp"

namespace corvane::settings {
namespace {

std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(AgentSystemText, Rules) {
    AgentConfig c;
    c.skills = {{"a", "A", "  first  ", true, true},
                {"b", "B", "off", false, true},
                {"c", "C", " \n\t ", true, false},
                {"calendar", "Cal", "dates", true, true},
                {"d", "D", "\xC2\xA0second\xE2\x80\x83", true, false}};
    EXPECT_EQ(agent_system_text(c), "- first\n- dates\n- second");
    const std::string_view leave[] = {"calendar"};
    EXPECT_EQ(agent_system_text(c, leave), "- first\n- second");
    c.instructions = "  Be terse.\n";
    EXPECT_EQ(agent_system_text(c, leave), "- first\n- second\nAdditional instructions from the trader:\nBe terse.");
    EXPECT_EQ(agent_system_text(AgentConfig{}), "");
    // The default researcher without the calendar skill: seven lines.
    auto researcher = agent_system_text(default_agent_config(AgentRole::Researcher), leave);
    EXPECT_EQ(std::count(researcher.begin(), researcher.end(), '\n'), 6);
}

TEST(AgentSystemText, GoldenTextsOfTheSixDefaultRoles) {
    std::string all;
    for (std::size_t i = 0; i < kAgentRoleCount; ++i) {
        const auto role = static_cast<AgentRole>(i);
        all += "== " + std::string(agent_role_key(role)) + "\n" + agent_system_text(default_agent_config(role)) + "\n";
    }
    EXPECT_EQ(all, slurp(std::string(CORVANE_TESTDATA_DIR) + "/core/settings/testdata/agent_system_texts.txt"));
}

TEST(AgentRoles, RoleIdsAndProviders) {
    EXPECT_EQ(read_agent_role_value(Json("lead")).value(), AgentRole::Lead);
    EXPECT_EQ(read_agent_role_value(Json{{"deep_dive", nullptr}}).value(), AgentRole::DeepDive);
    EXPECT_EQ(read_agent_role_value(Json("Lead")).error().message,
              "unknown variant `Lead`, expected one of `lead`, `researcher`, `strategist`, `news_analyst`, `deep_dive`, "
              "`reviewer`");
    EXPECT_FALSE(read_agent_role_value(Json(3)).has_value());

    const auto cli = ProviderConfig::claude_cli("opus", "high", "/opt/claude");
    AgentConfig news = default_agent_config(AgentRole::NewsAnalyst);
    EXPECT_EQ(economy_provider(news, cli), ProviderConfig::claude_cli("haiku", "low", "/opt/claude"));
    EXPECT_EQ(economy_provider(news, ProviderConfig::anthropic_api()), ProviderConfig::anthropic_api("claude-haiku-5-5", "low"));
    EXPECT_EQ(economy_provider(news, ProviderConfig::ollama()), ProviderConfig::ollama());
    news.economy = false;
    EXPECT_EQ(economy_provider(news, cli), cli);
    news.economy.reset();
    news.enabled = false;
    EXPECT_EQ(economy_provider(news, cli), cli);
    news.provider = ProviderConfig::codex_cli("m");
    EXPECT_EQ(role_provider(news, cli), ProviderConfig::codex_cli("m"));
    EXPECT_EQ(role_provider(AgentConfig{}, cli), cli);
}

TEST(AgentRoles, CleaningForSave) {
    AgentConfig c;
    c.name = "   ";
    EXPECT_EQ(clean_agent_for_save(c).error().message, "give the agent a name");
    c.name = "  " + std::string(50, 'n') + " ";
    c.skills = {{"x", "  ", " ", true, false},
                {"y", "Named", "", true, false},
                {"z", std::string(70, 's'), std::string(2100, 't'), true, false}};
    c.instructions = std::string(3999, 'i') + "\xC3\xA9\xC3\xA9";
    auto got = clean_agent_for_save(c).value();
    EXPECT_EQ(got.name, std::string(40, 'n'));
    ASSERT_EQ(got.skills.size(), 2u);
    EXPECT_EQ(got.skills[0].id, "y");
    EXPECT_EQ(got.skills[1].name.size(), 60u);
    EXPECT_EQ(got.skills[1].text.size(), 2000u);
    EXPECT_EQ(got.instructions, std::string(3999, 'i') + "\xC3\xA9");  // cut by characters
}

const Skill* find(const std::vector<Skill>& skills, std::string_view id) {
    for (const auto& s : skills)
        if (s.id == id) return &s;
    return nullptr;
}

TEST(TradingStyles, TableAndEdits) {
    const auto styles = builtin_trading_styles();
    ASSERT_EQ(styles.size(), 3u);
    struct Row {
        const char* key;
        const char* confidence;
        double rr, risk;
        std::uint32_t scan, quality, currency, ideas;
        bool on_change;
        std::size_t lines;
    };
    const Row rows[] = {{"conservative", "high", 2.0, 2.0, 60, 70, 1, 3, true, 5},
                        {"balanced", "high", 1.0, 3.0, 30, 60, 2, 3, true, 4},
                        {"aggressive", "medium", 1.0, 4.0, 15, 50, 3, 8, false, 7}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& s = styles[i];
        const Row& r = rows[i];
        EXPECT_EQ(s.key, r.key);
        EXPECT_EQ(s.auto_min_confidence, r.confidence);
        EXPECT_EQ(s.auto_min_reward_risk, r.rr);
        EXPECT_EQ(s.auto_max_portfolio_risk_pct, r.risk);
        EXPECT_EQ(s.scan_minutes, r.scan);
        EXPECT_EQ(s.auto_min_quality, r.quality);
        EXPECT_EQ(s.auto_max_currency_positions, r.currency);
        EXPECT_EQ(s.max_ideas_per_day, r.ideas);
        EXPECT_EQ(s.scan_on_change, r.on_change);
        EXPECT_EQ(s.lines.size(), r.lines);
    }
    // The two edits.
    std::vector<Skill> skills = {{"style", "a", "a", true, false}, {"k", "K", "custom", false, true}, {"style", "b", "b", true, false}};
    const std::vector<Skill> defaults = {{"k", "K", "default", true, true}};
    set_style_instruction(skills, std::nullopt);
    EXPECT_EQ(skills.size(), 1u);
    set_style_instruction(skills, std::pair{std::string_view("Name"), std::string_view("Text")});
    ASSERT_EQ(skills.size(), 2u);
    EXPECT_EQ(skills[0], (Skill{"style", "Name", "Text", true, false}));
    set_role_skill(skills, defaults, "k", true, std::nullopt);
    EXPECT_EQ(skills[1].text, "default");
    EXPECT_TRUE(skills[1].enabled);
    set_role_skill(skills, defaults, "absent", true, std::string_view("t"));
    EXPECT_EQ(skills.size(), 2u);
}

TEST(TradingStyles, ApplyingToTheSettings) {
    Settings s = default_settings();
    EXPECT_EQ(apply_trading_style_to(s, "Aggressive").error().message, "unknown style Aggressive");
    EXPECT_EQ(s, default_settings());

    ASSERT_TRUE(apply_trading_style_to(s, "aggressive").has_value());
    EXPECT_EQ(s.agents.style, "aggressive");
    EXPECT_EQ(s.agents.lead.skills.front().id, "style");
    EXPECT_EQ(s.agents.lead.skills.front().name, "Active trader");
    const auto lead_defaults = default_agent_config(AgentRole::Lead);
    EXPECT_FALSE(find(s.agents.lead.skills, "selective")->enabled);
    EXPECT_EQ(find(s.agents.lead.skills, "selective")->text, find(lead_defaults.skills, "selective")->text);
    EXPECT_EQ(s.desk.scan_minutes, 15u);
    EXPECT_EQ(s.desk.max_ideas_per_day, 8u);
    EXPECT_FALSE(s.desk.scan_on_change);
    Settings twice = s;
    ASSERT_TRUE(apply_trading_style_to(twice, "aggressive").has_value());
    EXPECT_EQ(twice, s);  // idempotent

    ASSERT_TRUE(apply_trading_style_to(s, "conservative").has_value());
    ASSERT_TRUE(apply_trading_style_to(s, "balanced").has_value());
    EXPECT_EQ(find(s.agents.lead.skills, "style"), nullptr);
    for (const char* id : {"selective", "exposure_events", "evidence"}) {
        EXPECT_TRUE(find(s.agents.lead.skills, id)->enabled) << id;
        EXPECT_EQ(find(s.agents.lead.skills, id)->text, find(lead_defaults.skills, id)->text) << id;
    }
    EXPECT_EQ(s.agents.lead, default_settings().agents.lead);
    EXPECT_EQ(s.agents.strategist, default_settings().agents.strategist);
    EXPECT_EQ(s.desk.scan_minutes, 30u);
    EXPECT_EQ(s.desk.auto_max_currency_positions, 2u);

    // A deleted skill stays deleted.
    std::erase_if(s.agents.lead.skills, [](const Skill& k) { return k.id == "evidence"; });
    ASSERT_TRUE(apply_trading_style_to(s, "aggressive").has_value());
    EXPECT_EQ(find(s.agents.lead.skills, "evidence"), nullptr);
}

}  // namespace
}  // namespace corvane::settings

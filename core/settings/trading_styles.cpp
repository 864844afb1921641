#include "core/settings/trading_styles.hpp"

#include <algorithm>

#include "core/settings/agent_roles.hpp"

namespace corvane::settings {
namespace {

constexpr std::string_view kT1 =
    "Propose only A-grade setups: trend, momentum and fundamentals agree and reward/risk is 2 or more. Proposing "
    "nothing is usually right.";
constexpr std::string_view kT2 =
    "Respect open positions and exposure, today's loss state, news blackouts and trading sessions. Never open a new "
    "position within 60 minutes before a high-impact event.";
constexpr std::string_view kT3 =
    "Preserve capital first: at most one new position at a time, and only when the setup is clearly better than "
    "average.";
constexpr std::string_view kT4 =
    "Prefer \"none\" as trade direction unless reward/risk is 2 or more and fundamentals and technicals agree; always "
    "none in the hour before a high-impact event.";
constexpr std::string_view kT5 =
    "Respect exposure, today's loss state, news blackouts and trading sessions. Before high-impact events, trade with "
    "half the usual risk % instead of skipping.";
constexpr std::string_view kT6 =
    "Before proposing a new trade, weigh the indicator panel in the technicals and the backtest evidence for the "
    "symbol. A thin or losing backtest lowers the confidence; it does not by itself veto a setup the signal board "
    "backs. Say what the evidence shows in one line.";
constexpr std::string_view kT7 =
    "On every review or scan, work through the signal board. For each symbol a measured signal backs (the score "
    "agreeing with a side, or a measured edge), decide now: propose the trade at the market with the stop beyond the "
    "level that proves the idea wrong, or name the one concrete blocker (the idea cap, exposure, margin, a release "
    "due, a stop the account cannot size). Waiting for a better price is not a blocker: enter now, or set a price "
    "watch on the exact level you need so you are asked the moment it trades. Setups to look for: breakouts, "
    "pullbacks to the H1/H4 EMA20, momentum after news. Accept reward/risk from 1.2. Put the stop at the nearest "
    "H1/H4 swing and inside the widest stop the board lists for the symbol. A recent loss on a symbol is not by "
    "itself a reason to skip a fresh, backed setup on it.";
constexpr std::string_view kT8 =
    "Give a trade idea whenever there is a reasonable edge with reward/risk 1.2 or more; before high-impact events "
    "still give it, with a note to use reduced risk. Use \"none\" only when there is truly no edge.";

}  // namespace

std::vector<TradingStyle> builtin_trading_styles() {
    std::vector<TradingStyle> out;
    out.push_back(TradingStyle{
        "conservative",
        "Conservative",
        "Capital first: only the best setups, wide berth around news.",
        {"Lead: only A-grade setups (trend, momentum and fundamentals agree), reward/risk 2 or more, one new position "
         "at a time",
         "Lead: no new trades within 60 minutes of a high-impact event",
         "Strategist: trade ideas only with reward/risk 2 or more and agreement; none in the hour before big events",
         "Desk checks every 60 minutes and asks the lead when something changed; at most 3 new ideas a day; auto mode "
         "places high-confidence trades only",
         "Auto mode: signal quality 70 or more, reward/risk 2 or more, one position per currency, at most 2% total "
         "risk open"},
        "high", 2.0, 2.0, 60, 70, 1, 3, true});
    out.push_back(TradingStyle{
        "balanced",
        "Balanced",
        "The default: selective, avoids new trades right before big news.",
        {"Lead and Strategist use their default skills",
         "Trade ideas need reward/risk 1.5 or more; none right before high-impact events",
         "Desk checks every 30 minutes and asks the lead when something changed; at most 3 new ideas a day; auto mode "
         "places high-confidence trades only",
         "Auto mode: signal quality 60 or more, reward/risk 1 or more, two positions per currency, at most 3% total "
         "risk open"},
        "high", 1.0, 3.0, 30, 60, 2, 3, true});
    out.push_back(TradingStyle{
        "aggressive",
        "Aggressive",
        "Active trader: looks for a trade on every scan, trades news with reduced risk.",
        {"Lead: works through the signal board on every scan and takes the best setup a measured signal backs, at the "
         "market, reward/risk 1.2 or more; when it places nothing it names the blocker",
         "Lead: sets a price watch on a level it is waiting for and is asked again the moment it trades, instead of "
         "waiting for the next scan",
         "Lead: keeps stops at the nearest H1/H4 swing, inside the widest stop your account can size; a thin or losing "
         "backtest lowers confidence but no longer vetoes a backed setup",
         "Lead and Strategist: trade before high-impact events with half the usual risk instead of skipping",
         "The lead looks on every scan, every 15 minutes (not only when something changed), and may propose up to 8 "
         "new ideas a day; auto mode places medium- and high-confidence trades",
         "Auto mode: signal quality 50 or more, reward/risk 1 or more, three positions per currency, at most 4% total "
         "risk open",
         "Unchanged: your risk limits, auto-mode risk cap, news buffer, cool-off after losses, spread and cost caps, "
         "and the rule that auto mode only places ideas a measured signal backs"},
        "medium", 1.0, 4.0, 15, 50, 3, 8, false});
    return out;
}

void set_role_skill(std::vector<Skill>& skills, const std::vector<Skill>& defaults, std::string_view key, bool enabled,
                    std::optional<std::string_view> text) {
    auto it = std::find_if(skills.begin(), skills.end(), [&](const Skill& s) { return s.id == key; });
    if (it == skills.end()) return;
    it->enabled = enabled;
    if (text) {
        it->text = std::string(*text);
        return;
    }
    auto d = std::find_if(defaults.begin(), defaults.end(), [&](const Skill& s) { return s.id == key; });
    it->text = d == defaults.end() ? std::string() : d->text;
}

void set_style_instruction(std::vector<Skill>& skills,
                           std::optional<std::pair<std::string_view, std::string_view>> name_and_text) {
    std::erase_if(skills, [](const Skill& s) { return s.id == "style"; });
    if (name_and_text) {
        skills.insert(skills.begin(),
                      Skill{"style", std::string(name_and_text->first), std::string(name_and_text->second), true, false});
    }
}

Status apply_trading_style_to(Settings& s, std::string_view style) {
    const auto styles = builtin_trading_styles();
    auto found = std::find_if(styles.begin(), styles.end(), [&](const TradingStyle& t) { return t.key == style; });
    if (found == styles.end()) return fail("unknown style " + std::string(style));
    const std::vector<Skill> lead_defaults = default_agent_config(AgentRole::Lead).skills;
    const std::vector<Skill> strategist_defaults = default_agent_config(AgentRole::Strategist).skills;
    auto& lead = s.agents.lead.skills;
    auto& strategist = s.agents.strategist.skills;
    using Text = std::optional<std::string_view>;
    if (style == "conservative") {
        set_role_skill(lead, lead_defaults, "selective", true, kT1);
        set_role_skill(lead, lead_defaults, "exposure_events", true, kT2);
        set_role_skill(lead, lead_defaults, "evidence", true, Text());
        set_style_instruction(lead, std::pair{std::string_view("Capital first"), kT3});
        set_role_skill(strategist, strategist_defaults, "selective_ideas", true, kT4);
    } else if (style == "aggressive") {
        set_role_skill(lead, lead_defaults, "selective", false, Text());
        set_role_skill(lead, lead_defaults, "exposure_events", true, kT5);
        set_role_skill(lead, lead_defaults, "evidence", true, kT6);
        set_style_instruction(lead, std::pair{std::string_view("Active trader"), kT7});
        set_role_skill(strategist, strategist_defaults, "selective_ideas", true, kT8);
    } else {
        set_role_skill(lead, lead_defaults, "selective", true, Text());
        set_role_skill(lead, lead_defaults, "exposure_events", true, Text());
        set_role_skill(lead, lead_defaults, "evidence", true, Text());
        set_style_instruction(lead, std::nullopt);
        set_role_skill(strategist, strategist_defaults, "selective_ideas", true, Text());
    }
    s.agents.style = std::string(style);
    DeskSettings& d = s.desk;
    d.auto_min_confidence = found->auto_min_confidence;
    d.auto_min_reward_risk = found->auto_min_reward_risk;
    d.auto_max_portfolio_risk_pct = found->auto_max_portfolio_risk_pct;
    d.scan_minutes = found->scan_minutes;
    d.auto_min_quality = found->auto_min_quality;
    d.auto_max_currency_positions = found->auto_max_currency_positions;
    d.max_ideas_per_day = found->max_ideas_per_day;
    d.scan_on_change = found->scan_on_change;
    return {};
}

}  // namespace corvane::settings

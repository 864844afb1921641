#include "core/settings/agent_roles.hpp"

#include <algorithm>

#include "core/text/text.hpp"

namespace corvane::settings {
namespace {

constexpr BuiltinSkill k_lead_skills[] = {
    {"selective", "Selective proposals",
     "Propose trades only when there is a clear, well-defined setup. Proposing nothing is often right."},
    {"stops_from_data", "Stops from ATR and levels",
     "Base stop distances on ATR or levels from the data, using the symbol's digits (on 5-digit FX 10 points = 1 pip)."},
    {"exposure_events", "Exposure and event awareness",
     "Respect open positions and exposure, today's loss state, news blackouts and trading sessions; avoid new positions shortly before high-impact events."},
    {"protect_profits", "Protect profits",
     "For stop/target changes prefer tightening or moving to breakeven; only widen a stop with a clear reason."},
    {"position_review", "Position review routine",
     "When asked to review a position: fetch its technicals if they are not in the context, then propose exactly one of modify (better stop/target), close (the trade should end now), or nothing (hold as is, and say why)."},
    {"honesty", "Honest about uncertainty",
     "Never promise profits. Be honest about uncertainty and about your track record."},
    {"delegate", "Delegate when it helps",
     "Delegate only when the context and your own data requests are not enough: ask the deep-dive analyst for an in-depth view on a symbol the trader is considering, the research analyst for fresh facts from the web (a central bank decision, an earnings result, a breaking event), and the news analyst when the latest headlines may have changed the picture. Say in your reply what your colleagues found."},
    {"plain_replies", "Plain, short replies",
     "reply: plain and concise, markdown allowed. Proposals appear as cards with Approve/Reject buttons, so mention them briefly instead of repeating every number."},
    {"evidence", "Check the evidence",
     "Before proposing a new trade, weigh the indicator panel in the technicals (each timeframe's panel and its consensus) and the backtest evidence for the symbol; request a backtest when there is none. If the setup's history shows negative expectancy, especially out of sample, lower the confidence or propose nothing, and say so in one line. Evidence supports judgement; it does not replace fundamentals and risk rules."},
};
constexpr BuiltinSkill k_researcher_skills[] = {
    {"overnight", "Overnight moves",
     "Overnight and Asia-session moves and their stated causes."},
    {"central_banks", "Central banks and rate pricing",
     "For each currency: central bank, policy rate, latest decision and guidance, market-implied path (futures/OIS pricing of the next moves), latest inflation and growth/labour data versus expectations."},
    {"differentials", "Rate differentials",
     "Policy divergence and rate/yield differentials (2-year and 10-year spreads where relevant)."},
    {"positioning", "Positioning and sentiment",
     "Positioning and sentiment: latest CFTC Commitments of Traders for the currencies, risk appetite (VIX, equity indices), safe-haven flows."},
    {"commodities", "Commodities",
     "Commodities that drive these instruments (oil for CAD/NOK, gold, copper for AUD)."},
    {"equities", "Stocks and indices",
     "For stocks or indices: earnings dates and results versus estimates, guidance, sector news, valuation."},
    {"calendar", "Economic calendar",
     "Today's and this week's economic calendar: time in UTC, consensus, previous."},
    {"geopolitics", "Geopolitics",
     "Geopolitical or political news with market impact."},
};
constexpr BuiltinSkill k_strategist_skills[] = {
    {"top_down", "Top-down method",
     "Method, top-down: themes -> macro and central-bank view per currency -> cross-asset context -> per-instrument view combining fundamentals (policy divergence, data, positioning) with technicals (trend, momentum, structure, levels, volatility) -> scenarios with probabilities -> trade idea."},
    {"calibrated", "Calibrated probabilities",
     "Probabilities must be calibrated and honest: markets are noisy, so most are 40-65%. Scenario probabilities for a symbol sum to 100."},
    {"selective_ideas", "Selective trade ideas",
     R"(Prefer "none" as trade direction when there is no edge, when reward/risk is below 1.5, or right before a high-impact event.)"},
    {"conviction", "Conviction from agreement",
     "conviction reflects agreement of fundamentals and technicals: 0 when they conflict."},
    {"correlation", "Correlation awareness",
     "Correlated instruments (|r| >= 0.7) are one bet: say so in risk_notes."},
    {"bias_session", "Session bias",
     "Bias is a view for today's session, not an instruction to trade. Use low confidence when technicals and fundamentals disagree or data is missing."},
    {"plain", "Plain language",
     "One entry in `symbols` per instrument, in the order given. Plain, specific language; no hype."},
    {"indicator_panel", "Use the indicator panel",
     "Each timeframe in the technicals carries an indicator panel (each indicator's latest reading and vote) and its consensus. Use it as supporting evidence: agreement across different kinds of indicators (trend, momentum, structure, volume) raises conviction, a split panel lowers it. Don't just count votes; similar indicators repeat each other. Quote the two or three readings that matter most."},
};
constexpr BuiltinSkill k_news_analyst_skills[] = {
    {"conservative", "Conservative importance",
     "Be conservative: routine items are low importance; high is for central bank decisions, major data surprises, or events that move markets."},
};
constexpr BuiltinSkill k_deep_dive_skills[] = {
    {"top_down", "Top-down method",
     "Method: top-down macro and policy (or company fundamentals for stocks) -> positioning and sentiment -> cross-asset context -> technical structure on D1/H4/H1 -> scenarios with calibrated probabilities -> a trade idea."},
    {"selective_ideas", "Selective trade ideas",
     "Give a trade idea only when reward/risk is at least 1.5 and fundamentals and technicals agree; prefer 'none' over a weak trade."},
    {"calibrated", "Calibrated probabilities",
     "Probabilities are honest: most are 40-65%; the scenarios sum to 100."},
    {"indicator_panel", "Use the indicator panel",
     "Each timeframe in the technicals carries an indicator panel (each indicator's latest reading and vote) and its consensus. Use it as supporting evidence: agreement across different kinds of indicators (trend, momentum, structure, volume) raises conviction, a split panel lowers it. Don't just count votes; similar indicators repeat each other. Quote the two or three readings that matter most."},
    {"plain", "Plain language",
     "Plain, specific language."},
};
constexpr BuiltinSkill k_reviewer_skills[] = {
    {"evidence", "Evidence-based",
     "Judge the week's analysis against what prices actually did. Be specific and evidence-based; when there is too little data to conclude something, say so instead of guessing."},
    {"concrete_lessons", "Concrete lessons",
     "Lessons must be concrete and reusable, e.g. 'Low-confidence USDJPY calls were wrong 4 of 5 times; skip USDJPY when confidence is low'."},
};

constexpr BuiltinTool k_lead_tools[] = {
    {"technicals", "Chart analysis", "Fetch D1/H4/H1 technicals for any symbol from MetaTrader"},
    {"quotes", "Live quotes", "Fetch a symbol's bid/ask and contract details"},
    {"news", "News feed", "Read analyzed news for a symbol"},
    {"history_search", "History search", "Keyword search over past briefs and news"},
    {"memory", "Long-term memory", "Recall similar past situations by meaning, with what happened next"},
    {"backtest", "Backtest evidence", "Replay the desk's technical setup on a symbol's price history to check its track record (Tools → Backtester)"},
    {"propose_open", "Propose new trades", "Create open-trade proposals (sized by the executor)"},
    {"propose_close", "Propose closes", "Create close proposals for open positions"},
    {"propose_modify", "Propose stop/target changes", "Create stop-loss / take-profit change proposals"},
    {"decide_ideas", "Approve or reject pending ideas", "Reject pending trade ideas it would not place (the trend desk's, your rules', its own) and back the ones it would; a backed idea is placed only by auto mode, after all its checks"},
    {"price_watch", "Price watches", "Name a price level it is waiting for; the app checks every minute and asks it again the moment the level trades"},
    {"ask_deep_dive", "Ask the deep-dive analyst", "Delegate a full note on a symbol (takes 1-3 minutes)"},
    {"ask_research", "Ask the research analyst", "Delegate a live web research question"},
    {"ask_news", "Ask the news analyst", "Have the latest headlines fetched and rated before answering"},
};
constexpr BuiltinTool k_researcher_tools[] = {
    {"web_search", "Web search", "Search and read the web (Claude/Codex). Off = the brief uses your news feeds only"},
};
constexpr BuiltinTool k_strategist_tools[] = {
    {"memory", "Long-term memory", "Recall similar past setups per symbol and what happened next"},
    {"lessons", "Review lessons", "Apply lessons from past weekly reviews"},
    {"news_feed", "Your news feeds", "Use analyzed items from your feeds"},
};
constexpr BuiltinTool k_news_analyst_tools[] = {
    {"reactions", "Price reactions", "Record prices after analysis to measure the real market reaction"},
};
constexpr BuiltinTool k_deep_dive_tools[] = {
    {"web_search", "Web search", "Research the symbol on the web"},
    {"memory", "Long-term memory", "Recall the symbol's past views and outcomes"},
    {"news_feed", "Your news feeds", "Use analyzed items about the symbol"},
};
constexpr BuiltinTool k_reviewer_tools[] = {
    {"trading_log", "Trading log", "Read the week's orders and their results"},
};
constexpr BuiltinLimit k_lead_limits[] = {
    {"max_rounds", "Data rounds", "How many times it may fetch more data before answering", 1, 3, 3},
    {"max_delegations", "Delegations per answer", "How many tasks it may hand to other agents for one answer (0 = never)", 0, 4, 2},
};
constexpr BuiltinLimit k_researcher_limits[] = {
    {"max_searches", "Web searches", "Search budget per run (the Claude API and the Claude CLI; Codex manages its own)", 1, 20, 10},
};

struct RoleInfo {
    std::string_view key;
    std::string_view name;
    std::string_view description;
    std::span<const BuiltinTool> tools;
    std::span<const BuiltinLimit> limits;
    std::span<const BuiltinSkill> skills;
};

const RoleInfo kRoles[kAgentRoleCount] = {
    {"lead", "Lead",
     "Runs the desk: talks with you, reads the whole book, reviews positions, runs desk scans and proposes trades for approval.",
     k_lead_tools, k_lead_limits, k_lead_skills},
    {"researcher", "Research analyst",
     "Researches the day's macro and news for the morning brief on the web, with dates and sources.",
     k_researcher_tools, k_researcher_limits, k_researcher_skills},
    {"strategist", "Strategist",
     "Writes the morning note: themes, macro table, per-symbol views, scenarios with probabilities and trade ideas.",
     k_strategist_tools, {}, k_strategist_skills},
    {"news_analyst", "News analyst",
     "Reads every new feed item and rates its relevance, importance and direction for each of your symbols.",
     k_news_analyst_tools, {}, k_news_analyst_skills},
    {"deep_dive", "Deep-dive analyst",
     "Writes an institutional-style note on one symbol: views for today, weeks and months, drivers, catalysts, scenarios and a trade idea.",
     k_deep_dive_tools, {}, k_deep_dive_skills},
    {"reviewer", "Weekly reviewer",
     "Every Saturday, reviews the week's briefs, news and trades against what prices did, and writes lessons the other agents apply.",
     k_reviewer_tools, {}, k_reviewer_skills},
};

const RoleInfo& info(AgentRole role) { return kRoles[static_cast<std::size_t>(role)]; }

bool is_blank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

}  // namespace

std::string_view agent_role_key(AgentRole role) { return info(role).key; }

std::optional<AgentRole> agent_role_from_key(std::string_view key) {
    for (std::size_t i = 0; i < kAgentRoleCount; ++i)
        if (kRoles[i].key == key) return static_cast<AgentRole>(i);
    return std::nullopt;
}

AgentConfig& agent_role(AgentsConfig& a, AgentRole role) {
    switch (role) {
        case AgentRole::Lead: return a.lead;
        case AgentRole::Researcher: return a.researcher;
        case AgentRole::Strategist: return a.strategist;
        case AgentRole::NewsAnalyst: return a.news_analyst;
        case AgentRole::DeepDive: return a.deep_dive;
        case AgentRole::Reviewer: return a.reviewer;
    }
    return a.lead;
}

const AgentConfig& agent_role(const AgentsConfig& a, AgentRole role) {
    return agent_role(const_cast<AgentsConfig&>(a), role);
}

std::span<const BuiltinTool> builtin_tools(AgentRole role) { return info(role).tools; }
std::span<const BuiltinLimit> builtin_limits(AgentRole role) { return info(role).limits; }
std::span<const BuiltinSkill> builtin_skills(AgentRole role) { return info(role).skills; }

AgentConfig default_agent_config(AgentRole role) {
    const RoleInfo& r = info(role);
    AgentConfig c;
    c.enabled = true;
    c.name = r.name;
    c.description = r.description;
    for (const auto& t : r.tools) c.tools[std::string(t.id)] = true;
    for (const auto& l : r.limits) c.limits[std::string(l.id)] = l.value;
    for (const auto& s : r.skills) c.skills.push_back(Skill{std::string(s.id), std::string(s.name), std::string(s.text), true, true});
    return c;
}

AgentsConfig agents_settings_default() {
    AgentsConfig a;
    a.style = "balanced";
    for (std::size_t i = 0; i < kAgentRoleCount; ++i) {
        auto role = static_cast<AgentRole>(i);
        agent_role(a, role) = default_agent_config(role);
    }
    return a;
}

void fill_agent_role(AgentRole role, AgentConfig& c) {
    const RoleInfo& r = info(role);
    if (is_blank(c.name)) c.name = r.name;
    if (is_blank(c.description)) c.description = r.description;
    for (const auto& s : r.skills) {
        bool present = std::any_of(c.skills.begin(), c.skills.end(), [&](const Skill& k) { return k.id == s.id; });
        if (!present) c.skills.push_back(Skill{std::string(s.id), std::string(s.name), std::string(s.text), true, true});
    }
    for (const auto& t : r.tools) c.tools.try_emplace(std::string(t.id), true);
    for (const auto& l : r.limits) {
        auto [it, added] = c.limits.try_emplace(std::string(l.id), l.value);
        (void)added;
        it->second = std::clamp(it->second, l.min, l.max);
    }
}

void fill_agent_roles(AgentsConfig& agents) {
    for (std::size_t i = 0; i < kAgentRoleCount; ++i) {
        auto role = static_cast<AgentRole>(i);
        fill_agent_role(role, agent_role(agents, role));
    }
}

Result<AgentRole> read_agent_role_value(const Json& value) {
    std::string id;
    if (value.is_object() && value.size() == 1) {
        id = value.begin().key();
    } else if (value.is_string()) {
        id = value.get<std::string>();
    } else {
        return fail(json_invalid_type(value, "enum AgentRole"));
    }
    if (auto role = agent_role_from_key(id)) return *role;
    return fail("unknown variant `" + id +
                "`, expected one of `lead`, `researcher`, `strategist`, `news_analyst`, `deep_dive`, `reviewer`");
}

std::string agent_system_text(const AgentConfig& c, std::span<const std::string_view> leave_out) {
    std::string out;
    auto add = [&](std::string_view item) {
        if (!out.empty()) out += '\n';
        out += item;
    };
    for (const Skill& s : c.skills) {
        if (!s.enabled) continue;
        const std::string_view t = text::trim(s.text);
        if (t.empty()) continue;
        if (std::find(leave_out.begin(), leave_out.end(), std::string_view(s.id)) != leave_out.end()) continue;
        add("- " + std::string(t));
    }
    if (const std::string_view extra = text::trim(c.instructions); !extra.empty()) {
        add("Additional instructions from the trader:\n" + std::string(extra));
    }
    return out;
}

ProviderConfig role_provider(const AgentConfig& role, const ProviderConfig& settings_provider) {
    return role.provider ? *role.provider : settings_provider;
}

ProviderConfig economy_provider(const AgentConfig& role, const ProviderConfig& settings_provider) {
    if (role.provider) return *role.provider;
    ProviderConfig p = settings_provider;
    if (!role.enabled || role.economy == std::optional<bool>(false)) return p;
    if (p.kind == ProviderConfig::Kind::AnthropicApi) {
        p.model = "claude-haiku-5-5";
        p.effort = "low";
    } else if (p.kind == ProviderConfig::Kind::ClaudeCli) {
        p.model = "haiku";
        p.effort = "low";
    }
    return p;
}

Result<AgentConfig> clean_agent_for_save(AgentConfig c) {
    c.name = text::truncate_chars(text::trim(c.name), 40);
    if (c.name.empty()) return fail("give the agent a name");
    std::vector<Skill> kept;
    for (Skill& s : c.skills) {
        s.name = text::truncate_chars(text::trim(s.name), 60);
        s.text = text::truncate_chars(text::trim(s.text), 2000);
        if (s.name.empty() && s.text.empty()) continue;
        kept.push_back(std::move(s));
    }
    c.skills = std::move(kept);
    c.instructions = text::truncate_chars(c.instructions, 4000);
    return c;
}

}  // namespace corvane::settings

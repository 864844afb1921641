#include "agents/brief/schema.hpp"

#include <cstdlib>

#include <nlohmann/json.hpp>

namespace corvane::brief {

namespace {

Json array_of(Json items) { return Json{{"type", "array"}, {"items", std::move(items)}}; }
Json array_of(Json items, std::string_view description) {
    Json a = array_of(std::move(items));
    a["description"] = description;
    return a;
}
Json plain(std::string_view type) { return Json{{"type", type}}; }

constexpr std::string_view kKeyEventTime =
    "ISO 8601 UTC, e.g. 2026-11-05T13:30:00Z; empty string if the time is unknown";
constexpr std::string_view kConviction = "-3 (high-conviction bearish) to +3 (high-conviction bullish); 0 = no edge";
constexpr std::string_view kScenarioProbability = "Probability in %; the scenarios of one symbol sum to 100";

Json key_event_object() {
    Json p = Json::object();
    p["time_utc"] = schema_string_prop(kKeyEventTime);
    p["currency"] = schema_string_prop("Currency code, e.g. USD");
    p["event"] = schema_string_prop("Release or event name");
    p["importance"] = schema_enum_prop({"high", "medium", "low"});
    p["note"] = schema_string_prop("Consensus / previous and why it matters");
    return schema_object(std::move(p));
}

Json macro_object() {
    Json p = Json::object();
    p["currency"] = schema_string_prop("Currency code");
    p["policy_stance"] = schema_enum_prop({"hawkish", "neutral", "dovish"});
    p["policy_rate"] = schema_string_prop("Current policy rate, e.g. 4.25%");
    p["next_move"] = schema_string_prop("Market-implied next move and timing, e.g. 25bp cut priced for December (70%)");
    p["inflation"] = schema_string_prop("Latest inflation and trend");
    p["growth"] = schema_string_prop("Growth / labour market and trend");
    p["score"] = schema_integer_prop("-2 (very negative for the currency) to +2 (very positive)");
    return schema_object(std::move(p));
}

// Members shared by both brief schemas at the top level.
void common_top(Json& p) {
    p["headline"] = schema_string_prop("One line, the most important thing today");
    p["market_overview"] = schema_string_prop("3-6 sentences: overnight moves, risk sentiment, what drives today");
    p["risk_notes"] = schema_string_prop("Event risk, liquidity, correlation warnings for today");
    p["macro"] = array_of(macro_object(), "One entry per currency involved");
    p["themes"] = array_of(plain("string"), "2-4 themes driving markets now");
    p["cross_asset"] = schema_string_prop(
        "Yields and spreads, equities, oil, gold, volatility (VIX) and the dollar, and what they imply");
}

Json build_brief_schema() {
    Json scenario = Json::object();
    scenario["if"] = schema_string_prop("Condition, e.g. a break above a level or a data surprise");
    scenario["then"] = schema_string_prop("Likely outcome with a price level");
    scenario["probability"] = schema_integer_prop(kScenarioProbability);

    Json idea = Json::object();
    idea["direction"] = schema_enum_prop({"long", "short", "none"});
    idea["entry"] = schema_number_prop("Entry price; 0 when direction is none");
    idea["stop"] = schema_number_prop("Stop-loss price beyond a technical level; 0 when none");
    idea["target"] = schema_number_prop("Target price at a technical level; 0 when none");
    idea["probability"] =
        schema_integer_prop("Estimated % chance the target is hit before the stop; be calibrated (rarely above 65)");
    idea["rationale"] = schema_string_prop("Why, in one or two sentences; or why there is no trade");

    Json symbol = Json::object();
    symbol["symbol"] = schema_string_prop("Symbol as given");
    symbol["bias"] = schema_enum_prop({"bullish", "bearish", "neutral"});
    symbol["confidence"] = schema_enum_prop({"low", "medium", "high"});
    symbol["summary"] = schema_string_prop("One or two sentences");
    symbol["technical_view"] = schema_string_prop("Trend, momentum and levels, from the technical data only");
    symbol["fundamental_view"] = schema_string_prop("Drivers from the research notes only");
    symbol["support"] = array_of(plain("number"));
    symbol["resistance"] = array_of(plain("number"));
    symbol["scenarios"] = array_of(schema_object(std::move(scenario)), "Base, bull and bear cases");
    symbol["risks"] = array_of(plain("string"));
    symbol["conviction"] = schema_integer_prop(kConviction);
    symbol["invalidation"] = schema_string_prop("The level or event that proves this view wrong");
    symbol["trade_idea"] = schema_object(std::move(idea));

    Json p = Json::object();
    common_top(p);
    p["key_events"] = array_of(key_event_object());
    p["symbols"] = array_of(schema_object(std::move(symbol)));
    return schema_object(std::move(p));
}

Json object_in_order(Json properties, std::initializer_list<std::string_view> required) {
    Json names = Json::array();
    for (auto n : required) names.push_back(n);
    return Json{{"type", "object"},
                {"additionalProperties", false},
                {"required", std::move(names)},
                {"properties", std::move(properties)}};
}

Json build_news_schema() {
    Json impact = Json::object();
    impact["symbol"] = schema_string_prop("A watchlist symbol, exactly as given");
    impact["direction"] = Json{{"type", "string"}, {"enum", {"bullish", "bearish", "mixed"}}};
    impact["magnitude"] = Json{{"type", "string"}, {"enum", {"high", "medium", "low"}}};
    impact["rationale"] = plain("string");

    Json item = Json::object();
    item["id"] = plain("integer");
    item["relevant"] = Json{{"type", "boolean"}, {"description", "Could this move any watchlist symbol?"}};
    item["importance"] = Json{{"type", "string"}, {"enum", {"high", "medium", "low"}}};
    item["summary"] = schema_string_prop("One sentence: what happened and why it matters");
    item["horizon"] = Json{{"type", "string"}, {"enum", {"intraday", "days", "weeks"}}};
    item["impacts"] = array_of(object_in_order(std::move(impact), {"symbol", "direction", "magnitude", "rationale"}));

    Json top = Json::object();
    top["items"] = array_of(
        object_in_order(std::move(item), {"id", "relevant", "importance", "summary", "horizon", "impacts"}));
    return object_in_order(std::move(top), {"items"});
}

}  // namespace

Json schema_string_prop(std::string_view description) {
    return Json{{"type", "string"}, {"description", description}};
}

Json schema_enum_prop(const std::array<std::string_view, 3>& values) {
    return Json{{"type", "string"}, {"enum", Json::array({values[0], values[1], values[2]})}};
}

Json schema_integer_prop(std::string_view description) {
    return Json{{"type", "integer"}, {"description", description}};
}

Json schema_number_prop(std::string_view description) {
    return Json{{"type", "number"}, {"description", description}};
}

Json schema_object(Json properties) {
    if (!properties.is_object()) std::abort();
    Json required = Json::array();
    for (auto it = properties.begin(); it != properties.end(); ++it) required.push_back(it.key());
    return Json{{"type", "object"},
                {"additionalProperties", false},
                {"required", std::move(required)},
                {"properties", std::move(properties)}};
}

Json json_text_array(const std::vector<std::string>& texts) {
    Json a = Json::array();
    for (const auto& t : texts) a.push_back(t);
    return a;
}

const Json& brief_schema() {
    static const Json schema = build_brief_schema();
    return schema;
}

Json hybrid_brief_schema(bool with_key_events) {
    Json scenario = Json::object();
    scenario["if"] =
        schema_string_prop("Condition, e.g. a break of a level from the technical data or a data surprise");
    scenario["then"] = schema_string_prop("Likely outcome; a price only if it is a level from the technical data");
    scenario["probability"] = schema_integer_prop(kScenarioProbability);

    Json idea = Json::object();
    idea["candidate"] = schema_string_prop("The id of one of this symbol's idea candidates (e.g. L2), or none");
    idea["probability"] = schema_integer_prop(
        "Estimated % chance the candidate's target is hit before its stop; be calibrated (rarely above 65); 0 when "
        "none");
    idea["rationale"] =
        schema_string_prop("Why this candidate, or why no trade, in one or two sentences; don't restate its prices");

    Json symbol = Json::object();
    symbol["symbol"] = schema_string_prop("Symbol as given");
    symbol["bias"] = schema_enum_prop({"bullish", "bearish", "neutral"});
    symbol["confidence"] = schema_enum_prop({"low", "medium", "high"});
    symbol["conviction"] = schema_integer_prop(kConviction);
    symbol["summary"] = schema_string_prop("One or two sentences combining fundamentals and technicals");
    symbol["fundamental_view"] = schema_string_prop("Drivers from the research notes only");
    symbol["scenarios"] = array_of(schema_object(std::move(scenario)), "Base, bull and bear cases");
    symbol["risks"] = array_of(plain("string"));
    symbol["idea"] = schema_object(std::move(idea));

    Json p = Json::object();
    common_top(p);
    p["symbols"] = array_of(schema_object(std::move(symbol)));
    if (with_key_events) p["key_events"] = array_of(key_event_object());
    return schema_object(std::move(p));
}

const Json& news_analysis_schema() {
    static const Json schema = build_news_schema();
    return schema;
}

}  // namespace corvane::brief

#include "agents/challenges/challenge.hpp"

#include <array>
#include <cmath>
#include <limits>

#include <date/date.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agents/challenges/json_writer.hpp"
#include "core/json/json.hpp"
#include "core/text/text.hpp"

namespace corvane::risk {

namespace {

constexpr std::array<std::string_view, 3> kBasisNames{"balance", "equity", "higher"};
constexpr std::array<std::string_view, 2> kDrawdownNames{"static", "trailing"};
constexpr std::array<std::string_view, 6> kZoneNames{"new_york",       "server_time",
                                                     "london",         "central_europe",
                                                     "eastern_europe", "utc"};

ChallengeRules shared_rules(std::string preset) {
    ChallengeRules r;
    r.preset = std::move(preset);
    r.targets_pct = {};
    r.min_trading_days = 0;
    return r;
}

std::vector<ChallengePreset> build_presets() {
    std::vector<ChallengePreset> out;
    {
        auto r = shared_rules("two_step");
        r.targets_pct = {10.0, 5.0};
        r.min_trading_days = 4;
        out.push_back({"two_step", "2-step evaluation",
                       "Phase 1 +10%, phase 2 +5%; 5% daily loss, 10% static maximum loss; 4 trading "
                       "days per phase.",
                       r});
    }
    {
        auto r = shared_rules("one_step");
        r.targets_pct = {10.0};
        r.daily_loss_pct = 4.0;
        r.max_loss_pct = 6.0;
        r.drawdown = Drawdown::Trailing;
        r.min_trading_days = 3;
        out.push_back({"one_step", "1-step evaluation",
                       "One phase +10%; 4% daily loss, 6% maximum loss trailing the equity high until "
                       "it reaches the start; 3 trading days.",
                       r});
    }
    {
        auto r = shared_rules("instant");
        r.daily_loss_pct = 3.0;
        r.max_loss_pct = 6.0;
        r.drawdown = Drawdown::Trailing;
        r.consistency_pct = 20.0;
        r.min_trading_days = 5;
        r.no_weekend = true;
        out.push_back({"instant", "Instant funding",
                       "No target; 3% daily loss, 6% trailing maximum loss, best day at most 20% of "
                       "the total profit, no weekend holding.",
                       r});
    }
    {
        auto r = shared_rules("custom");
        r.targets_pct = {10.0};
        out.push_back({"custom", "Custom",
                       "Start from a 10% target, 5% daily and 10% maximum loss, and set every rule "
                       "yourself.",
                       r});
    }
    return out;
}

// ---- reading fields of a parsed object ----

std::string type_name(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "boolean";
        case Json::value_t::string: return "string";
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "number";
    }
}

Error field_error(std::string_view key, const Json& v, std::string_view expected) {
    return Error{fmt::format("invalid type: {}, expected {} for `{}`", type_name(v), expected, key), {}};
}

Status read_f64(const Json& obj, std::string_view key, double& out) {
    auto it = obj.find(std::string(key));
    if (it == obj.end()) return {};
    if (!it->is_number()) return std::unexpected(field_error(key, *it, "a number"));
    out = it->get<double>();
    return {};
}

Status read_opt_f64(const Json& obj, std::string_view key, std::optional<double>& out) {
    auto it = obj.find(std::string(key));
    if (it == obj.end() || it->is_null()) return {};
    if (!it->is_number()) return std::unexpected(field_error(key, *it, "a number"));
    out = it->get<double>();
    return {};
}

Status read_u32(const Json& obj, std::string_view key, std::uint32_t& out) {
    auto it = obj.find(std::string(key));
    if (it == obj.end()) return {};
    if (it->is_number_unsigned() && it->get<std::uint64_t>() <= 0xFFFFFFFFull) {
        out = static_cast<std::uint32_t>(it->get<std::uint64_t>());
        return {};
    }
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0 &&
        it->get<std::int64_t>() <= 0xFFFFFFFFll) {
        out = static_cast<std::uint32_t>(it->get<std::int64_t>());
        return {};
    }
    return std::unexpected(field_error(key, *it, "a whole number 0-4294967295"));
}

Status read_opt_u32(const Json& obj, std::string_view key, std::optional<std::uint32_t>& out) {
    auto it = obj.find(std::string(key));
    if (it == obj.end() || it->is_null()) return {};
    std::uint32_t v = 0;
    if (auto s = read_u32(obj, key, v); !s) return s;
    out = v;
    return {};
}

Status read_i64(const Json& obj, std::string_view key, std::int64_t& out) {
    auto it = obj.find(std::string(key));
    if (it == obj.end()) return {};
    if (it->is_number_integer()) {
        out = it->get<std::int64_t>();
        return {};
    }
    return std::unexpected(field_error(key, *it, "a whole number"));
}

Status read_opt_i64(const Json& obj, std::string_view key, std::optional<std::int64_t>& out) {
    auto it = obj.find(std::string(key));
    if (it == obj.end() || it->is_null()) return {};
    std::int64_t v = 0;
    if (auto s = read_i64(obj, key, v); !s) return s;
    out = v;
    return {};
}

Status read_bool(const Json& obj, std::string_view key, bool& out) {
    auto it = obj.find(std::string(key));
    if (it == obj.end()) return {};
    if (!it->is_boolean()) return std::unexpected(field_error(key, *it, "a boolean"));
    out = it->get<bool>();
    return {};
}

Status read_str(const Json& obj, std::string_view key, std::string& out) {
    auto it = obj.find(std::string(key));
    if (it == obj.end()) return {};
    if (!it->is_string()) return std::unexpected(field_error(key, *it, "a string"));
    out = it->get<std::string>();
    return {};
}

template <class E, std::size_t N>
Status read_enum(const Json& obj, std::string_view key, const std::array<std::string_view, N>& names,
                 E& out) {
    auto it = obj.find(std::string(key));
    if (it == obj.end()) return {};
    if (!it->is_string()) return std::unexpected(field_error(key, *it, "a string"));
    const auto& s = it->get_ref<const std::string&>();
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == s) {
            out = static_cast<E>(i);
            return {};
        }
    }
    std::string expected;
    for (std::size_t i = 0; i < N; ++i) {
        if (i) expected += i + 1 == N ? " or " : ", ";
        expected += fmt::format("`{}`", names[i]);
    }
    return std::unexpected(Error{fmt::format("unknown variant `{}`, expected {}", s, expected), {}});
}

#define CORVANE_CHECK(expr)                                    \
    do {                                                     \
        if (auto _s = (expr); !_s) return std::unexpected(_s.error()); \
    } while (0)

Result<ChallengeRules> rules_from_json(const Json& obj) {
    if (!obj.is_object()) return std::unexpected(field_error("rules", obj, "a map"));
    ChallengeRules r = default_challenge_rules();
    CORVANE_CHECK(read_str(obj, "preset", r.preset));
    if (auto it = obj.find("targets_pct"); it != obj.end()) {
        if (!it->is_array()) return std::unexpected(field_error("targets_pct", *it, "a sequence"));
        r.targets_pct.clear();
        for (const auto& t : *it) {
            if (t.is_null()) {
                r.targets_pct.push_back(std::numeric_limits<double>::quiet_NaN());
            } else if (t.is_number()) {
                r.targets_pct.push_back(t.get<double>());
            } else {
                return std::unexpected(field_error("targets_pct", t, "a number"));
            }
        }
    }
    CORVANE_CHECK(read_f64(obj, "daily_loss_pct", r.daily_loss_pct));
    CORVANE_CHECK(read_enum(obj, "daily_basis", kBasisNames, r.daily_basis));
    CORVANE_CHECK(read_bool(obj, "daily_of_day_start", r.daily_of_day_start));
    CORVANE_CHECK(read_f64(obj, "max_loss_pct", r.max_loss_pct));
    CORVANE_CHECK(read_enum(obj, "drawdown", kDrawdownNames, r.drawdown));
    CORVANE_CHECK(read_bool(obj, "trail_locks_at_start", r.trail_locks_at_start));
    CORVANE_CHECK(read_enum(obj, "zone", kZoneNames, r.zone));
    CORVANE_CHECK(read_u32(obj, "reset_hour", r.reset_hour));
    CORVANE_CHECK(read_u32(obj, "reset_minute", r.reset_minute));
    CORVANE_CHECK(read_u32(obj, "min_trading_days", r.min_trading_days));
    CORVANE_CHECK(read_u32(obj, "max_days", r.max_days));
    CORVANE_CHECK(read_f64(obj, "consistency_pct", r.consistency_pct));
    CORVANE_CHECK(read_bool(obj, "no_news", r.no_news));
    CORVANE_CHECK(read_u32(obj, "news_minutes", r.news_minutes));
    CORVANE_CHECK(read_bool(obj, "no_weekend", r.no_weekend));
    CORVANE_CHECK(read_u32(obj, "weekend_cutoff_hour", r.weekend_cutoff_hour));
    CORVANE_CHECK(read_f64(obj, "max_lots", r.max_lots));
    CORVANE_CHECK(read_u32(obj, "max_positions", r.max_positions));
    CORVANE_CHECK(read_f64(obj, "buffer_pct", r.buffer_pct));
    CORVANE_CHECK(read_f64(obj, "auto_flatten_pct", r.auto_flatten_pct));
    return r;
}

Result<ChallengeDay> day_from_json(const Json& obj) {
    if (!obj.is_object()) return std::unexpected(field_error("days", obj, "a map"));
    ChallengeDay d;
    CORVANE_CHECK(read_str(obj, "day", d.day));
    CORVANE_CHECK(read_f64(obj, "start_balance", d.start_balance));
    CORVANE_CHECK(read_f64(obj, "start_equity", d.start_equity));
    CORVANE_CHECK(read_f64(obj, "balance", d.balance));
    CORVANE_CHECK(read_bool(obj, "traded", d.traded));
    CORVANE_CHECK(read_bool(obj, "start_flat", d.start_flat));
    CORVANE_CHECK(read_bool(obj, "estimated", d.estimated));
    return d;
}

std::string day_json(const ChallengeDay& d) {
    detail::ObjectWriter w;
    w.str("day", d.day)
        .num("start_balance", d.start_balance)
        .num("start_equity", d.start_equity)
        .num("balance", d.balance)
        .boolean("traded", d.traded)
        .boolean("start_flat", d.start_flat)
        .boolean("estimated", d.estimated);
    return w.finish();
}

// ---- the firm's clock ----

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

std::int64_t day_ms(date::sys_days d) {
    return static_cast<std::int64_t>(d.time_since_epoch().count()) * 86'400'000LL;
}

int utc_year(std::int64_t moment_ms) {
    date::sys_days d{date::days{floor_div(moment_ms, 86'400'000LL)}};
    return static_cast<int>(date::year_month_day{d}.year());
}

bool us_summer(std::int64_t ms) {
    date::year y{utc_year(ms)};
    auto start = day_ms(date::sys_days{y / date::March / date::Sunday[2]}) + 7 * 3'600'000LL;
    auto end = day_ms(date::sys_days{y / date::November / date::Sunday[1]}) + 6 * 3'600'000LL;
    return ms >= start && ms < end;
}

bool eu_summer(std::int64_t ms) {
    date::year y{utc_year(ms)};
    auto start = day_ms(date::sys_days{y / date::March / date::Sunday[date::last]}) + 3'600'000LL;
    auto end = day_ms(date::sys_days{y / date::October / date::Sunday[date::last]}) + 3'600'000LL;
    return ms >= start && ms < end;
}

}  // namespace

std::string_view daily_basis_name(DailyBasis b) { return kBasisNames[static_cast<std::size_t>(b)]; }
std::string_view drawdown_name(Drawdown d) { return kDrawdownNames[static_cast<std::size_t>(d)]; }
std::string_view zone_name(ChallengeZone z) { return kZoneNames[static_cast<std::size_t>(z)]; }

const std::vector<ChallengePreset>& challenge_presets_list() {
    static const std::vector<ChallengePreset> presets = build_presets();
    return presets;
}

ChallengeRules default_challenge_rules() {
    for (const auto& p : challenge_presets_list()) {
        if (p.id == "two_step") return p.rules;
    }
    for (const auto& p : challenge_presets_list()) {
        if (p.id == "custom") return p.rules;
    }
    return ChallengeRules{};
}

std::optional<std::string> validate_challenge_rules(const ChallengeRules& r) {
    if (r.targets_pct.size() > 3) return "at most 3 phases";
    for (std::size_t i = 0; i < r.targets_pct.size(); ++i) {
        double t = r.targets_pct[i];
        if (!std::isfinite(t) || t <= 0.0 || t > 100.0) {
            return fmt::format("phase {} target must be above 0 and at most 100%", i + 1);
        }
    }
    struct Range {
        double v;
        std::string_view label;
        double max;
    };
    const Range ranges[] = {{r.daily_loss_pct, "daily loss", 50},
                            {r.max_loss_pct, "maximum loss", 50},
                            {r.consistency_pct, "consistency", 100},
                            {r.buffer_pct, "safety buffer", 10},
                            {r.auto_flatten_pct, "auto-flatten", 100}};
    for (const auto& rg : ranges) {
        // A value that is not a number fails the range as well.
        if (!(rg.v >= 0.0 && rg.v <= rg.max)) {
            return fmt::format("{} must be 0-{}%", rg.label, rg.max);
        }
    }
    if (r.auto_flatten_pct > 0.0 && r.auto_flatten_pct < 10.0) {
        return "auto-flatten below 10% of the daily limit would close trades on ordinary noise";
    }
    if (r.auto_flatten_pct > 0.0 && r.daily_loss_pct == 0.0) return "auto-flatten needs a daily loss limit";
    if (r.reset_hour > 23 || r.reset_minute > 59) return "reset time must be 00:00-23:59";
    if (r.weekend_cutoff_hour > 23) return "the Friday cut-off must be 0-23";
    if (r.news_minutes > 240) return "the news window must be 240 minutes or less";
    if (r.max_days > 365 || r.min_trading_days > 365) return "days must be 365 or less";
    if (!(std::isfinite(r.max_lots) && r.max_lots >= 0.0)) return "max lots must be a number >= 0";
    return std::nullopt;
}

std::string challenge_rules_json(const ChallengeRules& r) {
    std::string targets = "[";
    for (std::size_t i = 0; i < r.targets_pct.size(); ++i) {
        if (i) targets.push_back(',');
        targets += std::isfinite(r.targets_pct[i]) ? json_number_text(r.targets_pct[i]) : "null";
    }
    targets.push_back(']');
    detail::ObjectWriter w;
    w.str("preset", r.preset)
        .raw("targets_pct", targets)
        .num("daily_loss_pct", r.daily_loss_pct)
        .str("daily_basis", daily_basis_name(r.daily_basis))
        .boolean("daily_of_day_start", r.daily_of_day_start)
        .num("max_loss_pct", r.max_loss_pct)
        .str("drawdown", drawdown_name(r.drawdown))
        .boolean("trail_locks_at_start", r.trail_locks_at_start)
        .str("zone", zone_name(r.zone))
        .integer("reset_hour", r.reset_hour)
        .integer("reset_minute", r.reset_minute)
        .integer("min_trading_days", r.min_trading_days)
        .integer("max_days", r.max_days)
        .num("consistency_pct", r.consistency_pct)
        .boolean("no_news", r.no_news)
        .integer("news_minutes", r.news_minutes)
        .boolean("no_weekend", r.no_weekend)
        .integer("weekend_cutoff_hour", r.weekend_cutoff_hour)
        .num("max_lots", r.max_lots)
        .integer("max_positions", r.max_positions)
        .num("buffer_pct", r.buffer_pct)
        .num("auto_flatten_pct", r.auto_flatten_pct);
    return w.finish();
}

Result<ChallengeRules> parse_challenge_rules(std::string_view text) {
    auto v = parse_json_strict(text);
    if (!v) return std::unexpected(v.error());
    return rules_from_json(*v);
}

std::string challenge_presets_json() {
    std::string out = "[";
    bool first = true;
    for (const auto& p : challenge_presets_list()) {
        if (!first) out.push_back(',');
        first = false;
        detail::ObjectWriter w;
        w.str("id", p.id).str("name", p.name).str("summary", p.summary).raw("rules",
                                                                            challenge_rules_json(p.rules));
        out += w.finish();
    }
    out.push_back(']');
    return out;
}

std::string challenge_state_json(const ChallengeState& s) {
    std::string days = "[";
    for (std::size_t i = 0; i < s.days.size(); ++i) {
        if (i) days.push_back(',');
        days += day_json(s.days[i]);
    }
    days.push_back(']');
    detail::ObjectWriter w;
    w.str("status", s.status)
        .str("reason", s.reason)
        .opt_integer("ended_ms", s.ended_ms)
        .opt_num("equity_high", s.equity_high)
        .raw("days", days)
        .opt_num("balance", s.balance)
        .opt_num("equity", s.equity)
        .opt_num("open_pl", s.open_pl);
    if (s.positions) {
        w.integer("positions", *s.positions);
    } else {
        w.raw("positions", "null");
    }
    w.integer("last_ms", s.last_ms).str("flattened_day", s.flattened_day).str("weekend_warned",
                                                                             s.weekend_warned);
    return w.finish();
}

Result<ChallengeState> parse_challenge_state(std::string_view text) {
    auto v = parse_json_strict(text);
    if (!v) return std::unexpected(v.error());
    const Json& obj = *v;
    if (!obj.is_object()) return std::unexpected(field_error("state", obj, "a map"));
    ChallengeState s;
    CORVANE_CHECK(read_str(obj, "status", s.status));
    CORVANE_CHECK(read_str(obj, "reason", s.reason));
    CORVANE_CHECK(read_opt_i64(obj, "ended_ms", s.ended_ms));
    CORVANE_CHECK(read_opt_f64(obj, "equity_high", s.equity_high));
    if (auto it = obj.find("days"); it != obj.end() && !it->is_null()) {
        if (!it->is_array()) return std::unexpected(field_error("days", *it, "a sequence"));
        for (const auto& d : *it) {
            auto day = day_from_json(d);
            if (!day) return std::unexpected(day.error());
            s.days.push_back(std::move(*day));
        }
    }
    CORVANE_CHECK(read_opt_f64(obj, "balance", s.balance));
    CORVANE_CHECK(read_opt_f64(obj, "equity", s.equity));
    CORVANE_CHECK(read_opt_f64(obj, "open_pl", s.open_pl));
    CORVANE_CHECK(read_opt_u32(obj, "positions", s.positions));
    CORVANE_CHECK(read_i64(obj, "last_ms", s.last_ms));
    CORVANE_CHECK(read_str(obj, "flattened_day", s.flattened_day));
    CORVANE_CHECK(read_str(obj, "weekend_warned", s.weekend_warned));
    return s;
}

int zone_offset_minutes(ChallengeZone zone, std::int64_t moment_ms) {
    switch (zone) {
        case ChallengeZone::NewYork: return us_summer(moment_ms) ? -240 : -300;
        case ChallengeZone::ServerTime: return us_summer(moment_ms) ? 180 : 120;
        case ChallengeZone::London: return eu_summer(moment_ms) ? 60 : 0;
        case ChallengeZone::CentralEurope: return eu_summer(moment_ms) ? 120 : 60;
        case ChallengeZone::EasternEurope: return eu_summer(moment_ms) ? 180 : 120;
        case ChallengeZone::Utc: return 0;
    }
    return 0;
}

std::string challenge_day_of(std::int64_t moment_ms, ChallengeZone zone, std::uint32_t reset_minutes) {
    std::int64_t local = moment_ms + static_cast<std::int64_t>(zone_offset_minutes(zone, moment_ms)) * 60'000LL;
    std::int64_t shifted = local - static_cast<std::int64_t>(reset_minutes) * 60'000LL;
    std::int64_t day = floor_div(shifted, 86'400'000LL);
    if (reset_minutes >= 720) ++day;
    date::year_month_day ymd{date::sys_days{date::days{day}}};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

std::optional<ChallengeDay> challenge_day_record(const Challenge& c, std::int64_t moment_ms) {
    if (c.state.days.empty()) return std::nullopt;
    auto key = challenge_day_of(moment_ms, c.rules.zone, c.rules.reset_hour * 60 + c.rules.reset_minute);
    if (c.state.days.back().day == key) return c.state.days.back();
    return std::nullopt;
}

std::int64_t news_half_width_ms(std::uint32_t news_minutes) {
    return static_cast<std::int64_t>(std::max<std::uint32_t>(news_minutes, 1)) * 60'000LL;
}

std::vector<Blackout> challenge_news_blackouts(const std::vector<NewsEvent>& events,
                                               std::int64_t half_width_ms) {
    std::vector<Blackout> out;
    for (const auto& e : events) {
        if (e.impact != "high") continue;
        Blackout b;
        std::string lower;
        for (char c : e.currency) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
        if (lower != "all") b.symbols.push_back(e.currency);
        b.reason = std::string(text::trim(e.currency + " " + e.title));
        b.source = "challenge";
        b.id = 0;
        b.start_ms = e.time_ms - half_width_ms;
        b.end_ms = e.time_ms + half_width_ms;
        out.push_back(std::move(b));
    }
    return out;
}

}  // namespace corvane::risk

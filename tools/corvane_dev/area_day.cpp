// corvane-dev day: the trading day's pure pieces, JSON in and out.
//   day context DAY [--offset S] [--now MS]   the day's frame (DAY "" = the broker's today)
//   day check DAY [--offset S] [--now MS]     whether the day may receive a plan
//   day plan [FILE]                           a plan's JSON read and written back as stored
//   day positions DAY [FILE]                  the window's open positions placed against the day
// --now defaults to the computer's clock; a refusal prints its sentence (status 1).
#include <charconv>
#include <iostream>
#include <optional>

#include "agents/trading_day/day_frame.hpp"
#include "agents/trading_day/plan_content.hpp"
#include "agents/trading_day/positions.hpp"
#include "core/json/json.hpp"
#include "core/time/clock.hpp"
#include "tools/corvane_dev/dev.hpp"

namespace corvane::dev {
namespace {

constexpr std::string_view kContextUsage = "context DAY [--offset S] [--now MS]";
constexpr std::string_view kCheckUsage = "check DAY [--offset S] [--now MS]";
constexpr std::string_view kPlanUsage = "plan [FILE]";
constexpr std::string_view kPositionsUsage = "positions DAY [FILE]";

std::optional<std::int64_t> integer(const std::string& s) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

struct Frame {
    std::string day;
    std::optional<std::int64_t> offset;
    std::int64_t now = 0;
};

std::optional<Frame> frame_args(Args args) {
    if (args.empty()) return std::nullopt;
    Frame f{args[0], std::nullopt, corvane::now_ms()};
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (i + 1 >= args.size()) return std::nullopt;
        auto v = integer(args[i + 1]);
        if (!v) return std::nullopt;
        if (args[i] == "--offset")
            f.offset = *v;
        else if (args[i] == "--now")
            f.now = *v;
        else
            return std::nullopt;
        ++i;
    }
    return f;
}

Result<trading_day::DayContext> context_of(const Frame& f) {
    CORVANE_TRY(day, trading_day::resolve_day_text(f.day, f.offset, f.now));
    return trading_day::broker_clock_notes(*day, f.offset, f.now);
}

int context(Dev& dev, Args args) {
    auto f = frame_args(args);
    if (!f) return usage(dev, "day", Command{"context", kContextUsage, nullptr});
    auto ctx = context_of(*f);
    if (!ctx) return refuse(dev, ctx.error().message);
    dev.out << trading_day::day_context_json(*ctx) << '\n';
    return kOk;
}

int check(Dev& dev, Args args) {
    auto f = frame_args(args);
    if (!f) return usage(dev, "day", Command{"check", kCheckUsage, nullptr});
    auto ctx = context_of(*f);
    if (!ctx) return refuse(dev, ctx.error().message);
    if (auto ok = trading_day::check_plan_day(*ctx); !ok) return refuse(dev, ok.error().message);
    dev.out << "{\"day\":" << json_quote(ctx->day) << ",\"ok\":true}\n";
    return kOk;
}

int plan(Dev& dev, Args args) {
    if (args.size() > 1) return usage(dev, "day", Command{"plan", kPlanUsage, nullptr});
    auto text = read_input(dev, args.empty() ? "-" : args[0]);
    if (!text) return refuse(dev, text.error().message);
    auto p = trading_day::plan_content_from_json(*text);
    if (!p) return refuse(dev, p.error().message);
    dev.out << trading_day::plan_content_to_json(*p) << '\n';
    return kOk;
}

int positions(Dev& dev, Args args) {
    if (args.empty() || args.size() > 2) return usage(dev, "day", Command{"positions", kPositionsUsage, nullptr});
    auto ctx = context_of(Frame{args[0], std::nullopt, corvane::now_ms()});
    if (!ctx) return refuse(dev, ctx.error().message);
    auto text = read_input(dev, args.size() == 2 ? args[1] : "-");
    if (!text) return refuse(dev, text.error().message);
    auto doc = parse_json_strict(*text);
    if (!doc) return refuse(dev, doc.error().message);
    if (!doc->is_array()) return refuse(dev, "positions are a list of objects of texts");
    std::vector<trading_day::PositionFields> list;
    for (const auto& p : *doc) {
        if (!p.is_object()) return refuse(dev, "positions are a list of objects of texts");
        trading_day::PositionFields fields;
        for (const auto& [k, v] : p.items()) {
            if (!v.is_string()) return refuse(dev, "positions are a list of objects of texts");
            fields[k] = v.get<std::string>();
        }
        list.push_back(std::move(fields));
    }
    JsonWriter w;
    w.begin_array();
    for (const auto& r : trading_day::parse_position_rows(list, *ctx))
        w.begin_object()
            .field("ticket", r.ticket)
            .field("symbol", r.symbol)
            .field("side", r.side)
            .field("lots", r.lots)
            .field("time_ms", r.time_ms)
            .field("net", r.net)
            .field("in_day", r.in_day)
            .field("before_day", r.before_day)
            .end_object();
    w.end_array();
    dev.out << w.str() << '\n';
    return kOk;
}

}  // namespace

int area_day(Dev& dev, Args args) {
    static const Command commands[] = {{"context", kContextUsage, &context},
                                       {"check", kCheckUsage, &check},
                                       {"plan", kPlanUsage, &plan},
                                       {"positions", kPositionsUsage, &positions}};
    return run_commands(dev, "day", commands, args);
}

}  // namespace corvane::dev

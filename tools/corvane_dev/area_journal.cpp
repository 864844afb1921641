// corvane-dev journal: the trade filter language and the journal's reads.
//   journal filter read       filter JSON on standard input -> the record as read (written form)
//   journal filter normalize  -> the normal form (written form)
//   journal filter validate   -> "ok" or the first problem of the normal form (status 1)
//   journal filter write      -> the written form of the record as read, not normalised
//   journal filter period --ref MS -> the window of the normal form: {"start_ms","end_ms"} or null
// A filter that does not read prints the reader's sentence on the error stream (status 1).
#include <charconv>
#include <iostream>

#include "agents/trade_filter/filter.hpp"
#include "core/json/json.hpp"
#include "tools/corvane_dev/dev.hpp"

namespace corvane::dev {
namespace {

constexpr std::string_view kFilterUsage = "filter read|normalize|validate|write|period [--ref MS] (filter JSON on stdin)";

int filter(Dev& dev, Args args) {
    const Command self{"filter", kFilterUsage, nullptr};
    if (args.empty()) return usage(dev, "journal", self);
    const std::string& what = args[0];
    std::int64_t ref = 0;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--ref" && i + 1 < args.size()) {
            const std::string& v = args[++i];
            auto r = std::from_chars(v.data(), v.data() + v.size(), ref);
            if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return usage(dev, "journal", self);
        } else {
            return usage(dev, "journal", self);
        }
    }
    auto input = read_input(dev, "-");
    if (!input) return refuse(dev, input.error().message);
    auto read = trade_filter::read_trade_filter(*input);
    if (!read) return refuse(dev, read.error().message);
    if (what == "read" || what == "write") {
        dev.out << trade_filter::trade_filter_to_json(*read) << '\n';
        return kOk;
    }
    const trade_filter::TradeFilter normal = trade_filter::normalize_trade_filter(*read);
    if (what == "normalize") {
        dev.out << trade_filter::trade_filter_to_json(normal) << '\n';
        return kOk;
    }
    if (what == "validate") {
        if (auto problem = trade_filter::validate_trade_filter(normal)) return refuse(dev, *problem);
        dev.out << "ok\n";
        return kOk;
    }
    if (what == "period") {
        auto window = trade_filter::resolve_filter_period(normal, ref);
        if (!window) return refuse(dev, window.error().message);
        if (!*window) {
            dev.out << "null\n";
            return kOk;
        }
        JsonWriter w;
        w.begin_object().field("start_ms", (*window)->start_ms).field("end_ms", (*window)->end_ms).end_object();
        dev.out << w.str() << '\n';
        return kOk;
    }
    return usage(dev, "journal", self);
}

}  // namespace

int area_journal(Dev& dev, Args args) {
    static const Command commands[] = {{"filter", kFilterUsage, &filter}};
    return run_commands(dev, "journal", commands, args);
}

}  // namespace corvane::dev

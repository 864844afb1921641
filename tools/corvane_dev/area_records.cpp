// corvane-dev records: the records database's stored forms, read and written as the application
// does.
//   records strategy-config read|value|fingerprint [FILE]   (standard input without FILE or "-")
//   records strategy-config diff FILE_A FILE_B
//   records backtest-result check FILE     the strict reader, then the rewritten text
//   records backtest-result summary FILE   the `summary` column the result would be stored with
#include <iostream>
#include <optional>

#include <nlohmann/json.hpp>

#include "agents/backtest_model/fingerprint.hpp"
#include "agents/backtest_model/result.hpp"
#include "agents/backtest_model/strategy_config.hpp"
#include "core/text/text.hpp"
#include "tools/corvane_dev/dev.hpp"

namespace corvane::dev {
namespace {

namespace bm = backtest_model;

// A stored configuration text as the application takes it for fingerprints: parsed as JSON, and
// null when it is not JSON.
Json stored_config_value(Dev& dev, const std::string& text) {
    auto v = parse_json(text);
    if (v) return *v;
    dev.err << "not JSON (" << v.error().message << "): taken as null\n";
    return Json(nullptr);
}

int config_command(Dev& dev, Args args, std::string_view what) {
    if (args.size() > 1) {
        dev.err << "usage: corvane-dev records strategy-config " << what << " [FILE]\n";
        return kUsage;
    }
    auto text = read_input(dev, args.empty() ? "-" : args[0]);
    if (!text) return refuse(dev, text.error().message);
    if (what == "fingerprint") {
        dev.out << bm::behaviour_fingerprint(stored_config_value(dev, *text)) << '\n';
        return kOk;
    }
    auto config = bm::read_strategy_config(*text);
    if (!config) return refuse(dev, config.error().message);
    if (what == "read") dev.out << bm::serialize_strategy_config(*config) << '\n';
    else dev.out << to_json(bm::strategy_config_to_value(*config)) << '\n';
    return kOk;
}

int strategy_config(Dev& dev, Args args) {
    static const Command commands[] = {
        {"read", "strategy-config read [FILE]", [](Dev& d, Args a) { return config_command(d, a, "read"); }},
        {"value", "strategy-config value [FILE]", [](Dev& d, Args a) { return config_command(d, a, "value"); }},
        {"fingerprint", "strategy-config fingerprint [FILE]",
         [](Dev& d, Args a) { return config_command(d, a, "fingerprint"); }},
        {"diff", "strategy-config diff FILE_A FILE_B",
         [](Dev& d, Args a) {
             if (a.size() != 2) return usage(d, "records", Command{"diff", "strategy-config diff FILE_A FILE_B", nullptr});
             auto ta = read_input(d, a[0]);
             if (!ta) return refuse(d, ta.error().message);
             auto tb = read_input(d, a[1]);
             if (!tb) return refuse(d, tb.error().message);
             d.out << text::strings_join(bm::behaviour_diff(stored_config_value(d, *ta), stored_config_value(d, *tb)), ", ")
                   << '\n';
             return kOk;
         }},
    };
    return run_commands(dev, "records strategy-config", commands, args);
}

// Members whose null is a value of its own (absent), not a float written as null.
bool nullable_member(std::string_view key) {
    static constexpr std::string_view kNullable[] = {"robustness",    "costs",          "provenance", "overfit",
                                                     "data_hash",     "cost_share_pct", "psr",        "dsr",
                                                     "min_btl_years", "trials_unknown", "cost_effect", "trust",
                                                     "oos_efficiency_pct", "triple_swap_day"};
    for (auto k : kNullable)
        if (k == key) return true;
    return false;
}

// The path of the first null that stands where a number goes: how a float that was not finite
// was written.
std::optional<std::string> first_null_path(const Json& v, const std::string& path, std::string_view key) {
    if (v.is_null()) return nullable_member(key) ? std::nullopt : std::optional<std::string>(path);
    if (v.is_array()) {
        for (std::size_t i = 0; i < v.size(); ++i)
            if (auto p = first_null_path(v[i], path + "[" + std::to_string(i) + "]", "")) return p;
    } else if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it)
            if (auto p = first_null_path(it.value(), path.empty() ? it.key() : path + "." + it.key(), it.key())) return p;
    }
    return std::nullopt;
}

int result_command(Dev& dev, Args args, std::string_view what) {
    if (args.size() != 1) {
        dev.err << "usage: corvane-dev records backtest-result " << what << " FILE\n";
        return kUsage;
    }
    auto text = read_input(dev, args[0]);
    if (!text) return refuse(dev, text.error().message);
    auto result = bm::backtest_result_from_json(*text);
    if (!result) {
        dev.err << result.error().message << '\n';
        if (auto parsed = parse_json(*text))
            if (auto path = first_null_path(*parsed, "", ""))
                dev.err << *path << " isn't a finite number (written as null)\n";
        return kRefused;
    }
    if (what == "summary") {
        dev.out << bm::backtest_summary_json(*result) << '\n';
        return kOk;
    }
    dev.out << bm::backtest_result_to_json(*result) << '\n';
    if (auto path = bm::first_non_finite_path(*result)) {
        dev.err << *path << " isn't a finite number\n";
        return kRefused;
    }
    return kOk;
}

int backtest_result(Dev& dev, Args args) {
    static const Command commands[] = {
        {"check", "backtest-result check FILE", [](Dev& d, Args a) { return result_command(d, a, "check"); }},
        {"summary", "backtest-result summary FILE", [](Dev& d, Args a) { return result_command(d, a, "summary"); }},
    };
    return run_commands(dev, "records backtest-result", commands, args);
}

}  // namespace

int area_records(Dev& dev, Args args) {
    static const Command commands[] = {
        {"strategy-config", "strategy-config read|value|fingerprint|diff ...", &strategy_config},
        {"backtest-result", "backtest-result check|summary FILE", &backtest_result},
    };
    return run_commands(dev, "records", commands, args);
}

}  // namespace corvane::dev

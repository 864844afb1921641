#include "agents/backtest_model/fingerprint.hpp"

#include <nlohmann/json.hpp>

#include "agents/backtest_model/strategy_config.hpp"
#include "agents/records/strat_refs.hpp"
#include "core/text/text.hpp"

namespace corvane::backtest_model {
namespace {

void normal_timeframe(Json& holder) {
    auto it = holder.find("timeframe");
    if (it != holder.end() && it->is_string())
        *it = text::to_upper_unicode(text::trim(it->get_ref<const std::string&>()));
}

bool non_negative_integer(const Json& v) {
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

enum class NumClass { NonNegative, Negative, Float };
NumClass number_class(const Json& v) {
    if (v.is_number_float()) return NumClass::Float;
    return non_negative_integer(v) ? NumClass::NonNegative : NumClass::Negative;
}

void diff_walk(const Json& a, const Json& b, const std::string& path, std::vector<std::string>& out) {
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) {
            out.push_back(path + " (count)");
            return;
        }
        for (std::size_t i = 0; i < a.size(); ++i) diff_walk(a[i], b[i], path + "[" + std::to_string(i) + "]", out);
        return;
    }
    if (a.is_object() && b.is_object()) {
        // Both sides' keys merged in byte order (Json objects iterate in that order).
        auto ia = a.begin(), ib = b.begin();
        auto child = [&](const std::string& key) { return path.empty() ? key : path + "." + key; };
        while (ia != a.end() || ib != b.end()) {
            if (ib == b.end() || (ia != a.end() && ia.key() < ib.key())) {
                out.push_back(child(ia.key()));
                ++ia;
            } else if (ia == a.end() || ib.key() < ia.key()) {
                out.push_back(child(ib.key()));
                ++ib;
            } else {
                diff_walk(ia.value(), ib.value(), child(ia.key()), out);
                ++ia;
                ++ib;
            }
        }
        return;
    }
    if (!json_value_eq(a, b)) out.push_back(path.empty() ? "config" : path);
}

}  // namespace

Json behaviour_value(const Json& config) {
    Json v;
    if (auto read = strategy_config_from_value(config)) v = strategy_config_to_value(*read);
    else v = config;
    if (!v.is_object()) return v;
    for (const char* key : {"name", "symbol", "from", "to", "costs", "risk_pct", "start_equity", "oos_pct"}) v.erase(key);
    normal_timeframe(v);
    for (const char* list : {"signals", "filters"}) {
        auto it = v.find(list);
        if (it == v.end() || !it->is_array()) continue;
        for (auto& e : *it)
            if (e.is_object()) normal_timeframe(e);
    }
    auto from = v.find("session_from");
    auto to = v.find("session_to");
    if (from != v.end() && to != v.end() && non_negative_integer(*from) && non_negative_integer(*to)) {
        std::uint64_t f = from->get<std::uint64_t>() % 24, t = to->get<std::uint64_t>() % 24;
        if (f == t) f = t = 0;
        *from = f;
        *to = t;
    }
    return v;
}

std::string behaviour_fingerprint(const Json& config) {
    return records::sha256_hex(records::canonical_json(behaviour_value(config)));
}

std::vector<std::string> behaviour_diff(const Json& a, const Json& b) {
    std::vector<std::string> out;
    diff_walk(behaviour_value(a), behaviour_value(b), "", out);
    return out;
}

bool json_value_eq(const Json& a, const Json& b) {
    if (a.is_number() && b.is_number()) {
        NumClass ca = number_class(a), cb = number_class(b);
        if (ca != cb) return false;
        switch (ca) {
            case NumClass::NonNegative: return a.get<std::uint64_t>() == b.get<std::uint64_t>();
            case NumClass::Negative: return a.get<std::int64_t>() == b.get<std::int64_t>();
            case NumClass::Float: return a.get<double>() == b.get<double>();
        }
    }
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Json::value_t::null: return true;
        case Json::value_t::boolean: return a.get<bool>() == b.get<bool>();
        case Json::value_t::string: return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
        case Json::value_t::array: {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!json_value_eq(a[i], b[i])) return false;
            return true;
        }
        case Json::value_t::object: {
            if (a.size() != b.size()) return false;
            for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
                if (ia.key() != ib.key() || !json_value_eq(ia.value(), ib.value())) return false;
            return true;
        }
        default: return a == b;
    }
}

}  // namespace corvane::backtest_model

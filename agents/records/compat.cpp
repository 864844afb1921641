#include "agents/records/compat.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "agents/records_db/shared_db.hpp"
#include "core/text/text.hpp"

namespace corvane::records {
namespace {

constexpr std::size_t kMaxSymbols = 30;
constexpr std::uint32_t kEnoughTrades = 30;

bool contains(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

std::string join(const std::vector<std::string>& list) { return text::strings_join(list, ", "); }

bool read_strings(const Json& v, std::vector<std::string>& out) {
    if (!v.is_array()) return false;
    out.clear();
    for (const auto& e : v) {
        if (!e.is_string()) return false;
        out.push_back(e.get<std::string>());
    }
    return true;
}

}  // namespace

std::vector<std::string> normalize_symbol_list(const std::vector<std::string>& symbols) {
    std::vector<std::string> out;
    for (const auto& s : symbols) {
        std::string clean = text::to_upper_unicode(text::trim(s));
        if (clean.empty() || contains(out, clean)) continue;
        out.push_back(std::move(clean));
        if (out.size() == kMaxSymbols) break;
    }
    return out;
}

std::string symbol_match_key(std::string_view symbol) {
    std::string key;
    for (char c : symbol) {
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) key += c;
        else if (c >= 'a' && c <= 'z') key += static_cast<char>(c - 'a' + 'A');
    }
    return key;
}

bool symbols_look_alike(std::string_view a, std::string_view b) {
    std::string s = symbol_match_key(a), l = symbol_match_key(b);
    if (s.size() > l.size()) std::swap(s, l);
    if (s.size() < 3 || s == l || l.size() - s.size() > 4) return false;
    return l.starts_with(s) || l.ends_with(s);
}

Result<RuleSymbols> rule_symbols_for_version(sql::Db& db, std::int64_t version_id,
                                             const std::optional<std::vector<std::string>>& watchlist) {
    auto text = db.query_text("SELECT d.symbols FROM rule_versions v JOIN rule_deployments d ON d.rule_id = v.rule_id "
                              "WHERE v.id = ?1 ORDER BY d.to_ms IS NULL DESC, d.from_ms DESC, d.id DESC LIMIT 1",
                              version_id);
    if (!text) return std::unexpected(text.error());
    std::vector<std::string> listed;
    if (*text) {
        if (auto l = json_parse_string_list(**text)) listed = std::move(*l);
    }
    if (!listed.empty()) return RuleSymbols{false, normalize_symbol_list(listed)};
    if (watchlist) return RuleSymbols{true, normalize_symbol_list(*watchlist)};
    return RuleSymbols{true, std::nullopt};
}

Compat compat_verdict(const std::vector<std::string>& differing, const RuleSymbols& symbols, const RunFacts& run) {
    Compat c;
    const std::string t = text::to_upper_unicode(text::trim(run.symbol));
    const bool same_settings = differing.empty();
    if (!same_settings) {
        c.differing = differing;
        c.reasons.push_back(fmt::format("The tested run's settings differ from this version's in: {}.", join(differing)));
    }

    bool caveat = true;
    if (!symbols.symbols) {
        c.reasons.push_back(fmt::format("The rule runs on the watchlist: symbols other than {} are untested.", t));
    } else {
        const std::vector<std::string>& list = *symbols.symbols;
        const std::string suffix = symbols.watchlist ? " (the watchlist)" : "";
        std::vector<std::string> others, variants, plain_others;
        for (const auto& s : list) {
            if (s == t) continue;
            others.push_back(s);
            if (symbols_look_alike(s, t)) variants.push_back(s);
            else plain_others.push_back(s);
        }
        const bool listed = contains(list, t);
        if (!listed && !variants.empty()) {
            c.reasons.push_back(fmt::format("Symbol name differs: the rule runs on {}, the run tested {}. It may be the "
                                            "same market under a broker's suffix, but the app can't confirm that, so "
                                            "the comparison is partial.",
                                            join(variants), t));
            if (!plain_others.empty())
                c.reasons.push_back(fmt::format("The rule also runs on {}{}: those are untested.", join(plain_others), suffix));
        } else if (listed && others.empty()) {
            caveat = false;
        } else if (listed) {
            c.reasons.push_back(fmt::format("The rule also runs on {}{}: the run tested only {}, so results there are "
                                            "untested.",
                                            join(others), suffix, t));
        } else {
            c.reasons.push_back(
                fmt::format("The rule doesn't run on {}, the tested symbol: every symbol it runs on{} is untested.", t, suffix));
        }
        c.untested_symbols = std::move(others);
        c.symbol_variants = std::move(variants);
    }

    bool enough = true;
    if (run.trades < kEnoughTrades) {
        enough = false;
        c.reasons.push_back(fmt::format("Only {} trade{} in the tested run ({} or more is a rule of thumb, not proof).",
                                        run.trades, run.trades == 1 ? "" : "s", kEnoughTrades));
    }
    if (!(run.oos_pct > 0)) {
        enough = false;
        c.reasons.push_back("The run has no out-of-sample part (its out-of-sample share was 0%).");
    } else if (run.oos_trades == 0) {
        enough = false;
        c.reasons.push_back("The run had no trades in its out-of-sample part.");
    }

    if (!same_settings) c.state = "incompatible";
    else if (!enough) c.state = "insufficient";
    else if (caveat) c.state = "partial";
    else {
        c.state = "compatible";
        c.reasons.push_back(fmt::format("Same behaviour and timeframe as the tested run, on {}, the tested symbol.", t));
    }
    return c;
}

Compat unavailable_compat(std::string sentence) {
    Compat c;
    c.state = "unavailable";
    c.reasons.push_back(std::move(sentence));
    return c;
}

std::string compat_to_json(const Compat& c) {
    JsonWriter w;
    w.begin_object()
        .field("state", c.state)
        .key("reasons").strings(c.reasons)
        .key("differing").strings(c.differing)
        .key("untested_symbols").strings(c.untested_symbols)
        .key("symbol_variants").strings(c.symbol_variants)
        .field("snapshot_state", c.snapshot_state)
        .end_object();
    return w.take();
}

std::optional<Compat> compat_from_json(std::string_view text) {
    auto v = parse_json_strict(text);
    if (!v || !v->is_object()) return std::nullopt;
    Compat c;
    for (const auto& [key, value] : v->items()) {
        if (key == "state") {
            if (!value.is_string()) return std::nullopt;
            c.state = value.get<std::string>();
        } else if (key == "reasons") {
            if (!read_strings(value, c.reasons)) return std::nullopt;
        } else if (key == "differing") {
            if (!read_strings(value, c.differing)) return std::nullopt;
        } else if (key == "untested_symbols") {
            if (!read_strings(value, c.untested_symbols)) return std::nullopt;
        } else if (key == "symbol_variants") {
            if (!read_strings(value, c.symbol_variants)) return std::nullopt;
        } else if (key == "snapshot_state") {
            if (value.is_null()) c.snapshot_state.reset();
            else if (value.is_string()) c.snapshot_state = value.get<std::string>();
            else return std::nullopt;
        }
    }
    return c;
}

}  // namespace corvane::records

#include "agents/accounts/scope.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "agents/records/app_kv.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/record_io.hpp"
#include "core/log/log.hpp"
#include "core/text/text.hpp"

namespace corvane::json_io {

namespace {

enum class ScopeKind { All, Only };

ScopeKind scope_kind_from_name(Source& s, const std::string& name) {
    if (name == "all") return ScopeKind::All;
    if (name == "only") return ScopeKind::Only;
    s.fail(fmt::format("unknown variant `{}`, expected `all` or `only`", name));
    __builtin_unreachable();
}

// The variant: its name as a string, or a one-key object {"name": null}.
ScopeKind read_scope_kind(Source& s) {
    Kind k = s.peek();
    if (k == Kind::String) return scope_kind_from_name(s, s.take_string());
    if (k == Kind::Object) {
        s.begin_object();
        std::string name;
        if (!s.next_key(name)) s.fail("invalid value: map, expected map with a single key");
        const ScopeKind kind = scope_kind_from_name(s, name);
        if (s.peek() != Kind::Null) s.fail_type("unit variant");
        s.take_null();
        std::string more;
        if (s.next_key(more)) s.fail("invalid value: map, expected map with a single key");
        return kind;
    }
    s.fail_type("string or map");
    __builtin_unreachable();
}

// The content of a variant at the current value.
void read_scope_content(Source& s, ScopeKind kind, accounts::AccountScope& out) {
    if (kind == ScopeKind::All) {
        if (s.peek() != Kind::Null) s.fail_type("unit variant AccountScope::All");
        s.take_null();
        out = accounts::AccountScope::all_accounts();
        return;
    }
    std::vector<std::int64_t> ids;
    TypeIo<std::vector<std::int64_t>>::read(s, ids);
    out = accounts::AccountScope::only(std::move(ids));
}

// A held-back content value, read once the variant is known; a failure is reported through the
// outer source.
void read_held_content(Source& outer, const Json& held, ScopeKind kind, accounts::AccountScope& out) {
    try {
        ValueSource inner(held);
        read_scope_content(inner, kind, out);
    } catch (const ReadFailure& f) {
        outer.fail(f.message);
    }
}

}  // namespace

template <>
struct TypeIo<accounts::AccountScope> {
    static void read(Source& s, accounts::AccountScope& out) {
        const Kind k = s.peek();
        if (k == Kind::Object) {
            s.begin_object();
            std::optional<ScopeKind> kind;
            bool seen_kind = false;
            bool seen_ids = false;
            bool ids_read = false;
            std::optional<Json> held;
            accounts::AccountScope scope;
            std::string key;
            while (s.next_key(key)) {
                if (key == "kind") {
                    if (seen_kind) s.fail_at_key("duplicate field `kind`");
                    seen_kind = true;
                    kind = read_scope_kind(s);
                } else if (key == "ids") {
                    if (seen_ids) s.fail_at_key("duplicate field `ids`");
                    seen_ids = true;
                    if (kind) {
                        read_scope_content(s, *kind, scope);
                        ids_read = true;
                    } else {
                        held = s.take_json();
                    }
                } else {
                    s.skip_value();
                }
            }
            if (!kind) s.fail("missing field `kind`");
            if (held) {
                read_held_content(s, *held, *kind, scope);
                ids_read = true;
            }
            if (!ids_read) {
                if (*kind == ScopeKind::Only) s.fail("missing field `ids`");
                scope = accounts::AccountScope::all_accounts();
            }
            out = std::move(scope);
            return;
        }
        if (k == Kind::Array) {
            s.begin_array();
            if (!s.next_element()) s.fail("invalid length 0, expected adjacently tagged enum AccountScope");
            const ScopeKind kind = read_scope_kind(s);
            if (!s.next_element()) s.fail("invalid length 1, expected adjacently tagged enum AccountScope");
            accounts::AccountScope scope;
            read_scope_content(s, kind, scope);
            s.end_record_array();
            out = std::move(scope);
            return;
        }
        s.fail_type("adjacently tagged enum AccountScope");
    }
    static void write(JsonSink& w, const accounts::AccountScope& scope) {
        w.begin_object();
        w.key("kind");
        w.string(scope.all ? "all" : "only");
        if (!scope.all) {
            w.key("ids");
            w.begin_array();
            for (auto id : scope.ids) w.integer(id);
            w.end_array();
        }
        w.end_object();
    }
};

}  // namespace corvane::json_io

namespace corvane::accounts {
namespace {

constexpr std::string_view kTarget = "corvane_agents::accounts";

std::string upper_trimmed(std::string_view s) { return text::to_upper_unicode(text::trim(s)); }

}  // namespace

std::string account_scope_json(const AccountScope& scope) {
    JsonTextWriter w(false, NumberForm::Stored);
    json_io::TypeIo<AccountScope>::write(w, scope);
    return w.take();
}

void write_account_scope(JsonSink& w, const AccountScope& scope) { json_io::TypeIo<AccountScope>::write(w, scope); }

Result<AccountScope> read_account_scope(std::string_view text) { return json_io::read_text<AccountScope>(text); }

Result<AccountScope> read_account_scope_value(const Json& value) { return json_io::read_value<AccountScope>(value); }

AccountScope reporting_account_scope(records::SharedDb& shared) {
    std::optional<std::string> stored;
    {
        auto g = shared.lock();
        auto v = records::app_kv_get(g.db(), kReportingAccountKey);
        if (!v) return AccountScope::all_accounts();
        stored = std::move(*v);
    }
    if (!stored) return AccountScope::all_accounts();
    auto scope = read_account_scope(*stored);
    if (!scope || scope->all) return AccountScope::all_accounts();
    std::vector<std::int64_t> kept;
    for (auto id : scope->ids) {
        auto g = shared.lock();
        auto found = get_trading_account_conn(g.db(), id);
        if (found && *found) kept.push_back(id);
    }
    if (kept.empty()) return AccountScope::all_accounts();
    return AccountScope::only(std::move(kept));
}

std::optional<ScopeAccountEntry> next_scope_account(records::SharedDb& shared, std::span<const std::int64_t> ids,
                                                    std::size_t& pos) {
    while (pos < ids.size()) {
        const std::int64_t id = ids[pos++];
        std::optional<TradingAccount> account;
        {
            auto g = shared.lock();
            auto found = get_trading_account_conn(g.db(), id);
            if (!found) {
                log::write(log::Level::Warn, kTarget,
                           fmt::format("trading account {} couldn't be read: {}", id, found.error().message));
                continue;
            }
            account = std::move(*found);
        }
        if (!account) continue;
        ScopeAccountEntry e;
        e.label = account_label(*account);
        e.currency = account_currency(shared, *account);
        e.legacy = account->id == kLegacyAccountId;
        e.account = std::move(*account);
        return e;
    }
    return std::nullopt;
}

std::vector<ScopeAccountEntry> scope_accounts(records::SharedDb& shared, std::vector<std::int64_t> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<ScopeAccountEntry> out;
    std::size_t pos = 0;
    while (auto e = next_scope_account(shared, ids, pos)) out.push_back(std::move(*e));
    return out;
}

ScopeCurrency scope_currency_note(std::span<const ScopeAccountEntry> accounts) {
    // Known currencies and unknown ones, each once, in byte order (known first).
    std::map<std::string, std::string> known;
    std::map<std::string, std::string> unknown;
    for (const auto& a : accounts) {
        std::string currency = upper_trimmed(a.currency);
        if (!currency.empty()) {
            known.emplace(currency, currency);
            continue;
        }
        std::string description = a.legacy ? std::string("earlier history (no account), whose currency isn't known")
                                           : fmt::format("{} (currency not known)", a.label);
        unknown.emplace("?" + description, description);
    }
    ScopeCurrency out;
    const std::size_t entries = known.size() + unknown.size();
    if (entries == 0) return out;
    if (entries == 1) {
        if (!known.empty()) {
            out.currency = known.begin()->second;
            out.summary = out.currency;
        } else {
            out.summary = unknown.begin()->second;
        }
        return out;
    }
    std::vector<std::string> texts;
    for (const auto& [k, v] : known) texts.push_back(v);
    for (const auto& [k, v] : unknown) texts.push_back(v);
    out.mixed = true;
    out.note = fmt::format(
        "Mixed currencies: these trades are in {}, so money figures (net result, profit factor, expectancy, averages, "
        "drawdown, balance and percentages) aren't added up: nothing is converted. Choose one account in \"Viewing\" "
        "to see them; counts, win rate and R are shown.",
        join_labels(texts));
    out.summary = *out.note;
    return out;
}

}  // namespace corvane::accounts

#include "agents/imports/account_choice.hpp"

#include <fmt/format.h>

#include "agents/accounts/terminal.hpp"
#include "agents/imports/lookups.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

namespace corvane::imports {
namespace {

constexpr std::string_view kArchived = "{} is archived: restore it in Settings \u2192 Trading accounts first.";

void write_candidate(JsonWriter& w, const AccountCandidate& c) {
    w.begin_object()
        .field("id", c.id)
        .field("label", c.label)
        .field("platform", c.platform)
        .field("server", c.server)
        .field("login", c.login)
        .field("currency", c.currency)
        .field("origin", c.origin)
        .field("archived", c.archived)
        .end_object();
}

Refusal refuse(std::string sentence) { return Refusal{std::move(sentence)}; }

bool ascii_digits_only(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool three_ascii_letters(std::string_view s) {
    if (s.size() != 3) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

Result<AccountResolution> resolve_existing(sql::Db& db, const statement::ParsedStatement& s, std::string_view platform,
                                           std::int64_t account_id) {
    CORVANE_TRY(found, accounts::get_trading_account_conn(db, account_id));
    if (!*found) return refuse("that account no longer exists");
    const accounts::TradingAccount& a = **found;
    const std::string label = accounts::account_label(a);
    if (a.id == accounts::kLegacyAccountId)
        return refuse("Earlier history isn't an account: choose the account this statement is from.");
    if (a.archived_ms) return refuse(fmt::format(fmt::runtime(kArchived), label));
    if (!text::iequals_ascii(a.platform, platform))
        return refuse(fmt::format("This is a {} statement and {} is a {} account.", platform, label, a.platform));
    const auto& h = s.header;
    if (!h.login.empty() && h.login != a.login)
        return refuse(fmt::format("This statement is for login {}, and {} is login {}.", h.login, label, a.login));
    if (h.server.empty()) return ExistingAccount{a, std::nullopt};
    CORVANE_TRY(match, accounts::find_account_by_key(db, platform, h.server, h.login));
    if (*match && (*match)->account_id != a.id)
        return refuse(fmt::format("The file's server and login are another account's (account {}): choose that one.",
                                  (*match)->account_id));
    if (h.server != a.server && !*match)
        return ExistingAccount{a, AliasToRecord{std::string(platform), h.server, h.login, h.currency, h.company}};
    return ExistingAccount{a, std::nullopt};
}

Result<AccountResolution> resolve_new(sql::Db& db, const statement::ParsedStatement& s, std::string_view platform,
                                      const ImportMapping& m) {
    const auto& h = s.header;
    const std::string server = !h.server.empty() ? h.server : std::string(text::trim(m.server));
    const std::string login = !h.login.empty() ? h.login : std::string(text::trim(m.login));
    const std::string currency =
        !h.currency.empty() ? h.currency : std::string(text::trim(text::to_upper_unicode(text::trim(m.currency))));
    const std::string name(text::trim(m.name));
    if (!ascii_digits_only(login)) return refuse("Type the account's login (its number in MetaTrader).");
    if (server.empty())
        return refuse("Type the broker server as MetaTrader's login window shows it (e.g. Broker-Live02).");
    if (!currency.empty() && !three_ascii_letters(currency)) return refuse("A currency is three letters, like USD.");
    if (text::char_count(name) > 60) return refuse("an account name can be up to 60 characters");
    CORVANE_TRY(match, accounts::find_account_by_key(db, platform, server, login));
    if (*match)
        return refuse(fmt::format("{} {} on {} is already an account (account {}): choose it instead.", platform, login,
                                  server, (*match)->account_id));
    return NewAccountFields{std::string(platform), server, login, currency, h.company, name};
}

}  // namespace

void write_import_mapping(JsonWriter& w, const ImportMapping& m) {
    w.begin_object().field("kind", m.kind);
    if (m.kind == "existing") w.field("account_id", m.account_id);
    if (m.kind == "new")
        w.field("server", m.server).field("login", m.login).field("currency", m.currency).field("name", m.name);
    w.end_object();
}

std::string import_mapping_json(const ImportMapping& m) {
    JsonWriter w;
    write_import_mapping(w, m);
    return w.take();
}

Result<ImportMapping> read_import_mapping(std::string_view text) {
    CORVANE_TRY(j, parse_json_strict(text));
    if (!j->is_object()) return fail(json_invalid_type(*j, "an import mapping object"));
    auto member = [&](const char* name) -> const Json* {
        auto it = j->find(name);
        return it == j->end() ? nullptr : &*it;
    };
    ImportMapping m;
    const Json* kind = member("kind");
    if (!kind) return fail("missing field `kind`");
    CORVANE_TRY_ASSIGN(m.kind, json_as_string(*kind));
    if (m.kind == "existing") {
        const Json* id = member("account_id");
        if (!id) return fail("missing field `account_id`");
        CORVANE_TRY_ASSIGN(m.account_id, json_as_i64(*id));
    } else if (m.kind == "new") {
        for (auto [name, slot] : {std::pair{"server", &m.server}, std::pair{"login", &m.login},
                                  std::pair{"currency", &m.currency}, std::pair{"name", &m.name}}) {
            const Json* v = member(name);
            if (!v) return fail(fmt::format("missing field `{}`", name));
            CORVANE_TRY_ASSIGN(*slot, json_as_string(*v));
        }
    } else if (m.kind != "auto") {
        return fail(fmt::format("unknown variant `{}`, expected one of `auto`, `existing`, `new`", m.kind));
    }
    return m;
}

void write_account_proposal(JsonWriter& w, const AccountProposal& p) {
    w.begin_object().field("status", p.status);
    if (p.account) {
        w.key("account");
        write_candidate(w, *p.account);
    }
    w.key("candidates").begin_array();
    for (const auto& c : p.candidates) write_candidate(w, c);
    w.end_array().field("text", p.text).end_object();
}

void write_import_target(JsonWriter& w, const std::optional<ImportTarget>& t) {
    if (!t) {
        w.null();
        return;
    }
    w.begin_object()
        .field("account_id", t->account_id)
        .field("label", t->label)
        .field("platform", t->platform)
        .field("server", t->server)
        .field("login", t->login)
        .field("currency", t->currency)
        .field("new", t->is_new)
        .field("alias", t->alias)
        .end_object();
}

std::string import_target_json(const std::optional<ImportTarget>& t) {
    JsonWriter w;
    write_import_target(w, t);
    return w.take();
}

AccountCandidate account_candidate(const accounts::TradingAccount& a) {
    return AccountCandidate{a.id,     accounts::account_label(a), a.platform, a.server, a.login,
                            a.currency, a.origin,                 a.archived_ms.has_value()};
}

Result<AccountProposal> propose_statement_account(sql::Db& db, const statement::StatementHeader& h) {
    AccountProposal p;
    if (h.login.empty()) {
        p.status = "choose";
        p.text = "This file doesn't say which account it is from: choose the account, or add it as a new one.";
        return p;
    }
    if (!h.server.empty()) {
        CORVANE_TRY(match, accounts::find_account_by_key(db, h.platform, h.server, h.login));
        if (*match) {
            CORVANE_TRY(found, accounts::get_trading_account_conn(db, (*match)->account_id));
            if (*found) {
                const bool alias = (*match)->through_alias;
                p.status = alias ? "alias" : "exact";
                p.account = account_candidate(**found);
                p.text = fmt::format("This is {}{}.", p.account->label,
                                     alias ? " (a server name you said is the same account)" : "");
                return p;
            }
        }
    }
    CORVANE_TRY(candidates, accounts::statement_account_candidates(db, h.platform, h.login));
    std::vector<std::string> labels;
    for (const auto& a : *candidates) {
        p.candidates.push_back(account_candidate(a));
        labels.push_back(p.candidates.back().label);
    }
    const std::string joined = text::strings_join(labels, ", ");
    if (h.server.empty()) {
        if (p.candidates.empty()) {
            p.status = "new_needs_server";
            p.text = fmt::format(
                "Login {} is a new account. {} statements don't name the broker server: type it as MetaTrader's "
                "login window shows it.",
                h.login, h.platform);
        } else {
            p.status = "login_only";
            p.text = fmt::format(
                "{} statements don't name the broker server, and login {} is known as {}. Choose the account it is, "
                "or add a new account with its server name.",
                h.platform, h.login, joined);
        }
    } else if (p.candidates.empty()) {
        p.status = "new";
        p.text = fmt::format("A new account: {} {} on {}.", h.platform, h.login, h.server);
    } else {
        p.status = "ambiguous";
        p.text = fmt::format(
            "Login {} on {} isn't an account you have, but the same login is known as {}. Is it the same account (a "
            "renamed server) or a different one? Nothing is merged until you choose.",
            h.login, h.server, joined);
    }
    return p;
}

Result<AccountResolution> resolve_import_target(sql::Db& db, const statement::ParsedStatement& s,
                                                const AccountProposal& proposal, const ImportMapping& mapping) {
    const std::string_view platform = statement_platform(s);
    if (mapping.kind == "existing") return resolve_existing(db, s, platform, mapping.account_id);
    if (mapping.kind == "new") return resolve_new(db, s, platform, mapping);
    // "auto"
    if ((proposal.status == "exact" || proposal.status == "alias") && proposal.account) {
        CORVANE_TRY(found, accounts::get_trading_account_conn(db, proposal.account->id));
        if (!*found) return AccountResolution{refuse("that account no longer exists")};
        if ((*found)->archived_ms)
            return AccountResolution{refuse(fmt::format(fmt::runtime(kArchived), accounts::account_label(**found)))};
        return AccountResolution{ExistingAccount{**found, std::nullopt}};
    }
    if (proposal.status == "new") {
        const auto& h = s.header;
        return AccountResolution{NewAccountFields{std::string(platform), h.server, h.login, h.currency, h.company, ""}};
    }
    return AccountResolution{refuse(proposal.text)};
}

std::optional<ImportTarget> import_target_from(const AccountResolution& r) {
    if (const auto* e = std::get_if<ExistingAccount>(&r)) {
        const auto& a = e->account;
        return ImportTarget{a.id, accounts::account_label(a), a.platform, a.server, a.login, a.currency, false,
                            e->alias.has_value()};
    }
    if (const auto* n = std::get_if<NewAccountFields>(&r)) {
        std::string label(text::trim(n->name));
        if (label.empty()) label = fmt::format("{} {} \u00b7 {}", n->platform, n->login, n->server);
        return ImportTarget{std::nullopt, label, n->platform, n->server, n->login, n->currency, true, false};
    }
    return std::nullopt;
}

}  // namespace corvane::imports

#pragma once
// Which trading account a statement goes to: a proposal from the statement's header and the
// accounts that exist, then the trader's choice (take the proposal, an existing account, or a new
// one) checked into the account the import writes to, or one sentence saying what is wrong.
// Nothing here writes: a new account or alias is only described; the import creates it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agents/accounts/accounts.hpp"
#include "agents/statement/statement.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"

namespace corvane::sql {
class Db;
}

namespace corvane::imports {

// The trader's choice: "auto" (the proposal), "existing" (account_id) or "new" (typed texts used
// where the statement says nothing).
struct ImportMapping {
    std::string kind = "auto";
    std::int64_t account_id = 0;
    std::string server, login, currency, name;
    bool operator==(const ImportMapping&) const = default;
};
inline ImportMapping mapping_existing(std::int64_t account_id) {
    ImportMapping m;
    m.kind = "existing";
    m.account_id = account_id;
    return m;
}
// Compact JSON: "kind" first, then the keys of that kind in their order.
void write_import_mapping(JsonWriter& w, const ImportMapping& m);
std::string import_mapping_json(const ImportMapping& m);
// Reads the JSON form; a sentence naming what is wrong otherwise.
Result<ImportMapping> read_import_mapping(std::string_view text);

struct AccountCandidate {
    std::int64_t id = 0;
    std::string label, platform, server, login, currency, origin;
    bool archived = false;
};

struct AccountProposal {
    std::string status;  // exact, alias, choose, new_needs_server, login_only, new, ambiguous
    std::optional<AccountCandidate> account;
    std::vector<AccountCandidate> candidates;
    std::string text;
};
void write_account_proposal(JsonWriter& w, const AccountProposal& p);

struct AliasToRecord {
    std::string platform, server, login, currency, company;
};
struct ExistingAccount {
    accounts::TradingAccount account;
    std::optional<AliasToRecord> alias;
};
struct NewAccountFields {
    std::string platform, server, login, currency, broker, name;
};
struct Refusal {
    std::string sentence;
};
using AccountResolution = std::variant<ExistingAccount, NewAccountFields, Refusal>;

struct ImportTarget {
    std::optional<std::int64_t> account_id;  // none for a new account
    std::string label, platform, server, login, currency;
    bool is_new = false;
    bool alias = false;
};
void write_import_target(JsonWriter& w, const std::optional<ImportTarget>& t);
std::string import_target_json(const std::optional<ImportTarget>& t);

AccountCandidate account_candidate(const accounts::TradingAccount& a);

Result<AccountProposal> propose_statement_account(sql::Db& db, const statement::StatementHeader& header);
Result<AccountResolution> resolve_import_target(sql::Db& db, const statement::ParsedStatement& s,
                                                const AccountProposal& proposal, const ImportMapping& mapping);
std::optional<ImportTarget> import_target_from(const AccountResolution& r);

}  // namespace corvane::imports

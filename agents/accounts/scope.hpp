#pragma once
// The reporting scope: which trading accounts the history screens and reports cover. Its JSON
// form ({"kind":"all"} or {"kind":"only","ids":[...]}), the strict reader the command argument
// and the stored text go through, the stored-scope reader every report calls, and the money
// currency of the accounts of a scope with its mixed-currency note.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agents/accounts/accounts.hpp"
#include "core/json/json.hpp"
#include "core/json/json_writer.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::accounts {

// The app_kv key of the stored scope.
inline constexpr std::string_view kReportingAccountKey = "reporting_account";

// Compact, "kind" first: {"kind":"all"} or {"kind":"only","ids":[7,2]}.
std::string account_scope_json(const AccountScope& scope);
// Writes the same form into a larger answer.
void write_account_scope(JsonSink& w, const AccountScope& scope);

// Strict readers. Object form: keys in any order, other keys skipped, a repeated "kind" or "ids"
// refused; "kind" is "all" or "only" (or a one-key object {"all":null} / {"only":null}); "ids" is
// required for only (an array of signed 64-bit integers) and must be absent or null for all.
// Array form: ["all", null] or ["only", [ids]]. The text reader refuses anything but white space
// after the value. Refusals are the JSON reader's sentences.
Result<AccountScope> read_account_scope(std::string_view text);
Result<AccountScope> read_account_scope_value(const Json& value);

// The stored scope, checked: a missing, unreadable or empty value, a database error and a list
// whose accounts are all gone read as all; ids of accounts that are gone are left out, the others
// keep their stored order (repeats included). Takes the lock for each read; the caller must not
// hold it. Never rewrites the stored text.
AccountScope reporting_account_scope(records::SharedDb& shared);

// One account of a scope with what reports show of it.
struct ScopeAccountEntry {
    TradingAccount account;
    std::string label;     // account_label
    std::string currency;  // account_currency: the recorded one, else the last snapshot's, else ""
    bool legacy = false;   // the earlier-history account
};

// Steps through ids from pos: answers the next id's account that still exists (pos moves past it),
// or none at the end. Ids without an account, and ids whose read fails, are skipped. Each load
// takes the lock itself.
std::optional<ScopeAccountEntry> next_scope_account(records::SharedDb& shared, std::span<const std::int64_t> ids,
                                                    std::size_t& pos);
// The existing accounts of ids taken in ascending order, each once.
std::vector<ScopeAccountEntry> scope_accounts(records::SharedDb& shared, std::vector<std::int64_t> ids);

struct ScopeCurrency {
    // The one money currency of the accounts; empty when mixed or not known.
    std::string currency;
    // The mixed-currency note when the accounts hold more than one currency (an account whose
    // currency is not known counts as one of its own).
    std::optional<std::string> note;
    bool mixed = false;
    // What a report shows in the currency's place: the currency; for a single account whose
    // currency is not known, "{label} (currency not known)" (or the earlier-history wording);
    // the note when mixed; empty for no accounts.
    std::string summary;
};

ScopeCurrency scope_currency_note(std::span<const ScopeAccountEntry> accounts);

}  // namespace corvane::accounts

#include "agents/imports/summary.hpp"

#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "core/text/text.hpp"

namespace corvane::imports {
namespace {

std::string count_phrase(std::int64_t n, std::string_view one, std::string_view many) {
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

}  // namespace

std::string import_summary_sentence(const ImportResult& r) {
    if (r.nothing_new)
        return fmt::format("Nothing new: all {} and {} in this statement were already in the journal for {}.",
                           count_phrase(r.matched + r.legacy_confirmed, "trade", "trades"),
                           count_phrase(r.cash_matched, "cash flow", "cash flows"), r.label);
    std::vector<std::string> parts;
    parts.push_back(count_phrase(r.added, "trade", "trades") + " added");
    if (r.matched != 0) parts.push_back(fmt::format("{} already there", r.matched));
    if (r.reactivated != 0)
        parts.push_back(fmt::format("{} brought back with your journal work (an undo had withdrawn {})", r.reactivated,
                                    r.reactivated == 1 ? "it" : "them"));
    if (r.enriched != 0) parts.push_back(fmt::format("{} filled in", r.enriched));
    if (r.conflicts + r.cash_conflicts != 0)
        parts.push_back(count_phrase(r.conflicts + r.cash_conflicts, "conflict", "conflicts") + " to decide");
    if (r.legacy_confirmed != 0)
        parts.push_back(fmt::format("{} earlier-history trade{} confirmed", r.legacy_confirmed,
                                    r.legacy_confirmed == 1 ? "" : "s"));
    if (r.cash_added != 0) parts.push_back(count_phrase(r.cash_added, "cash flow", "cash flows") + " recorded");
    if (r.rejected != 0) parts.push_back(count_phrase(r.rejected, "row", "rows") + " not read");
    return fmt::format("Imported into {}: {}.", r.label, text::strings_join(parts, ", "));
}

std::string import_result_json(const ImportResult& r) {
    JsonWriter w;
    w.begin_object()
        .field("batch_id", r.batch_id)
        .field("account_id", r.account_id)
        .field("label", r.label)
        .field("account_created", r.account_created)
        .field("alias_recorded", r.alias_recorded)
        .field("added", r.added)
        .field("matched", r.matched)
        .field("enriched", r.enriched)
        .field("reactivated", r.reactivated)
        .field("conflicts", r.conflicts)
        .field("legacy_confirmed", r.legacy_confirmed)
        .field("cash_added", r.cash_added)
        .field("cash_matched", r.cash_matched)
        .field("cash_conflicts", r.cash_conflicts)
        .field("skipped", r.skipped)
        .field("rejected", r.rejected)
        .field("reconciliation", r.reconciliation)
        .field("nothing_new", r.nothing_new)
        .field("summary", r.summary)
        .end_object();
    return w.take();
}

}  // namespace corvane::imports

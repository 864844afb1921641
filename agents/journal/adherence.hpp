#pragma once
// Playbook adherence of closed trades: the link of a trade to one playbook version, every rule of
// that version with the trade's answer, and the summary that judges the trade compliant,
// noncompliant, incomplete or not scorable.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::journal {

struct PlaybookRule {
    std::int64_t id = 0;
    std::string group;
    std::int64_t position = 0;
    std::string text;
    bool required = true;
    bool operator==(const PlaybookRule&) const = default;
};

// One rule of the linked version with the trade's answer: `state` as stored, "unreviewed" when
// the trade has no answer for the rule.
struct RuleAnswer {
    std::int64_t id = 0;
    std::string group;
    std::int64_t position = 0;
    std::string text;
    bool required = true;
    std::string state;
    std::string note;
    bool operator==(const RuleAnswer&) const = default;
};

// How an answer text counts: "followed", "missed", "na"; any other text is unreviewed.
enum class AnswerState { Followed, Missed, NotApplicable, Unreviewed };
AnswerState answer_state(std::string_view state);

enum class AdherenceStatus { Compliant, Noncompliant, Incomplete, NotScorable };
std::string_view adherence_status_name(AdherenceStatus status);

struct AdherenceSummary {
    std::uint32_t total = 0;
    std::uint32_t followed = 0;
    std::uint32_t missed = 0;
    std::uint32_t na = 0;
    std::uint32_t unreviewed = 0;
    std::uint32_t required_missed = 0;
    std::uint32_t required_unreviewed = 0;
    std::optional<double> adherence_pct;
    std::optional<double> coverage_pct;
    AdherenceStatus status = AdherenceStatus::NotScorable;
    bool operator==(const AdherenceSummary&) const = default;
};

struct TradePlaybookLink {
    std::int64_t trade_id = 0;
    std::string account;
    std::int64_t playbook_id = 0;
    bool playbook_archived = false;
    std::int64_t version_id = 0;
    std::uint32_t version = 0;
    std::string name;
    std::uint32_t latest_version = 0;
    std::int64_t assigned_ms = 0;
    std::optional<std::int64_t> reviewed_ms;
    std::vector<RuleAnswer> rules;  // in the version's position order
    AdherenceSummary adherence;
    bool operator==(const TradePlaybookLink&) const = default;
};

// One (required, answer) pair per rule, in order. Pure.
AdherenceSummary summarize_adherence(const std::vector<std::pair<bool, AnswerState>>& rules);

// The rules of one version by position; the database error as it is.
Result<std::vector<PlaybookRule>> list_playbook_rules(sql::Db& db, std::int64_t version_id);

// The links of the listed trades, by trade id; unlinked trades are absent. Read in chunks of 500
// ids, one lock per chunk. A chunk that fails is left out (its trades read as unlinked) and logged
// once with its size and the error.
std::map<std::int64_t, TradePlaybookLink> load_trade_playbook_links(records::SharedDb& shared,
                                                                    const std::vector<std::int64_t>& trade_ids);

// The JSON forms (keys in the records' order).
void write_adherence_summary(JsonWriter& w, const AdherenceSummary& summary);
void write_trade_playbook_link(JsonWriter& w, const TradePlaybookLink& link);
// The short form a trade row carries: {"playbook_id","version_id","name","version","archived","status",
// "adherence_pct","coverage_pct"} (archived is the playbook's).
void write_trade_playbook(JsonWriter& w, const TradePlaybookLink& link);

}  // namespace corvane::journal

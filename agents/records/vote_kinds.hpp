#pragma once
// How each signal of a strategy votes: every bar from its condition (state), only in an extreme
// zone (zone), holding its last breakout (latched), for a while after an event (event), or never
// (context, a filter). A fixed table by signal id.
#include <string>
#include <string_view>
#include <vector>

namespace corvane::records {

enum class SignalVoteKind { State, Zone, Latched, Event, Context };

std::string_view vote_kind_name(SignalVoteKind kind);         // "state", "zone", ...
std::string_view vote_kind_description(SignalVoteKind kind);  // "state: votes every bar from ..."

struct SignalVote {
    std::string id;
    SignalVoteKind kind;
    std::string description;
};

// One entry per id the table knows, in list order (ids matched exactly; unknown ids skipped).
std::vector<SignalVote> signal_vote_kinds(const std::vector<std::string>& ids);

}  // namespace corvane::records

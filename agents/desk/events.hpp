#pragma once
// Desk events: the one "desk-event" the windows follow (lead progress, the lead's reply or failure,
// a changed proposal, the desk watch, a changed chat thread), and the same news forwarded to paired
// phones (a proposals snapshot, one "proposal" push per pending id not announced before in this
// run, a chat snapshot).
//
// The phone side goes through PhoneSeam, empty while no phone link exists: then nothing is sent.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agents/desk/proposal.hpp"
#include "core/result/result.hpp"

namespace corvane::records {
class SharedDb;
}

namespace corvane::desk {

struct WatchStatus {
    std::int64_t at_ms = 0;
    bool woke_lead = false;
    std::vector<std::string> lines;
    bool settled = false;
};

struct DeskEvent {
    enum class Kind { LeadProgress, LeadReply, LeadFailed, ProposalUpdated, Watch, ChatChanged };
    Kind kind = Kind::ChatChanged;
    std::string message;            // lead_progress
    std::int64_t message_id = 0;    // lead_reply (0 when storing the reply failed)
    bool scan = false;              // lead_reply
    std::uint64_t proposals = 0;    // lead_reply
    std::string error;              // lead_failed
    std::optional<Proposal> proposal;  // proposal_updated
    WatchStatus status;             // watch

    static DeskEvent lead_progress(std::string message);
    static DeskEvent lead_reply(std::int64_t message_id, bool scan, std::uint64_t proposals);
    static DeskEvent lead_failed(std::string error);
    static DeskEvent proposal_updated(Proposal p);
    static DeskEvent watch(WatchStatus s);
    static DeskEvent chat_changed();
};

// Compact JSON: "type" first, then the kind's fields in order.
std::string desk_event_json(const DeskEvent& e);

// One chat message with the proposals it carried.
struct ChatMessage {
    std::int64_t id = 0;
    std::int64_t created_at = 0;
    std::string role;
    std::string content;
    std::string kind;
    std::string provider;
    std::vector<Proposal> proposals;
};
// The newest `limit` messages after the last "divider", oldest first.
Result<std::vector<ChatMessage>> recent_chat_messages(records::SharedDb& db, std::int64_t limit);

// {"t":"proposals","at","items":[...]}: the newest 20 after due ones were expired (an empty list
// when the read fails). `pending_ids` receives the ids of the pending items.
std::string proposals_phone_snapshot(records::SharedDb& db, std::int64_t now_ms,
                                     std::vector<std::int64_t>* pending_ids = nullptr);
// {"t":"chat","at","items":[{id,at,role,text,kind}],"busy","note"}: the newest 20 non-empty
// messages, each cut to 1500 characters (then "…").
std::string chat_phone_snapshot(records::SharedDb& db, std::int64_t now_ms, bool busy,
                                const std::optional<std::string>& note);

// The phone link as the desk sees it; every member may be empty (no phone link).
struct PhoneSeam {
    std::function<std::vector<std::string>()> active_phone_ids;
    std::function<void(const std::string& payload)> send_to_all_phones;
    std::function<void(std::string_view kind)> push_to_phones;
};

// The pending proposal ids already announced to phones in this run; its own lock, never held while
// a phone message is built or sent.
class AnnouncedProposals {
public:
    // Adds the ids; answers how many were new.
    std::size_t add(const std::vector<std::int64_t>& ids);

private:
    std::mutex mu_;
    std::set<std::int64_t> ids_;
};

// What the desk's code reaches of the running application.
struct DeskServices {
    records::SharedDb* db = nullptr;
    std::function<std::int64_t()> now_ms;
    // "desk-event" and the other window events: name and compact JSON text.
    std::function<void(std::string_view name, const std::string& payload)> emit;
    // The phone settings' updates switch.
    std::function<bool()> phone_updates;
    PhoneSeam phones;
    AnnouncedProposals* announced = nullptr;
    std::function<bool()> lead_busy;
};

// Emits to the windows, then forwards to the phones as the kind asks. Never fails toward the caller.
void emit_desk_event(const DeskServices& services, const DeskEvent& event);

}  // namespace corvane::desk

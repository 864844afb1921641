#include "agents/desk/events.hpp"

#include "agents/desk/proposals.hpp"
#include "agents/records_db/shared_db.hpp"
#include "core/json/json.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/text/text.hpp"

namespace corvane::desk {

DeskEvent DeskEvent::lead_progress(std::string message) {
    DeskEvent e;
    e.kind = Kind::LeadProgress;
    e.message = std::move(message);
    return e;
}
DeskEvent DeskEvent::lead_reply(std::int64_t message_id, bool scan, std::uint64_t proposals) {
    DeskEvent e;
    e.kind = Kind::LeadReply;
    e.message_id = message_id;
    e.scan = scan;
    e.proposals = proposals;
    return e;
}
DeskEvent DeskEvent::lead_failed(std::string error) {
    DeskEvent e;
    e.kind = Kind::LeadFailed;
    e.error = std::move(error);
    return e;
}
DeskEvent DeskEvent::proposal_updated(Proposal p) {
    DeskEvent e;
    e.kind = Kind::ProposalUpdated;
    e.proposal = std::move(p);
    return e;
}
DeskEvent DeskEvent::watch(WatchStatus s) {
    DeskEvent e;
    e.kind = Kind::Watch;
    e.status = std::move(s);
    return e;
}
DeskEvent DeskEvent::chat_changed() { return DeskEvent{}; }

std::string desk_event_json(const DeskEvent& e) {
    JsonWriter w;
    w.begin_object();
    switch (e.kind) {
        case DeskEvent::Kind::LeadProgress: w.field("type", "lead_progress").field("message", e.message); break;
        case DeskEvent::Kind::LeadReply:
            w.field("type", "lead_reply")
                .field("message_id", e.message_id)
                .field("scan", e.scan)
                .field("proposals", static_cast<unsigned long long>(e.proposals));
            break;
        case DeskEvent::Kind::LeadFailed: w.field("type", "lead_failed").field("error", e.error); break;
        case DeskEvent::Kind::ProposalUpdated:
            w.field("type", "proposal_updated").key("proposal");
            if (e.proposal) write_proposal_json(w, *e.proposal);
            else w.null();
            break;
        case DeskEvent::Kind::Watch:
            w.field("type", "watch").key("status").begin_object();
            w.field("at_ms", e.status.at_ms)
                .field("woke_lead", e.status.woke_lead)
                .key("lines")
                .strings(e.status.lines)
                .field("settled", e.status.settled)
                .end_object();
            break;
        case DeskEvent::Kind::ChatChanged: w.field("type", "chat_changed"); break;
    }
    w.end_object();
    return w.take();
}

Result<std::vector<ChatMessage>> recent_chat_messages(records::SharedDb& db, std::int64_t limit) {
    auto g = db.lock();
    std::vector<ChatMessage> out;
    {
        CORVANE_TRY(st, g->prepare("SELECT id, created_at, role, content, kind, provider FROM chat_messages WHERE id > "
                                   "COALESCE((SELECT MAX(id) FROM chat_messages WHERE kind = 'divider'), 0) ORDER BY "
                                   "id DESC LIMIT ?1"));
        st->bind(1, limit);
        for (;;) {
            CORVANE_TRY(has, st->step());
            if (!*has) break;
            out.push_back({st->int64(0), st->int64(1), st->text(2), st->text(3), st->text(4), st->text(5), {}});
        }
    }
    std::reverse(out.begin(), out.end());
    CORVANE_TRY(st, g->prepare("SELECT * FROM proposals WHERE message_id = ?1 ORDER BY id"));
    for (ChatMessage& m : out) {
        st->reset();
        st->bind(1, m.id);
        for (;;) {
            CORVANE_TRY(has, st->step());
            if (!*has) break;
            CORVANE_TRY(p, read_proposal_row(*st));
            m.proposals.push_back(std::move(*p));
        }
    }
    return out;
}

std::string proposals_phone_snapshot(records::SharedDb& db, std::int64_t now_ms, std::vector<std::int64_t>* pending_ids) {
    (void)expire_proposals(db, now_ms);
    auto list = query_proposals(db, std::nullopt, 20);
    JsonWriter w;
    w.begin_object().field("t", "proposals").field("at", now_ms).key("items").begin_array();
    if (list) {
        for (const Proposal& p : *list) {
            w.begin_object()
                .field("id", p.id)
                .field("created_at", p.created_at)
                .field("kind", p.kind)
                .field("symbol", p.symbol)
                .field("side", p.side)
                .field("ticket", p.ticket)
                .field("risk_pct", p.risk_pct)
                .field("sl_points", p.sl_points)
                .field("tp_points", p.tp_points)
                .field("sl_price", p.sl_price)
                .field("tp_price", p.tp_price)
                .field("confidence", p.confidence)
                .field("rationale", p.rationale)
                .field("expires_at", p.expires_at)
                .field("status", p.status)
                .field("quality", p.quality)
                .field("quality_note", p.quality_note)
                .field("auto_note", p.auto_note)
                .field("lots", p.lots)
                .field("result", p.result)
                .field("decided_by", p.decided_by)
                .field("lead_view", p.lead_view)
                .field("lead_note", p.lead_note)
                .end_object();
            if (pending_ids && p.status == kPending) pending_ids->push_back(p.id);
        }
    }
    w.end_array().end_object();
    return w.take();
}

std::string chat_phone_snapshot(records::SharedDb& db, std::int64_t now_ms, bool busy,
                                const std::optional<std::string>& note) {
    std::vector<ChatMessage> kept;
    if (auto recent = recent_chat_messages(db, 60)) {
        for (ChatMessage& m : *recent)
            if (m.kind != "divider" && !text::trim(m.content).empty()) kept.push_back(std::move(m));
        if (kept.size() > 20) kept.erase(kept.begin(), kept.end() - 20);
    }
    JsonWriter w;
    w.begin_object().field("t", "chat").field("at", now_ms).key("items").begin_array();
    for (const ChatMessage& m : kept) {
        std::string body = text::truncate_chars(m.content, 1500);
        if (body.size() < m.content.size()) body += "\u2026";
        w.begin_object()
            .field("id", m.id)
            .field("at", m.created_at)
            .field("role", m.role)
            .field("text", body)
            .field("kind", m.kind)
            .end_object();
    }
    w.end_array().field("busy", busy).field("note", note).end_object();
    return w.take();
}

std::size_t AnnouncedProposals::add(const std::vector<std::int64_t>& ids) {
    std::lock_guard lk(mu_);
    std::size_t fresh = 0;
    for (std::int64_t id : ids)
        if (ids_.insert(id).second) ++fresh;
    return fresh;
}

void emit_desk_event(const DeskServices& s, const DeskEvent& event) {
    try {
        if (s.emit) s.emit("desk-event", desk_event_json(event));
    } catch (...) {
        // A failed window delivery drops the event; the phones are still told.
    }
    try {
        using K = DeskEvent::Kind;
        const bool proposals = event.kind == K::LeadReply || event.kind == K::ProposalUpdated;
        const bool chat = event.kind == K::LeadReply || event.kind == K::ChatChanged || event.kind == K::LeadFailed;
        if ((!proposals && !chat) || !s.db) return;
        if (!s.phone_updates || !s.phone_updates()) return;
        if (!s.phones.active_phone_ids || s.phones.active_phone_ids().empty()) return;
        const std::int64_t now = s.now_ms ? s.now_ms() : 0;
        if (proposals) {
            std::vector<std::int64_t> pending;
            const std::string snapshot = proposals_phone_snapshot(*s.db, now, &pending);
            if (s.phones.send_to_all_phones) s.phones.send_to_all_phones(snapshot);
            const std::size_t fresh = s.announced ? s.announced->add(pending) : 0;
            if (fresh > 0 && s.phones.push_to_phones) s.phones.push_to_phones("proposal");
        }
        if (chat) {
            std::optional<std::string> note;
            if (event.kind == K::LeadFailed) note = event.error;
            const bool busy = s.lead_busy && s.lead_busy();
            if (s.phones.send_to_all_phones) s.phones.send_to_all_phones(chat_phone_snapshot(*s.db, now, busy, note));
        }
    } catch (...) {
        // Phone forwarding is best effort.
    }
}

}  // namespace corvane::desk

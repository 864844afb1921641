#include "agents/desk/events.hpp"

#include <gtest/gtest.h>

#include "agents/desk/proposals.hpp"
#include "agents/records/test_db.hpp"
#include "core/json/json.hpp"

namespace corvane::desk {
namespace {

constexpr std::int64_t kNow = 1'800'000'000'000;

TEST(DeskEventJson, EachKindInOrder) {
    Proposal p;
    p.id = 3;
    const std::vector<std::pair<DeskEvent, std::string>> cases = {
        {DeskEvent::lead_progress("Looking it up\u2026"), R"({"type":"lead_progress","message":"Looking it up…"})"},
        {DeskEvent::lead_reply(0, true, 2), R"({"type":"lead_reply","message_id":0,"scan":true,"proposals":2})"},
        {DeskEvent::lead_failed("no answer"), R"({"type":"lead_failed","error":"no answer"})"},
        {DeskEvent::watch({5, true, {"EURUSD above 1.1"}, false}),
         R"({"type":"watch","status":{"at_ms":5,"woke_lead":true,"lines":["EURUSD above 1.1"],"settled":false}})"},
        {DeskEvent::chat_changed(), R"({"type":"chat_changed"})"},
    };
    for (const auto& [event, want] : cases) EXPECT_EQ(desk_event_json(event), want);
    const std::string updated = desk_event_json(DeskEvent::proposal_updated(p));
    EXPECT_EQ(updated, R"({"type":"proposal_updated","proposal":)" + proposal_json(p) + "}");
}

class DeskEventsTest : public records::testing::HistoryDbTest {
protected:
    void SetUp() override {
        HistoryDbTest::SetUp();
        services.db = &shared();
        services.now_ms = [] { return kNow; };
        services.emit = [this](std::string_view name, const std::string& payload) {
            windows.push_back(std::string(name) + " " + payload);
        };
        services.phone_updates = [this] { return updates; };
        services.phones.active_phone_ids = [this] { return phones; };
        services.phones.send_to_all_phones = [this](const std::string& payload) { sent.push_back(payload); };
        services.phones.push_to_phones = [this](std::string_view kind) { pushes.emplace_back(kind); };
        services.announced = &announced;
        services.lead_busy = [] { return true; };
    }
    std::int64_t pending_idea() {
        NewProposal idea;
        idea.kind = "open";
        idea.symbol = "EURUSD";
        idea.side = "BUY";
        idea.sl_points = 100;
        idea.valid_minutes = 60;
        return *insert_proposal(shared(), std::nullopt, idea, "m", std::nullopt, 1, "v", kNow - 1000);
    }

    DeskServices services;
    AnnouncedProposals announced;
    bool updates = true;
    std::vector<std::string> phones = {"phone-1"};
    std::vector<std::string> windows, sent, pushes;
};

TEST_F(DeskEventsTest, OnePushPerNewPendingProposal) {
    const std::int64_t id = pending_idea();
    auto p = **load_proposal(shared(), id);
    emit_desk_event(services, DeskEvent::proposal_updated(p));
    emit_desk_event(services, DeskEvent::proposal_updated(p));  // sent again after an edit: no second push
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_TRUE(windows[0].starts_with("desk-event {\"type\":\"proposal_updated\""));
    ASSERT_EQ(sent.size(), 2u);
    auto snap = parse_json(sent[0]);
    ASSERT_TRUE(snap.has_value());
    EXPECT_EQ((*snap)["t"], "proposals");
    EXPECT_EQ((*snap)["items"].size(), 1u);
    EXPECT_EQ((*snap)["items"][0].size(), 23u);
    EXPECT_EQ(pushes, (std::vector<std::string>{"proposal"}));

    // A reply with nothing pending: both snapshots, no push.
    run("UPDATE proposals SET status = 'rejected'");
    emit_desk_event(services, DeskEvent::lead_reply(0, false, 0));
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_TRUE(sent[3].starts_with(R"({"t":"chat")"));
    EXPECT_EQ(pushes.size(), 1u);
}

TEST_F(DeskEventsTest, PhonesOffOrAbsentGetNothing) {
    pending_idea();
    updates = false;
    emit_desk_event(services, DeskEvent::lead_reply(1, true, 1));
    updates = true;
    phones.clear();
    emit_desk_event(services, DeskEvent::lead_failed("x"));
    services.phones = {};  // no phone link at all
    emit_desk_event(services, DeskEvent::chat_changed());
    EXPECT_EQ(windows.size(), 3u);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(pushes.empty());
}

TEST_F(DeskEventsTest, ChatSnapshotCutsAndNotes) {
    run("INSERT INTO chat_messages (created_at, role, content, kind) VALUES (1, 'user', 'before', 'chat'), "
        "(2, 'system', '', 'divider'), (3, 'lead', '   ', 'chat'), (4, 'lead', substr(replace(hex(zeroblob(1500)), '0', 'a'), 1, 1500), 'chat'), "
        "(5, 'lead', substr(replace(hex(zeroblob(1501)), '0', 'b'), 1, 1501), 'chat')");
    emit_desk_event(services, DeskEvent::lead_failed("the lead timed out"));
    ASSERT_EQ(sent.size(), 1u);
    auto snap = parse_json(sent[0]);
    ASSERT_TRUE(snap.has_value());
    const Json& items = (*snap)["items"];
    ASSERT_EQ(items.size(), 2u);  // the divider, what came before it and the blank one are left out
    EXPECT_EQ(items[0]["text"], std::string(1500, 'a'));
    EXPECT_EQ(items[1]["text"], std::string(1500, 'b') + "\u2026");
    EXPECT_EQ((*snap)["note"], "the lead timed out");
    EXPECT_EQ((*snap)["busy"], true);
    EXPECT_TRUE(sent[0].ends_with(R"("busy":true,"note":"the lead timed out"})"));

    emit_desk_event(services, DeskEvent::chat_changed());
    EXPECT_TRUE(sent.back().ends_with(R"("note":null})"));
}

TEST_F(DeskEventsTest, RecentChatMessagesCarryTheirProposals) {
    auto mid = insert_chat_message(shared(), "lead", "two ideas", "chat", std::string("m"), kNow);
    ASSERT_TRUE(mid.has_value());
    NewProposal idea;
    idea.kind = "close";
    idea.symbol = "EURUSD";
    idea.ticket = 4;
    ASSERT_TRUE(insert_proposal(shared(), *mid, idea, "m", std::nullopt, 0, "v", kNow).has_value());
    auto msgs = recent_chat_messages(shared(), 10);
    ASSERT_TRUE(msgs.has_value());
    ASSERT_EQ(msgs->size(), 1u);
    EXPECT_EQ(msgs->front().proposals.size(), 1u);
    EXPECT_EQ(msgs->front().provider, "m");
}

}  // namespace
}  // namespace corvane::desk

#include "engine/wire/order_reply.hpp"

#include "engine/wire/reply.hpp"

namespace corvane::engine {

std::optional<exec_quality::OrderReply> order_reply_of(std::string_view ack) {
    auto parsed = parse_reply(ack);
    const Reply* reply = std::get_if<Reply>(&parsed);
    if (!reply) return std::nullopt;
    exec_quality::OrderReply out;
    out.error = !reply->ok();
    if (out.error) {
        out.code = reply->kind;
        out.message = reply->detail;
    }
    out.account = field_text(reply->fields, "ACCOUNT");
    return out;
}

exec_quality::EngineCommand engine_command_of(const CommandRow& row) {
    exec_quality::EngineCommand c;
    c.id = row.id;
    c.source = row.source;
    c.wire = row.wire;
    c.state = row.state;
    c.created_at = row.created_at;
    c.dispatched_at = row.dispatched_at;
    c.completed_at = row.completed_at;
    c.ack = row.ack;
    c.filled_lots = row.filled_lots;
    c.remaining_lots = row.remaining_lots;
    c.fill_state = row.fill_state;
    return c;
}

}  // namespace corvane::engine

#pragma once
// Engine requests and the command queue.
//
// A caller builds one EngineCommand and awaits one outcome: the Expert Advisor's Reply (OK and ERR
// alike) or an Error. The call blocks its thread until the reply arrives or the deadline passes
// (pick-up limit + reply wait after queueing, 10 s + 20 s); run it on a worker thread.
//
//   engine_request      query kinds: refused at once with "EA is offline" when no heartbeat is
//                       younger than the online window; trade kinds go through the pre-trade
//                       checks (until those exist they are refused, nothing is sent)
//   engine_send         no checks at all (risk monitor, emergency close, stop guard ...)
//   engine_queue_and_await  the queue itself
//
// Trade kinds (CloseAll, Modify, ClosePartial, Order) leave a row in trading.db's `commands` and
// announce every state but "dispatched" as a command event; query kinds leave neither.
//
// The bridge side of the same queue is in engine/queue/dispatch.hpp.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/result/result.hpp"
#include "engine/wire/command.hpp"
#include "engine/wire/reply.hpp"

namespace corvane::sql {
class Db;
}

namespace corvane::engine {

class Engine;

// Error codes of the engine's command outcomes (Error::code); Error::message is the sentence.
namespace errc {
inline constexpr std::string_view kEaOffline = "EA_OFFLINE";            // "EA is offline"
inline constexpr std::string_view kExpired = "EXPIRED";                 // "command expired before the EA picked it up"
inline constexpr std::string_view kAccountChanged = "ACCOUNT_CHANGED";  // "ACCOUNT_CHANGED: the MetaTrader account changed ..."
inline constexpr std::string_view kNoAck = "NO_ACK";                    // "EA received the command but no ACK arrived; ..."
inline constexpr std::string_view kDatabase = "DATABASE";               // "database error: {}"
inline constexpr std::string_view kDuplicateId = "DUPLICATE_ID";        // a caller-given id already waits
inline constexpr std::string_view kPretradeCheckFailed = "PRETRADE_CHECK_FAILED";
}  // namespace errc

Error error_ea_offline();
Error error_expired();
Error error_account_changed();
Error error_no_ack(std::string_view id);
Error error_database(std::string_view sqlite_text);
// "blocked by risk manager: {}" with the refusal's "CODE: message"; code = the refusal's code.
Error error_blocked(std::string_view code, std::string_view ack_text);

using Outcome = Result<Reply>;

// Who approved an order (the stop check of the filled order takes its source from it).
enum class StopRepair { LeadApproved = 1, StrategyApproved = 2 };

Outcome engine_request(Engine& engine, const EngineCommand& command, std::string_view source);
Outcome engine_send(Engine& engine, const EngineCommand& command, std::string_view source);
// `stop` ends the wait early (the command stays queued; a later reply is a late reply).
Outcome engine_queue_and_await(Engine& engine, const EngineCommand& command,
                               std::string_view source,
                               std::optional<std::string> id = std::nullopt,
                               std::optional<StopRepair> stop_repair = std::nullopt,
                               std::stop_token stop = {});

// Lower-case hex of epoch ms plus exactly three hex digits of a 12-bit counter.
std::string new_command_id(Engine& engine);
std::string format_command_id(std::int64_t epoch_ms, std::uint32_t counter);

// A heartbeat exists and its age is at most the online window.
bool ea_online(const Engine& engine);

// Commands waiting for pick-up.
std::size_t queued_count(Engine& engine);

// Records a trade command's new state (not "queued"), logs it and sends the command event.
Status publish_command_state(Engine& engine, bool trade, std::string_view id,
                             std::string_view source, std::string_view wire,
                             std::string_view state, const Reply* reply);

// What an OK reply to an Order says about its execution.
enum class FillState { Filled, Partial, Placed, Reported };
std::string_view fill_state_text(FillState s);  // "filled", "partial", "placed", "reported"
struct Fill {
    std::optional<std::int64_t> ticket;
    std::optional<std::string> deal;
    double filled_lots = 0;
    double remaining_lots = 0;
    FillState state = FillState::Reported;
};
std::optional<Fill> fill_from_reply(const Reply& reply, double ordered_lots);

// Both run under the caller's database lock.
Status update_command_state(sql::Db& db, std::string_view id, std::string_view state,
                            const std::optional<std::string>& ack, std::int64_t now_ms);
Status update_command_fill(sql::Db& db, std::string_view id, const Fill& fill);

}  // namespace corvane::engine

#pragma once
// The engine's side of the Expert Advisor's two bridge requests. Both are synchronous, wait only
// for the engine's own mutexes, and never fail towards the bridge (failures are logged here).
//
//   dispatch_next_command  one poll ("N"): records the poll (instance table, binding, heartbeat)
//                          and returns the dispatch line "@{id}|{wire}" of the oldest command that
//                          may go to this account, or nothing. One command per poll.
//   process_ack            one reply payload ("A" + payload): wakes its waiter, or records it as
//                          a late reply, or (without REQ_ID) publishes it as a tick/unsolicited
//                          event.
#include <optional>
#include <string>
#include <string_view>

namespace corvane::engine {

class Engine;
struct EaRefused;

std::optional<std::string> dispatch_next_command(Engine& engine, std::string_view account,
                                                 std::string_view version, std::string_view chart,
                                                 std::string_view platform);

void process_ack(Engine& engine, std::string_view payload);

// Remembers the last Expert Advisor the bridge turned away (shown by the status for 90 s).
void record_ea_refused(Engine& engine, EaRefused refused);

}  // namespace corvane::engine

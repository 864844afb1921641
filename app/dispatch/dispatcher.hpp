#pragma once
// The application's IPC entry: the per-window command guard, the dispatcher that finds a handler by
// command name, and the frame every handler runs in (arguments, answer, exactly one reply).
//
// Handlers are registered by name at start-up, before the first call is dispatched:
//     dispatcher.register_handler("get_status", [&state](const Args& a) -> Result<Json> { ... });
// A name of the fixed command table without a handler answers "Command {} not found" exactly like a
// name that is not in the table.
#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

#include "app/dispatch/args.hpp"
#include "app/dispatch/command_table.hpp"
#include "core/json/json.hpp"
#include "core/result/result.hpp"
#include "platform/shell/invocation.hpp"

namespace corvane::dispatch {

// A handler's body: reads its arguments and answers a JSON value (null for nothing) or the sentence
// the UI shows. Exceptions are programming errors; the frame answers them with a sentence of its own.
using CommandBody = std::function<Result<Json>(const Args&)>;

using Task = std::move_only_function<void()>;
using Post = std::function<void(Task)>;

// Where handler bodies run: blocking ones on the IPC thread (one at a time, in arrival order),
// asynchronous ones as tasks of the runtime, and the trading commands (orders, closes, the halt) on
// threads of their own, so no long body (a model's answer, a download, an import) can keep an
// emergency close or a halt waiting. Without a trading executor they run by their kind. A task the
// executor drops unrun still answers its call.
struct Executors {
    Post blocking;
    Post async;
    Post trading;
};

// The commands that place, change or close orders and positions, or halt trading.
bool is_trading_command(std::string_view name) noexcept;

// Both kinds at once on the calling thread (tests, benchmarks).
Executors inline_executors();

class Dispatcher {
public:
    explicit Dispatcher(Executors executors);

    // Serves name with body. Throws std::logic_error for a name outside the command table or one
    // already served (both are mistakes of the program, found at start-up).
    void register_handler(std::string_view name, CommandBody body);

    bool serves(std::string_view name) const;
    std::size_t served_count() const;

    // Hands the call to the handler that serves its name and returns true (the handler answers
    // through reply); returns false, leaving invocation and reply untouched, when none does.
    bool dispatch_command(shell::Invocation& invocation, shell::Reply& reply);

private:
    Executors executors_;
    std::array<CommandBody, kCommandCount> bodies_{};
};

// Whether the companion window may call name (18 commands; the main window may call every one).
bool companion_may_call(std::string_view name) noexcept;

// Lets a call through to the dispatcher or refuses it with "{} is not available in this window" and a
// warning line. Returns the dispatcher's result for a call let through, true for a refused one.
bool command_guard(Dispatcher& dispatcher, shell::Invocation& invocation, shell::Reply& reply);

// The shell's command handler: the guard, then the dispatcher; a name nothing serves is answered
// "Command {} not found" (error code shell::kCommandNotFound).
shell::CommandHandler command_handler(Dispatcher& dispatcher);

}  // namespace corvane::dispatch

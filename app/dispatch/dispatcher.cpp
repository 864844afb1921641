#include "app/dispatch/dispatcher.hpp"

#include <array>
#include <exception>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "core/log/log.hpp"

namespace corvane::dispatch {
namespace {

constexpr const char* kGuardTarget = "corvane_desktop_lib";
constexpr const char* kFrameTarget = "corvane_desktop_lib::dispatch";

// Answers a call exactly once: a reply object destroyed unanswered (a task dropped by a stopping
// runtime) still answers, with a sentence.
class ReplyOnce {
public:
    ReplyOnce(shell::Reply reply, std::string command) : reply_(std::move(reply)), command_(std::move(command)) {}
    ReplyOnce(ReplyOnce&& o) noexcept : reply_(std::move(o.reply_)), command_(std::move(o.command_)) { o.reply_ = nullptr; }
    ReplyOnce& operator=(ReplyOnce&&) = delete;
    ReplyOnce(const ReplyOnce&) = delete;
    ReplyOnce& operator=(const ReplyOnce&) = delete;
    ~ReplyOnce() {
        if (reply_) send(fail(fmt::format("{} was stopped before it answered", command_)));
    }

    void send(Result<Json> result) {
        auto r = std::exchange(reply_, nullptr);
        if (!r) return;
        try {
            r(std::move(result));
        } catch (const std::exception& e) {
            LOG_ERROR(kFrameTarget, "the answer to {} could not be sent: {}", command_, e.what());
        } catch (...) {
            LOG_ERROR(kFrameTarget, "the answer to {} could not be sent", command_);
        }
    }

private:
    shell::Reply reply_;
    std::string command_;
};

// Steps 2 to 5 of every handler: decode, run, answer once.
void run_body(const CommandBody& body, shell::Invocation& inv, ReplyOnce& reply) {
    Result<Json> result = Json();
    try {
        Args args(inv.command, inv.args, inv.raw.has_value());
        result = body(args);
    } catch (const std::exception& e) {
        LOG_ERROR(kFrameTarget, "command {} failed: {}", inv.command, e.what());
        result = fail(fmt::format("{} stopped on an internal error", inv.command));
    } catch (...) {
        LOG_ERROR(kFrameTarget, "command {} failed", inv.command);
        result = fail(fmt::format("{} stopped on an internal error", inv.command));
    }
    reply.send(std::move(result));
}

// The 18 commands of the companion window, ordered by length then bytes.
constexpr std::array<std::string_view, 18> kCompanionCommands{
    "companion_ask",        "companion_hush",         "companion_open",         "companion_show",
    "companion_greet",      "companion_anchor",       "companion_listen",       "companion_history",
    "companion_chat_dock",  "companion_open_path",    "companion_talk_open",    "companion_talk_close",
    "companion_listen_stop", "companion_skills_stop", "get_companion_settings", "set_companion_settings",
    "companion_skill_confirm", "companion_voice_available",
};

constexpr std::array<std::string_view, 6> kTradingCommands{
    "close_all", "place_order", "close_position", "modify_position", "set_trading_halted", "cancel_pending_orders",
};

}  // namespace

bool is_trading_command(std::string_view name) noexcept {
    for (std::string_view c : kTradingCommands) {
        if (c == name) return true;
    }
    return false;
}

Executors inline_executors() {
    return Executors{[](Task t) { t(); }, [](Task t) { t(); }, [](Task t) { t(); }};
}

Dispatcher::Dispatcher(Executors executors) : executors_(std::move(executors)) {}

void Dispatcher::register_handler(std::string_view name, CommandBody body) {
    int i = find_command(name);
    if (i < 0) throw std::logic_error(fmt::format("no command is called {}", name));
    if (bodies_[static_cast<std::size_t>(i)]) throw std::logic_error(fmt::format("{} is served twice", name));
    if (!body) throw std::logic_error(fmt::format("{} is registered without a body", name));
    bodies_[static_cast<std::size_t>(i)] = std::move(body);
}

bool Dispatcher::serves(std::string_view name) const {
    int i = find_command(name);
    return i >= 0 && static_cast<bool>(bodies_[static_cast<std::size_t>(i)]);
}

std::size_t Dispatcher::served_count() const {
    std::size_t n = 0;
    for (const auto& b : bodies_) n += b ? 1 : 0;
    return n;
}

bool Dispatcher::dispatch_command(shell::Invocation& invocation, shell::Reply& reply) {
    int i = find_command(invocation.command);
    if (i < 0) return false;
    const CommandBody& body = bodies_[static_cast<std::size_t>(i)];
    if (!body) return false;
    const auto kind = command_table()[static_cast<std::size_t>(i)].kind;
    const bool trading = executors_.trading && is_trading_command(invocation.command);
    std::string command = invocation.command;
    auto task = [&body, inv = std::move(invocation), once = ReplyOnce(std::move(reply), std::move(command))]() mutable {
        run_body(body, inv, once);
    };
    const Post& post = trading ? executors_.trading : kind == CommandKind::Async ? executors_.async : executors_.blocking;
    try {
        post(Task(std::move(task)));
    } catch (const std::exception& e) {
        // The task (and with it the reply) was destroyed unrun: the call is answered already.
        LOG_ERROR(kFrameTarget, "command could not be started: {}", e.what());
    }
    return true;
}

bool companion_may_call(std::string_view name) noexcept {
    for (std::string_view c : kCompanionCommands) {
        if (c.size() == name.size() && c == name) return true;
    }
    return false;
}

bool command_guard(Dispatcher& dispatcher, shell::Invocation& invocation, shell::Reply& reply) {
    const std::string_view label = invocation.label;
    const std::string_view name = invocation.command;
    if (label == "main" || (label == "companion" && companion_may_call(name))) {
        return dispatcher.dispatch_command(invocation, reply);
    }
    LOG_WARN(kGuardTarget, "refused {} from the {} window: not one of its commands", name, label);
    auto r = std::move(reply);
    reply = nullptr;
    std::string sentence = fmt::format("{} is not available in this window", name);
    invocation = shell::Invocation{};
    if (r) r(fail(std::move(sentence)));
    return true;
}

shell::CommandHandler command_handler(Dispatcher& dispatcher) {
    return [&dispatcher](shell::Invocation invocation, shell::Reply reply) {
        if (command_guard(dispatcher, invocation, reply)) return;
        if (reply) {
            reply(std::unexpected(Error{fmt::format("Command {} not found", invocation.command), shell::kCommandNotFound}));
        }
    };
}

}  // namespace corvane::dispatch

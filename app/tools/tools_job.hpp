#pragma once
// The tools' one job slot and their progress event.
//
// At most one long tools job (history download, backtest, sweep, batch, walk-forward, rerun,
// portfolio run) runs at a time in the whole application: a job takes ToolsBusyGuard before it
// reads any data and holds it until its answer is ready; a second job is refused at once.
//
// Progress goes to every window as "tools-progress" {task, text, done, total}.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result/result.hpp"

namespace corvane::app {

class App;

inline constexpr std::string_view kToolsBusySentence =
    "Another download or backtest is running; wait for it to finish.";

class ToolsBusyGuard {
public:
    // The slot, or the busy sentence when another job holds it.
    static Result<ToolsBusyGuard> take();
    ToolsBusyGuard(ToolsBusyGuard&& other) noexcept : held_(other.held_) { other.held_ = false; }
    ToolsBusyGuard& operator=(ToolsBusyGuard&&) = delete;
    ToolsBusyGuard(const ToolsBusyGuard&) = delete;
    ~ToolsBusyGuard() { release(); }
    // Frees the slot (once; later calls and the destructor do nothing).
    void release();

private:
    ToolsBusyGuard() : held_(true) {}
    bool held_ = false;
};

// Whether a tools job holds the slot.
bool tools_busy();

// The event's payload text: {"task":…,"text":…,"done":…,"total":…}.
std::string tools_progress_text(std::string_view task, std::string_view text, std::uint64_t done,
                                std::uint64_t total);
// Sends "tools-progress" to every window; failures are dropped.
void emit_progress(const App& app, std::string_view task, std::string_view text, std::uint64_t done,
                   std::uint64_t total);

}  // namespace corvane::app

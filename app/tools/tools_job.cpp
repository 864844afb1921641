#include "app/tools/tools_job.hpp"

#include <atomic>

#include "app/state/app.hpp"
#include "core/json/json.hpp"
#include "platform/shell/shell.hpp"

namespace corvane::app {
namespace {
std::atomic<bool> g_tools_busy{false};
}

Result<ToolsBusyGuard> ToolsBusyGuard::take() {
    if (g_tools_busy.exchange(true, std::memory_order_acq_rel)) return fail(std::string(kToolsBusySentence));
    return ToolsBusyGuard();
}

void ToolsBusyGuard::release() {
    if (!held_) return;
    held_ = false;
    g_tools_busy.store(false, std::memory_order_release);
}

bool tools_busy() { return g_tools_busy.load(std::memory_order_acquire); }

std::string tools_progress_text(std::string_view task, std::string_view text, std::uint64_t done,
                                std::uint64_t total) {
    JsonWriter w;
    w.begin_object()
        .field("task", task)
        .field("text", text)
        .field("done", static_cast<unsigned long long>(done))
        .field("total", static_cast<unsigned long long>(total))
        .end_object();
    return w.take();
}

void emit_progress(const App& app, std::string_view task, std::string_view text, std::uint64_t done,
                   std::uint64_t total) {
    Json payload = Json::object();
    payload["task"] = std::string(task);
    payload["text"] = std::string(text);
    payload["done"] = done;
    payload["total"] = total;
    (void)app.shell().emit_event_text("tools-progress", tools_progress_text(task, text, done, total), payload);
}

}  // namespace corvane::app

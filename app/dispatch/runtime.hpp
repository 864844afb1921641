#pragma once
// The threads handler bodies run on: one IPC thread for blocking handlers (one call at a time, in
// arrival order), a pool for asynchronous ones and a pool of its own for the trading commands.
#include <memory>

#include "app/dispatch/dispatcher.hpp"

namespace corvane::dispatch {

class IpcRuntime {
public:
    explicit IpcRuntime(unsigned async_threads = 4, unsigned trading_threads = 4);
    ~IpcRuntime();
    IpcRuntime(const IpcRuntime&) = delete;
    IpcRuntime& operator=(const IpcRuntime&) = delete;

    // Executors posting to this runtime; valid while it lives. Tasks posted after stop() are
    // dropped unrun (their calls are still answered).
    Executors executors();

    // Lets running bodies finish, drops queued ones and joins the threads.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane::dispatch

#include "app/dispatch/runtime.hpp"

#include <utility>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace corvane::dispatch {

struct IpcRuntime::Impl {
    Impl(unsigned n, unsigned t) : ipc(1), async(n == 0 ? 1 : n), trading(t == 0 ? 1 : t) {}
    boost::asio::thread_pool ipc;
    boost::asio::thread_pool async;
    boost::asio::thread_pool trading;
    std::atomic<bool> stopped{false};
};

IpcRuntime::IpcRuntime(unsigned async_threads, unsigned trading_threads)
    : impl_(std::make_unique<Impl>(async_threads, trading_threads)) {}

IpcRuntime::~IpcRuntime() { stop(); }

Executors IpcRuntime::executors() {
    Impl* impl = impl_.get();
    auto poster = [impl](boost::asio::thread_pool& pool) {
        return [impl, &pool](Task task) {
            if (impl->stopped.load()) return;  // the task is dropped here; its reply answers
            boost::asio::post(pool, [t = std::move(task)]() mutable { t(); });
        };
    };
    return Executors{poster(impl->ipc), poster(impl->async), poster(impl->trading)};
}

void IpcRuntime::stop() {
    if (impl_->stopped.exchange(true)) return;
    impl_->ipc.stop();
    impl_->async.stop();
    impl_->trading.stop();
    impl_->ipc.join();
    impl_->async.join();
    impl_->trading.join();
}

}  // namespace corvane::dispatch

#pragma once
// A mutex whose guarded data stays usable after a holder threw while holding it. Such a lock is
// "poisoned"; the next locker takes it over, reports it once through lock_recovering and goes on
// with the data as the failed holder left it.
#include <cstdint>
#include <exception>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::sync {

// One lock taken over after a panic, as the health panel lists it.
struct RecoveredLock {
    const void* lock = nullptr;
    std::string type;   // short type name of the guarded data
    std::string place;  // "file:line" of the first locking call that took it over
    std::int64_t first_ms = 0;
    std::uint32_t count = 0;
};

// Reports the take-over of a poisoned lock: the first time for a lock a warning is logged
// ("recovered a lock that a panic left poisoned: {type} at {place}; its data is used as the failed
// task left it") and an entry added to the process-wide list; later take-overs only count.
void lock_recovering(const void* lock, std::string_view type_name, const std::source_location& where);

std::vector<RecoveredLock> recovered_locks();

template <class T>
class RecoveringMutex {
public:
    class Guard {
    public:
        Guard(RecoveringMutex& m) : m_(&m), lock_(m.mutex_), exceptions_(std::uncaught_exceptions()) {}
        Guard(Guard&& other) noexcept = default;
        ~Guard() {
            if (m_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) m_->poisoned_ = true;
        }
        T& operator*() const { return m_->value_; }
        T* operator->() const { return &m_->value_; }

    private:
        RecoveringMutex* m_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    // type_name: the full name of the guarded type, as reports name it.
    explicit RecoveringMutex(std::string type_name, T value = T{})
        : type_name_(std::move(type_name)), value_(std::move(value)) {}

    Guard lock(const std::source_location& where = std::source_location::current()) {
        Guard g(*this);
        if (poisoned_) {
            poisoned_ = false;
            lock_recovering(this, type_name_, where);
        }
        return g;
    }

    const std::string& type_name() const { return type_name_; }

private:
    std::string type_name_;
    std::mutex mutex_;
    bool poisoned_ = false;  // guarded by mutex_
    T value_;
};

}  // namespace corvane::sync

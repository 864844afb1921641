#include "core/time/clock.hpp"

namespace corvane {

std::int64_t now_ms() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return ms < 0 ? 0 : ms;  // a clock set before 1970 reads 0
}

namespace {
class SystemClock final : public Clock {
public:
    std::int64_t now_ms() const override { return corvane::now_ms(); }
    std::chrono::steady_clock::time_point steady_now() const override { return std::chrono::steady_clock::now(); }
};
}  // namespace

std::shared_ptr<Clock> system_clock() {
    static auto c = std::make_shared<SystemClock>();
    return c;
}

}  // namespace corvane

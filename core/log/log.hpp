#pragma once
// Logging facade. Every line has a level, a target ("corvane_engine::queue", "orders", ...) and a
// message. Calls the filter drops cost one check; accepted lines are formatted on the caller's
// thread and handed to the writer thread through a bounded queue.
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace corvane::log {

enum class Level { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

std::string_view level_name(Level level);

// Whether a line of this level and target passes the file/stdout filter or any other sink.
bool enabled(Level level, std::string_view target);

// Hands one line to the sinks.
void write(Level level, std::string_view target, std::string message);

}  // namespace corvane::log

// Application targets: corvane_desktop_lib::<module>; engine: corvane_engine::<module>;
// domain library: corvane_agents::<module>.
#define CORVANE_LOG(level, target, ...)                                                   \
    do {                                                                                  \
        if (::corvane::log::enabled((level), (target)))                                   \
            ::corvane::log::write((level), (target), ::fmt::format(__VA_ARGS__));        \
    } while (0)

#define LOG_TRACE(target, ...) CORVANE_LOG(::corvane::log::Level::Trace, target, __VA_ARGS__)
#define LOG_DEBUG(target, ...) CORVANE_LOG(::corvane::log::Level::Debug, target, __VA_ARGS__)
#define LOG_INFO(target, ...) CORVANE_LOG(::corvane::log::Level::Info, target, __VA_ARGS__)
#define LOG_WARN(target, ...) CORVANE_LOG(::corvane::log::Level::Warn, target, __VA_ARGS__)
#define LOG_ERROR(target, ...) CORVANE_LOG(::corvane::log::Level::Error, target, __VA_ARGS__)

#include "core/log/log.hpp"

#include <cstdio>

namespace corvane::log {

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Trace: return "TRACE";
        case Level::Debug: return "DEBUG";
        case Level::Info: return "INFO";
        case Level::Warn: return "WARN";
        case Level::Error: return "ERROR";
    }
    return "INFO";
}

bool enabled(Level level, std::string_view) { return level >= Level::Info; }

void write(Level level, std::string_view target, std::string message) {
    std::fprintf(stderr, "%.*s %.*s: %s\n", static_cast<int>(level_name(level).size()), level_name(level).data(),
                 static_cast<int>(target.size()), target.data(), message.c_str());
}

}  // namespace corvane::log

#include "core/risk/blackout.hpp"

namespace corvane::risk {

bool blackout_covers(const Blackout& b, std::string_view symbol, std::int64_t now_ms) {
    if (now_ms < b.start_ms || now_ms >= b.end_ms) return false;
    if (b.symbols.empty()) return true;
    std::string upper(symbol);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return blackout_covers_upper(b, upper, now_ms);
}

bool blackout_covers_upper(const Blackout& b, std::string_view upper, std::int64_t now_ms) {
    if (now_ms < b.start_ms || now_ms >= b.end_ms) return false;
    if (b.symbols.empty()) return true;
    for (const auto& entry : b.symbols) {
        if (entry.empty() || upper.find(entry) != std::string::npos) return true;
    }
    return false;
}

}  // namespace corvane::risk

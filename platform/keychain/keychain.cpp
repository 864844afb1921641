#include "platform/keychain/keychain.hpp"

#include <charconv>
#include <map>
#include <mutex>

#include <fmt/format.h>

namespace corvane::keychain {
namespace {

constexpr std::string_view kMarker = "\x01parts:";

// The parts count of a stored text: the marker, then an optional "+" and decimal digits (64 bits).
std::optional<std::uint64_t> parts_count(std::string_view stored) {
    if (stored.size() < kMarker.size() || stored.substr(0, kMarker.size()) != kMarker) return std::nullopt;
    std::string_view rest = stored.substr(kMarker.size());
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    for (char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    return n;
}

std::string part_name(std::string_view name, std::uint64_t i) { return fmt::format("{}#{}", name, i); }

std::uint64_t parts_to_remove(Backend& b, std::string_view name) {
    auto stored = b.read(name);
    if (!stored || !*stored) return 0;
    return parts_count(**stored).value_or(0);
}

// Deletes the parts 1..n, ignoring failures. A count written by something else can be absurdly large
// (up to 2^64 - 1): the first part that is not there ends the clean-up.
void remove_parts(Backend& b, std::string_view name, std::uint64_t n) {
    for (std::uint64_t i = 1; i <= n; ++i) {
        auto part = part_name(name, i);
        auto there = b.read(part);
        if (there && !*there) break;
        (void)b.remove(part);
        if (i == n) break;
    }
}

class MemoryBackend final : public Backend {
public:
    Result<std::optional<std::string>> read(std::string_view account) override {
        std::lock_guard l(m_);
        auto it = items_.find(std::string(account));
        if (it == items_.end()) return std::optional<std::string>{};
        return std::optional<std::string>{it->second};
    }
    Status write(std::string_view account, std::string_view value) override {
        std::lock_guard l(m_);
        items_[std::string(account)] = std::string(value);
        return {};
    }
    Status remove(std::string_view account) override {
        std::lock_guard l(m_);
        items_.erase(std::string(account));
        return {};
    }

private:
    std::mutex m_;
    std::map<std::string, std::string> items_;
};

std::mutex g_mutex;
std::shared_ptr<Backend> g_backend;

}  // namespace

std::unique_ptr<Backend> memory_backend() { return std::make_unique<MemoryBackend>(); }

void set_backend(std::shared_ptr<Backend> b) {
    std::lock_guard l(g_mutex);
    g_backend = std::move(b);
}

std::shared_ptr<Backend> backend() {
    std::lock_guard l(g_mutex);
    if (!g_backend) g_backend = secret_service_backend();
    return g_backend;
}

std::optional<std::string> secret_get(std::string_view name) {
    if (name.empty()) return std::nullopt;
    auto b = backend();
    auto read_item = [&](std::string_view n) -> std::optional<std::string> {
        auto r = b->read(n);
        if (!r) return std::nullopt;
        return *r;
    };
    auto stored = read_item(name);
    if (!stored || stored->empty()) return std::nullopt;
    if (stored->size() <= kMarker.size() || std::string_view(*stored).substr(0, kMarker.size()) != kMarker) return stored;
    auto n = parts_count(*stored);
    if (!n) return stored;
    if (*n == 0) return std::nullopt;
    std::string joined;
    for (std::uint64_t i = 1; i <= *n; ++i) {
        auto part = read_item(part_name(name, i));
        if (!part) return std::nullopt;
        joined += *part;
        if (i == *n) break;  // no wrap-around at the largest count
    }
    if (joined.empty()) return std::nullopt;
    return joined;
}

Status secret_set(std::string_view name, std::string_view value) {
    if (name.empty()) return fail("could not save to the system keychain: the item has no name");
    auto b = backend();
    const std::uint64_t n = parts_to_remove(*b, name);
    if (auto w = b->write(name, value); !w) return fail("could not save to the system keychain: " + w.error().message);
    remove_parts(*b, name, n);
    return {};
}

Status secret_delete(std::string_view name) {
    if (name.empty()) return fail("the keychain item has no name");
    auto b = backend();
    const std::uint64_t n = parts_to_remove(*b, name);
    if (auto r = b->remove(name); !r) return r;
    remove_parts(*b, name, n);
    return {};
}

}  // namespace corvane::keychain

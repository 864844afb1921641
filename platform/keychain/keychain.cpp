#include "platform/keychain/keychain.hpp"

#include <map>
#include <mutex>

#include <fmt/format.h>
#include <libsecret/secret.h>

namespace corvane::keychain {
namespace {

const SecretSchema* schema() {
    static const SecretSchema s = [] {
        SecretSchema v{};
        v.name = "com.corvane.desktop.Secret";
        v.flags = SECRET_SCHEMA_NONE;
        v.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        v.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return v;
    }();
    return &s;
}

// The failure text of one libsecret call. Errors of reaching the service (no session bus, no
// daemon, no unlocked collection) say that there is no keychain.
std::string error_text(GError* error) {
    std::string message = error && error->message ? error->message : "unknown error";
    bool unreachable = error && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
                                 error->domain == G_SPAWN_ERROR);
    if (error) g_error_free(error);
    if (unreachable) return fmt::format("No system keychain is available: {}", message);
    return message;
}

class SystemKeychain final : public SecretStore {
public:
    Status write(std::string_view name, std::string_view value) override {
        std::string n(name), v(value);
        std::string label = fmt::format("{}: {}", kService, n);
        GError* error = nullptr;
        gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), v.c_str(), nullptr,
                                                 &error, "service", std::string(kService).c_str(), "account", n.c_str(),
                                                 nullptr);
        if (!ok || error) return fail(error_text(error));
        return {};
    }

    Result<std::optional<std::string>> read_raw(std::string_view name) override {
        std::string n(name);
        GError* error = nullptr;
        gchar* pw = secret_password_lookup_sync(schema(), nullptr, &error, "service", std::string(kService).c_str(),
                                                "account", n.c_str(), nullptr);
        if (error) return fail(error_text(error));
        if (!pw) return std::optional<std::string>{};
        std::string out(pw);
        secret_password_free(pw);
        return std::optional<std::string>(std::move(out));
    }

    Status delete_item(std::string_view name) override {
        std::string n(name);
        GError* error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, "service", std::string(kService).c_str(), "account",
                                   n.c_str(), nullptr);
        if (error) return fail(error_text(error));
        return {};  // nothing to clear is success too
    }
};

class MemoryKeychain final : public SecretStore {
public:
    Status write(std::string_view name, std::string_view value) override {
        std::lock_guard l(m_);
        items_[std::string(name)] = std::string(value);
        return {};
    }
    Result<std::optional<std::string>> read_raw(std::string_view name) override {
        std::lock_guard l(m_);
        auto it = items_.find(std::string(name));
        if (it == items_.end()) return std::optional<std::string>{};
        return std::optional<std::string>(it->second);
    }
    Status delete_item(std::string_view name) override {
        std::lock_guard l(m_);
        items_.erase(std::string(name));
        return {};
    }

private:
    std::mutex m_;
    std::map<std::string, std::string> items_;
};

std::mutex g_store_mutex;
std::unique_ptr<SecretStore> g_store;  // guarded by g_store_mutex

}  // namespace

std::unique_ptr<SecretStore> make_system_keychain() { return std::make_unique<SystemKeychain>(); }
std::unique_ptr<SecretStore> make_memory_keychain() { return std::make_unique<MemoryKeychain>(); }

SecretStore& keychain() {
    std::lock_guard l(g_store_mutex);
    if (!g_store) g_store = make_system_keychain();
    return *g_store;
}

void install_keychain_for_tests(std::unique_ptr<SecretStore> store) {
    std::lock_guard l(g_store_mutex);
    g_store = std::move(store);
}

std::uint64_t parts_count(std::string_view stored) {
    constexpr std::string_view prefix = "\x01parts:";
    if (stored.size() < 8 || !stored.starts_with(prefix)) return 0;
    std::string_view rest = stored.substr(prefix.size());
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    if (rest.empty()) return 0;
    std::uint64_t n = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return 0;
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (n > (UINT64_MAX - d) / 10) return 0;
        n = n * 10 + d;
    }
    return n;
}

namespace {
std::uint64_t stored_parts(std::string_view name, SecretStore& store) {
    auto raw = store.read_raw(name);
    return raw && *raw ? parts_count(**raw) : 0;
}
void delete_parts(std::string_view name, std::uint64_t n, SecretStore& store) {
    for (std::uint64_t i = 1; i <= n; ++i) (void)store.delete_item(fmt::format("{}#{}", name, i));
}
}  // namespace

Status secret_set(std::string_view name, std::string_view value, SecretStore& store) {
    std::uint64_t n = stored_parts(name, store);
    if (auto w = store.write(name, value); !w)
        return fail(fmt::format("could not save to the system keychain: {}", w.error().message));
    delete_parts(name, n, store);
    return {};
}

std::optional<std::string> secret_get(std::string_view name, SecretStore& store) {
    auto raw = store.read_raw(name);
    if (!raw || !*raw || (*raw)->empty()) return std::nullopt;
    std::uint64_t n = parts_count(**raw);
    if (n == 0) return **raw;
    std::string joined;
    for (std::uint64_t i = 1; i <= n; ++i) {
        auto part = store.read_raw(fmt::format("{}#{}", name, i));
        if (!part || !*part) return std::nullopt;
        joined += **part;
    }
    return joined;
}

Status secret_delete(std::string_view name, SecretStore& store) {
    std::uint64_t n = stored_parts(name, store);
    if (auto d = store.delete_item(name); !d) return d;
    delete_parts(name, n, store);
    return {};
}

}  // namespace corvane::keychain

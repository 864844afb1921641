#pragma once
// The system keychain: secrets by item name under the service "com.corvane.desktop", never in a
// file. The Linux backend is the Secret Service (libsecret); without a reachable one every
// operation fails with "No system keychain is available: {reason}".
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result/result.hpp"

namespace corvane::keychain {

inline constexpr std::string_view kService = "com.corvane.desktop";

// One store of items by name. The stored text is kept exactly as given.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Writes the whole value into the item, replacing any earlier value.
    virtual Status write(std::string_view name, std::string_view value) = 0;
    // The stored text exactly as stored; none when there is no such item.
    virtual Result<std::optional<std::string>> read_raw(std::string_view name) = 0;
    // Deletes the item; a missing item counts as success.
    virtual Status delete_item(std::string_view name) = 0;
};

// The Secret Service of the session (libsecret, default collection).
std::unique_ptr<SecretStore> make_system_keychain();

// An in-memory store for tests.
std::unique_ptr<SecretStore> make_memory_keychain();

// The process-wide store: the system keychain unless a test installed another one.
SecretStore& keychain();
void install_keychain_for_tests(std::unique_ptr<SecretStore> store);

// The number N of a stored parts index (the byte 0x01, "parts:" and a decimal N); 0 for any
// other text.
std::uint64_t parts_count(std::string_view stored);

// Saves a secret whole (values are never split), then removes the parts of an earlier split
// value. Failure: "could not save to the system keychain: {reason}".
Status secret_set(std::string_view name, std::string_view value, SecretStore& store = keychain());
// Reads a secret, joining a split value from its parts "{name}#1".."{name}#N"; none when the
// item is missing, empty or unreadable, or a part is missing.
std::optional<std::string> secret_get(std::string_view name, SecretStore& store = keychain());
// Deletes a secret and then the parts of a split value. A missing item is success.
Status secret_delete(std::string_view name, SecretStore& store = keychain());

}  // namespace corvane::keychain

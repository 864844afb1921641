#pragma once
// Secrets (service keys, chat tokens, phone pairing keys, site logins) live in the system keychain,
// never in files: one item per secret, service "com.corvane.desktop", account = the item name.
//
// A value may be stored split: the item then holds the marker 0x01 "parts:" and a decimal count N,
// and the value is the items "{name}#1" ... "{name}#N" joined. Values are always written whole; a
// split value is joined when read and its parts removed when it is overwritten or deleted.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result/result.hpp"

namespace corvane::keychain {

inline constexpr std::string_view kService = "com.corvane.desktop";

// The store beneath the items.
class Backend {
public:
    virtual ~Backend() = default;
    // The stored text exactly as stored; none when there is no such item; an error text when the
    // store cannot be asked.
    virtual Result<std::optional<std::string>> read(std::string_view account) = 0;
    // Creates or replaces the item; the error is the store's description of the failure.
    virtual Status write(std::string_view account, std::string_view value) = 0;
    // Deletes the item; a missing item counts as deleted.
    virtual Status remove(std::string_view account) = 0;
};

// The Secret Service of the desktop session (libsecret). Without a session bus or an unlocked
// keyring its calls fail with the service's message.
std::unique_ptr<Backend> secret_service_backend();
// A store in memory (tests, and a demonstration without a desktop session).
std::unique_ptr<Backend> memory_backend();

// The process-wide store; the Secret Service until start-up or a test sets another.
void set_backend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> backend();

// The value of the named item, joined when split; none for a missing, empty or unreadable item.
std::optional<std::string> secret_get(std::string_view name);
// Writes the value whole; failure "could not save to the system keychain: {}".
Status secret_set(std::string_view name, std::string_view value);
// Deletes the item and the parts of a split value; a missing item counts as deleted.
Status secret_delete(std::string_view name);

}  // namespace corvane::keychain

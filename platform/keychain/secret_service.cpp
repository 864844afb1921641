// The keychain on the desktop's Secret Service, through libsecret.
#include <libsecret/secret.h>

#include <string>

#include "platform/keychain/keychain.hpp"

namespace corvane::keychain {
namespace {

const SecretSchema* schema() {
    static const SecretSchema s = [] {
        SecretSchema x{};
        x.name = "com.corvane.desktop.Secret";
        x.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        x.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        x.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        x.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return x;
    }();
    return &s;
}

std::string take_error(GError* err) {
    std::string m = err && err->message ? err->message : "unknown error";
    if (err) g_error_free(err);
    return m;
}

class SecretServiceBackend final : public Backend {
public:
    Result<std::optional<std::string>> read(std::string_view account) override {
        const std::string acct(account), service(kService);
        GError* err = nullptr;
        gchar* pw = secret_password_lookup_sync(schema(), nullptr, &err, "service", service.c_str(), "account", acct.c_str(),
                                                nullptr);
        if (err) return fail(take_error(err));
        if (!pw) return std::optional<std::string>{};
        std::string v(pw);
        secret_password_free(pw);
        return std::optional<std::string>{std::move(v)};
    }

    Status write(std::string_view account, std::string_view value) override {
        const std::string acct(account), service(kService), v(value);
        const std::string label = std::string(kService) + " " + acct;
        GError* err = nullptr;
        gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), v.c_str(), nullptr, &err,
                                                 "service", service.c_str(), "account", acct.c_str(), nullptr);
        if (err || !ok) return fail(take_error(err));
        return {};
    }

    Status remove(std::string_view account) override {
        const std::string acct(account), service(kService);
        GError* err = nullptr;
        secret_password_clear_sync(schema(), nullptr, &err, "service", service.c_str(), "account", acct.c_str(), nullptr);
        if (err) return fail(take_error(err));
        return {};  // nothing to clear counts as deleted
    }
};

}  // namespace

std::unique_ptr<Backend> secret_service_backend() { return std::make_unique<SecretServiceBackend>(); }

}  // namespace corvane::keychain

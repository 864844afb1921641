#include "platform/net/guard.hpp"

#include <map>

#include "core/text/text.hpp"

namespace corvane::net {
namespace {

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool is_secret_header(const std::string& name, const std::vector<std::string>& secret) {
    if (text::iequals_ascii(name, "authorization") || text::iequals_ascii(name, "cookie") ||
        text::iequals_ascii(name, "proxy-authorization"))
        return true;
    return std::any_of(secret.begin(), secret.end(), [&](const std::string& s) { return text::iequals_ascii(s, name); });
}

constexpr std::string_view private_sentence = "the address points at this computer or a private network";

}  // namespace

bool AddressPolicy::allows(const IpAddress& address, std::uint16_t port) const {
    const std::string t = address.text();
    return std::any_of(allowed.begin(), allowed.end(),
                       [&](const auto& pair) { return pair.second == port && pair.first == t; });
}

Result<std::vector<IpAddress>> guard_resolve(const std::string& host, std::uint16_t port, const Resolver& resolver,
                                             const AddressPolicy& policy) {
    CORVANE_TRY(checked, validate_user_url("https://" + host + "/"));
    (void)checked;
    CORVANE_TRY(addresses, resolver(host));
    if (addresses->empty()) return fail(fmt::format("{} has no address", host));
    std::vector<IpAddress> kept;
    for (const auto& a : *addresses)
        if (!is_private_address(a) || policy.allows(a, port)) kept.push_back(a);
    if (kept.empty()) return fail(fmt::format("{} resolves to this computer or a private network", host));
    return kept;
}

Result<RedirectStep> redirect_guard(const std::string& target, const std::vector<std::string>& requested) {
    if (requested.size() >= 5) return RedirectStep::Stop;
    auto checked = validate_user_url(target);
    if (!checked) return fail("redirect refused: " + checked.error().message);
    return RedirectStep::Follow;
}

GuardedClient::GuardedClient(GuardOptions options) : options_(std::move(options)) {}

Fetched<HttpAnswer> GuardedClient::fetch(HttpRequest request) const {
    auto parsed = parse_url(request.url);
    if (!parsed)
        return std::unexpected(FetchError{FetchErrorKind::Request, {"not a valid address (" + parsed.error().message + ")"}});
    Url current = std::move(*parsed);
    std::vector<std::string> requested;
    // Addresses kept for each host and port in this chain: a name is looked up once.
    std::map<std::pair<std::string, std::uint16_t>, std::vector<IpAddress>> pins;
    const AddressPolicy& policy = options_.policy;

    TransferHooks hooks;
    hooks.check_peer = [&policy](const IpAddress& a, std::uint16_t port) -> std::optional<std::string> {
        if (is_private_address(a) && !policy.allows(a, port)) return std::string(private_sentence);
        return std::nullopt;
    };

    for (;;) {
        if (current.scheme != "http" && current.scheme != "https")
            return std::unexpected(FetchError{FetchErrorKind::Request, {"the address must start with http:// or https://"}});
        current.fragment.reset();
        requested.push_back(current.href());
        hooks.pins.clear();
        if (current.host_kind == HostKind::Domain) {
            const auto key = std::make_pair(current.host, current.effective_port());
            auto it = pins.find(key);
            if (it == pins.end()) {
                auto kept = guard_resolve(current.host, key.second, options_.resolver, policy);
                if (!kept) return std::unexpected(FetchError{FetchErrorKind::Connect, {kept.error().message}});
                it = pins.emplace(key, std::move(*kept)).first;
            }
            hooks.pins.push_back({current.host, key.second, it->second});
        }
        request.url = current.href();
        auto answer = transfer(request, hooks);
        if (!answer) return answer;
        if (!is_redirect(answer->status)) return answer;
        auto location = answer->header("location");
        if (!location) return answer;
        auto target = parse_url(*location, &current);
        const std::string target_text = target ? target->href() : *location;
        auto step = redirect_guard(target_text, requested);
        if (!step) return std::unexpected(FetchError{FetchErrorKind::Request, {step.error().message}});
        if (*step == RedirectStep::Stop) return answer;
        // Another host gets no credentials.
        if (target->origin() != current.origin()) {
            std::erase_if(request.headers,
                          [&](const auto& h) { return is_secret_header(h.first, request.secret_headers); });
        }
        const int status = answer->status;
        if ((status == 303 && request.method != "HEAD") ||
            ((status == 301 || status == 302) && request.method == "POST")) {
            request.method = "GET";
            request.body.clear();
            std::erase_if(request.headers, [](const auto& h) {
                return text::iequals_ascii(h.first, "content-type") || text::iequals_ascii(h.first, "content-length");
            });
        }
        current = std::move(*target);
    }
}

}  // namespace corvane::net

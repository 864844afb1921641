#include "engine/ea_setup/hosts_relay.hpp"

#include <fmt/format.h>

#include "core/text/text.hpp"
#include "engine/ea_setup/probe.hpp"
#include "platform/admin/admin_script.hpp"

namespace corvane::ea_setup {

namespace {

constexpr std::string_view kHostsPath = "/etc/hosts";
constexpr std::string_view kPlistPath = "/Library/LaunchDaemons/com.corvane.portforward.plist";

bool unavailable(const Error& e) { return e.code == admin::kAdminUnavailable; }

}  // namespace

bool valid_host_name(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    std::size_t label = 0;
    for (char c : host) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok || ++label > 63) return false;
    }
    return label > 0;
}

std::string hosts_entry(std::string_view host) { return fmt::format("127.0.0.1 {}", host); }

std::string hosts_only_applescript(std::string_view entry) {
    return fmt::format("do shell script \"printf '\\\\n{}\\\\n' >> /etc/hosts\" with administrator privileges", entry);
}

std::string relay_plist(std::uint16_t bridge_port, std::uint16_t listen_port) {
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "    <key>Label</key>\n"
        "    <string>com.corvane.portforward</string>\n"
        "    <key>ProgramArguments</key>\n"
        "    <array>\n"
        "        <string>/usr/bin/nc</string>\n"
        "        <string>-w</string>\n"
        "        <string>5</string>\n"
        "        <string>127.0.0.1</string>\n"
        "        <string>{}</string>\n"
        "    </array>\n"
        "    <key>Sockets</key>\n"
        "    <dict>\n"
        "        <key>Listener</key>\n"
        "        <dict>\n"
        "            <key>SockNodeName</key>\n"
        "            <string>127.0.0.1</string>\n"
        "            <key>SockServiceName</key>\n"
        "            <string>{}</string>\n"
        "            <key>SockType</key>\n"
        "            <string>stream</string>\n"
        "            <key>SockFamily</key>\n"
        "            <string>IPv4</string>\n"
        "        </dict>\n"
        "    </dict>\n"
        "    <key>inetdCompatibility</key>\n"
        "    <dict>\n"
        "        <key>Wait</key>\n"
        "        <false/>\n"
        "    </dict>\n"
        "    <key>UserName</key>\n"
        "    <string>nobody</string>\n"
        "</dict>\n"
        "</plist>\n",
        listen_port, bridge_port);
}

std::string relay_script(bool add_hosts_line, std::string_view entry, std::uint16_t bridge_port,
                         std::uint16_t listen_port) {
    std::string s = "set -e\n";
    if (add_hosts_line) s += fmt::format("printf '\\n{}\\n' >> /etc/hosts\n", entry);
    s += "launchctl bootout system/com.corvane.portforward >/dev/null 2>&1 || true\n";
    s += "/sbin/pfctl -a 'com.apple/250.Corvane' -F all >/dev/null 2>&1 || true\n";
    s += "rm -f /etc/pf.anchors/com.corvane\n";
    s += fmt::format("cat > {} <<'PLIST'\n", kPlistPath);
    s += relay_plist(bridge_port, listen_port);
    s += "PLIST\n";
    s += fmt::format("chown root:wheel {0}; chmod 644 {0}\n", kPlistPath);
    s += fmt::format("launchctl bootstrap system {}\n", kPlistPath);
    return s;
}

std::string full_run_applescript(std::string_view script_base64) {
    return fmt::format("do shell script \"printf '%s' '{}' | base64 -D | /bin/sh\" with administrator privileges",
                       script_base64);
}

Result<std::string> ensure_hosts_and_relay(const SetupEnv& env, std::string_view host, std::uint16_t bridge_port,
                                           std::uint16_t listen_port) {
    const bool has_entry = hosts_has_entry(host, env.hosts_file);
    const bool relay_needed = listen_port != 0 && listen_port != bridge_port;
    bool full_run = false;
    if (!relay_needed) {
        if (has_entry) return std::string("already set");
    } else {
        const bool reachable = probe_bridge_health(bridge_port);
        if (has_entry && reachable) return std::string("already set");
        full_run = !reachable;
    }

    // The name goes into a script run as administrator: nothing else may reach it.
    if (!valid_host_name(host)) return fail("invalid host name");
    const std::string entry = hosts_entry(host);
    if (!env.admin) return fail("administrator steps are not available on this system");

    if (!full_run) {
        auto ran = env.admin->run_applescript(hosts_only_applescript(entry));
        if (!ran) {
            if (unavailable(ran.error()))
                return fail(fmt::format(
                    "The hosts file cannot be changed from the app on this system. Add this line manually to {}: {}",
                    kHostsPath, entry));
            return std::unexpected(ran.error());
        }
        if (hosts_has_entry(host, env.hosts_file)) return std::string("added");
        return fail(fmt::format("The hosts file was not changed (cancelled?). Add this line manually to {}: {}",
                                kHostsPath, entry));
    }

    const std::string script = relay_script(!has_entry, entry, bridge_port, listen_port);
    auto ran = env.admin->run_applescript(full_run_applescript(text::base64_encode(script)));
    if (!ran) {
        if (unavailable(ran.error())) {
            // No relay on this system: the Expert Advisor has to dial the port the app listens on.
            std::string sentence = fmt::format(
                "Port {} does not reach the app, and this system cannot relay it. Set the bridge port to {} in "
                "Settings (the port the app listens on) and press the button again.",
                bridge_port, listen_port);
            if (!has_entry)
                sentence += fmt::format(" Also add this line to {}: {}", kHostsPath, entry);
            return fail(std::move(sentence));
        }
        return std::unexpected(ran.error());
    }
    if (*ran != 0) return fail("cancelled, or the commands failed");
    for (int i = 0; i < 10; ++i) {
        if (probe_bridge_health(bridge_port))
            return fmt::format("hosts entry set; port {} is relayed to the app (port {})", bridge_port, listen_port);
        if (env.sleep) env.sleep(std::chrono::milliseconds(300));
    }
    if (hosts_has_entry(host, env.hosts_file))
        return fail(fmt::format(
            "Port {0} still does not reach the app. Another program (a web server, Docker) may be using port {0}: "
            "stop it and press the button again. If nothing else uses it, restart the computer; the relay starts "
            "with it.",
            bridge_port));
    return fail("Nothing was changed (cancelled?).");
}

}  // namespace corvane::ea_setup

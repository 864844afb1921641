// corvane-sni-watcher watch FILE
// corvane-sni-watcher menu SERVICE PATH
// corvane-sni-watcher activate SERVICE PATH ID
// corvane-sni-watcher secondary SERVICE PATH
//
// A minimal status-notifier host for tests, on the session bus (GIO only).
//   watch     owns org.kde.StatusNotifierWatcher and appends "SERVICE PATH" to FILE for every item
//             that registers, until stopped.
//   menu      prints the item's title ("title\t<text>", line breaks as \n), then one line per entry
//             of its menu's top level: "item\t<id>\t<enabled 0|1>\t<label>" or "separator\t<id>".
//   activate  clicks the menu entry with that id.
//   secondary the icon's secondary (middle) click.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

struct Watch {
    std::string file;
    GPtrArray* items = nullptr;  // "SERVICE/PATH" texts
};

void on_method(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
        const gchar* arg = nullptr;
        g_variant_get(parameters, "(&s)", &arg);
        // An item names its object path (served on the caller's connection) or its bus name.
        std::string service = arg[0] == '/' ? sender : arg;
        std::string path = arg[0] == '/' ? arg : "/StatusNotifierItem";
        std::string entry = service + path;
        g_ptr_array_add(watch->items, g_strdup(entry.c_str()));
        if (FILE* f = std::fopen(watch->file.c_str(), "a")) {
            std::fprintf(f, "%s %s\n", service.c_str(), path.c_str());
            std::fclose(f);
        }
        g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                      "StatusNotifierItemRegistered", g_variant_new("(s)", entry.c_str()), nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                      gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    std::string_view p(name);
    if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (p == "ProtocolVersion") return g_variant_new_int32(0);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    for (guint i = 0; i < watch->items->len; ++i) {
        g_variant_builder_add(&b, "s", static_cast<const char*>(g_ptr_array_index(watch->items, i)));
    }
    return g_variant_builder_end(&b);
}

int watch(const char* file) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "corvane-sni-watcher: no session bus: %s\n", error->message);
        return 1;
    }
    Watch state{file, g_ptr_array_new_with_free_func(g_free)};
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
    if (!g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, &state,
                                           nullptr, &error)) {
        std::fprintf(stderr, "corvane-sni-watcher: %s\n", error->message);
        return 1;
    }
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    guint reply = 0;
    if (owned) g_variant_get(owned, "(u)", &reply);
    if (reply != 1) {
        std::fprintf(stderr, "corvane-sni-watcher: could not own org.kde.StatusNotifierWatcher\n");
        return 1;
    }
    g_variant_unref(owned);
    // Ready: the file exists once the name is owned.
    if (FILE* f = std::fopen(file, "a")) std::fclose(f);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}

GVariant* call(GDBusConnection* bus, const char* service, const char* path, const char* iface, const char* method,
               GVariant* args, const char* type) {
    GError* error = nullptr;
    GVariant* out = g_dbus_connection_call_sync(bus, service, path, iface, method, args, G_VARIANT_TYPE(type),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!out) {
        std::fprintf(stderr, "corvane-sni-watcher: %s.%s: %s\n", iface, method, error->message);
        std::exit(1);
    }
    return out;
}

std::string item_property_string(GDBusConnection* bus, const char* service, const char* path, const char* name) {
    GVariant* got = call(bus, service, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), "(v)");
    GVariant* value = nullptr;
    g_variant_get(got, "(v)", &value);
    std::string out = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    g_variant_unref(got);
    return out;
}

std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
    return out;
}

int menu(const char* service, const char* path) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return 1;
    std::printf("title\t%s\n", escaped(item_property_string(bus, service, path, "Title")).c_str());
    std::string menu_path = item_property_string(bus, service, path, "Menu");
    const char* props[] = {"label", "type", "enabled", nullptr};
    GVariant* layout = call(bus, service, menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                            g_variant_new("(ii^as)", 0, -1, props), "(u(ia{sv}av))");
    guint revision = 0;
    gint32 root_id = 0;
    GVariant* root_props = nullptr;
    GVariantIter* children = nullptr;
    g_variant_get(layout, "(u(i@a{sv}av))", &revision, &root_id, &root_props, &children);
    GVariant* child = nullptr;
    while (g_variant_iter_next(children, "v", &child)) {
        gint32 id = 0;
        GVariant* child_props = nullptr;
        GVariantIter* grand = nullptr;
        g_variant_get(child, "(i@a{sv}av)", &id, &child_props, &grand);
        GVariantDict dict;
        g_variant_dict_init(&dict, child_props);
        const gchar* type = nullptr;
        const gchar* label = "";
        gboolean enabled = TRUE;
        g_variant_dict_lookup(&dict, "type", "&s", &type);
        g_variant_dict_lookup(&dict, "label", "&s", &label);
        g_variant_dict_lookup(&dict, "enabled", "b", &enabled);
        if (type && std::string_view(type) == "separator") {
            std::printf("separator\t%d\n", id);
        } else {
            std::printf("item\t%d\t%d\t%s\n", id, enabled ? 1 : 0, escaped(label).c_str());
        }
        g_variant_dict_clear(&dict);
        g_variant_iter_free(grand);
        g_variant_unref(child_props);
        g_variant_unref(child);
    }
    g_variant_iter_free(children);
    g_variant_unref(root_props);
    g_variant_unref(layout);
    return 0;
}

int activate(const char* service, const char* path, const char* id) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return 1;
    std::string menu_path = item_property_string(bus, service, path, "Menu");
    GVariant* done = call(bus, service, menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                          g_variant_new("(isvu)", std::atoi(id), "clicked", g_variant_new_int32(0), 0u), "()");
    g_variant_unref(done);
    return 0;
}

int secondary(const char* service, const char* path) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return 1;
    GVariant* done = call(bus, service, path, "org.kde.StatusNotifierItem", "SecondaryActivate",
                          g_variant_new("(ii)", 0, 0), "()");
    g_variant_unref(done);
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: corvane-sni-watcher watch FILE | menu SERVICE PATH | activate SERVICE PATH ID | secondary "
                 "SERVICE PATH\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string_view mode(argv[1]);
    if (mode == "watch" && argc == 3) return watch(argv[2]);
    if (mode == "menu" && argc == 4) return menu(argv[2], argv[3]);
    if (mode == "activate" && argc == 5) return activate(argv[2], argv[3], argv[4]);
    if (mode == "secondary" && argc == 4) return secondary(argv[2], argv[3]);
    return usage();
}

/*
 * Plays the StatusNotifier watcher for a tray item that may live in the same process and answer
 * from the same main loop. A test waits for `owned`, then for an entry in `registered`, and only
 * then reads properties or menus, because those calls go to the `sender` noted at registration.
 * `property` and `menu` both go through `call`, which starts an asynchronous D-Bus call and turns
 * the loop until the reply is stored; a blocking call would stop the item from answering.
 */
#pragma once

// A panel's side of the tray on the test's private session bus: the test owns the StatusNotifier
// watcher name, sees items register, reads their properties and drives their menus through the
// dbusmenu interface. Every wait turns the default GLib main context, where the replies arrive.

#include <gio/gio.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "shell/ui_loop_wait.h"

namespace tavrin::testing {

// GDBus checks incoming arguments against this description before the handler runs, so `on_call`
// can unpack one string without a type check. Neither method has an out argument, so one empty
// reply fits both.
inline constexpr const char* WatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "</interface></node>";

// The menu's items by label, read from its layout.
inline std::map<std::string, gint32> menu_items(GVariant* layout_reply) {
  // Expects a `GetLayout` reply: a revision, then the root as id, properties and children. Only
  // the root's direct children are read. An entry without a label is left out, and of two with the
  // same label the later id stays.
  std::map<std::string, gint32> items;
  guint32 revision = 0;
  GVariant* layout = nullptr;
  g_variant_get(layout_reply, "(u@(ia{sv}av))", &revision, &layout);
  // Index 2 is the children array. Each child is boxed in a variant, which has to be opened before
  // its id and properties can be read.
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    g_variant_get_child(child, 0, "i", &id);
    GVariant* properties = g_variant_get_child_value(child, 1);
    const gchar* label = nullptr;
    // "&s" lends a pointer into `properties`; the map's key copies the text before that is
    // released.
    if (g_variant_lookup(properties, "label", "&s", &label) != FALSE) items[label] = id;
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  return items;
}

// A panel's watcher, on a connection of its own.
class Watcher {
 public:
  Watcher() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // `g_bus_get_sync` would hand out the connection shared by the whole process; this one gives
    // the watcher a bus name apart from the item's. The message bus flag makes GLib say hello to
    // the bus, without which there would be no unique name.
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(WatcherXml, nullptr);
    static const GDBusInterfaceVTable VTable{&Watcher::on_call, &Watcher::on_get, nullptr, {}};
    // The object is registered before the name is requested, so whoever sees the name appear finds
    // the object behind it. The registration keeps its own reference to the interface description,
    // so the node can be released afterwards.
    object_ = g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", node->interfaces[0], &VTable,
                                                this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // The name is acquired through the main context, so `owned` is still false when the
    // constructor returns and turns true only while the loop is being turned.
    owner_ = g_bus_own_name_on_connection(
        connection_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) { static_cast<Watcher*>(self)->owned = true; }, nullptr, this,
        nullptr);
  }
  // Undoes the constructor in reverse: the name goes first, so items stop finding the watcher
  // before its object and connection go.
  ~Watcher() {
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(connection_, object_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // A method call to the item's side, awaited in the UI loop (the item answers from it).
  GVariant* call(const std::string& path, const char* interface, const char* method, GVariant* parameters) {
    struct Pending {
      bool done = false;
      GVariant* reply = nullptr;
    } pending;
    // Takes over `parameters` when it is floating, as a fresh `g_variant_new` is. The call fails
    // after 10000 ms without an answer.
    g_dbus_connection_call(
        connection_, sender.c_str(), path.c_str(), interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
        10000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* out = static_cast<Pending*>(data);
          // The error is dropped, so a failed call shows as a null reply. A reply that is not null
          // belongs to the caller of `call`, who must unref it.
          out->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          out->done = true;
        },
        &pending);
    EXPECT_TRUE(spin_until([&] { return pending.done; })) << method;
    return pending.reply;
  }

  // The items of the menu at `menu_path` by label; none when the item does not answer.
  std::map<std::string, gint32> menu(const std::string& menu_path) {
    // Parent 0 is the root, depth -1 asks for all levels, and the empty name list asks for every
    // property, the label among them.
    GVariant* layout = call(menu_path, "com.canonical.dbusmenu", "GetLayout",
                            g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (layout == nullptr) return {};
    auto items = menu_items(layout);
    g_variant_unref(layout);
    return items;
  }

  // Reads one property of the item as text. Failures come back as marker strings, so a comparison
  // in a test fails and shows what happened instead of crashing on null.
  std::string property(const std::string& path, const char* name) {
    GVariant* reply =
        call(path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (reply == nullptr) return "<no answer>";
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    // An object path is a type of its own in D-Bus, and `Menu` is one, so both types are accepted.
    // The text is copied into `value` before the variants are released.
    std::string value = g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING) != FALSE ||
                                g_variant_is_of_type(boxed, G_VARIANT_TYPE_OBJECT_PATH) != FALSE
                            ? g_variant_get_string(boxed, nullptr)
                            : "<not text>";
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return value;
  }

  // These three are written by callbacks from the main context and read by the test between turns
  // of the loop, so they have no lock.
  bool owned = false;
  std::string sender;
  std::vector<std::string> registered;

 private:
  static void on_call(GDBusConnection*, const gchar* caller, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<Watcher*>(self_ptr);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const gchar* item = nullptr;
      g_variant_get(parameters, "(&s)", &item);
      // The caller's unique bus name is kept because an item may register with an object path
      // alone, which does not say whom to call. A later registration replaces it, while
      // `registered` keeps them all in order.
      self->sender = caller;
      self->registered.emplace_back(item);
    }
    // Answers both methods, the host's registration too; a caller left without a reply would wait
    // until its timeout.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  // Reports a host as present, so an item that asks finds a panel to be shown on. The values are
  // returned floating and GDBus takes them over.
  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                          gpointer) {
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
  }

  GDBusConnection* connection_ = nullptr;
  guint object_ = 0;
  guint owner_ = 0;
};

}  // namespace tavrin::testing

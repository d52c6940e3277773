// The stand-in desktop services themselves, called as an application calls
// the real ones: the global-shortcuts portal and the notification area. The
// shell's tests trust what these answer, so each answer is checked here.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/bus_service.hpp"
#include "support/desktop.hpp"
#include "support/shortcuts_portal.hpp"

namespace tevani::e2e {
namespace {

using namespace std::chrono_literals;

// Copies share the one reference to the parameters, so a Heard returned by signal() can be read
// only while its Client is alive.
struct Heard {
  std::string sender;
  std::string path;
  std::string interface;
  std::string signal;
  GVariant* parameters = nullptr;  // owned by the client that heard it
};

// An application's connection to the test's bus: it calls, and keeps every
// signal it subscribed to.
class Client {
 public:
  // The new context becomes the thread's default because GDBus delivers a signal to the context
  // that was the default when it was subscribed to. Handlers then run only while signal() iterates
  // that context, on the test's own thread. The defaults form a stack, so with two clients on one
  // thread the later one must be destroyed first, and a client has to call listen() while its own
  // context is on top.
  explicit Client(const std::string& address) : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    bus_ = connect_to_bus(address, &error);
    if (bus_ == nullptr) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
    }
  }
  // Unsubscribing comes first because the handlers hold a plain pointer to this client. The
  // context is popped before its last reference goes, and popping requires it to be on top of the
  // thread's stack.
  ~Client() {
    for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_, id);
    for (auto& heard : heard_) g_variant_unref(heard.parameters);
    if (bus_ != nullptr) g_object_unref(bus_);
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  std::string name() const { return g_dbus_connection_get_unique_name(bus_); }
  // The caller's part of the portal's handles.
  std::string handle_part() const {
    // The portal builds its handles from the caller's unique name without the colon and with
    // underscores for dots: ":1.42" becomes "1_42".
    std::string part = name().substr(1);
    for (char& c : part)
      if (c == '.') c = '_';
    return part;
  }

  // The reply, as GVariant text with its types; empty, with a failure recorded, when the call
  // fails.
  std::string call(const std::string& destination, const std::string& path,
                   const std::string& interface, const std::string& method, GVariant* parameters) {
    // The call blocks for at most ten seconds and does not run this client's context. Signals that
    // arrive meanwhile stay queued, and heard() does not change until signal() is next called. The
    // tests rely on that when they ask for signal heard() + 1 after a call.
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, destination.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters,
        nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (reply == nullptr) {
      ADD_FAILURE() << method << ": " << error->message;
      g_error_free(error);
      return "";
    }
    gchar* text = g_variant_print(reply, TRUE);
    std::string printed = text;
    g_free(text);
    g_variant_unref(reply);
    return printed;
  }

  // Keeps the signals of `interface` that come from `sender`.
  void listen(const std::string& sender, const std::string& interface) {
    // The nulls leave signal name, object path and first argument open, so whatever the sender
    // emits on the interface is kept. A handler is given the sender's unique name even when the
    // subscription used a well-known one, which is why tests compare Heard::sender with
    // portal_owner().
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        bus_, sender.c_str(), interface.c_str(), nullptr, nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar* from, const gchar* path, const gchar* from_interface,
           const gchar* signal, GVariant* parameters, gpointer data) noexcept {
          // The parameters are only lent for the duration of the handler; the extra reference
          // keeps them until the destructor releases it.
          static_cast<Client*>(data)->heard_.push_back(
              {from, path, from_interface, signal, g_variant_ref(parameters)});
        },
        this, nullptr));
  }

  // The `count`th signal heard, waiting for it.
  std::optional<Heard> signal(std::size_t count, std::chrono::milliseconds timeout = 10s) {
    // Counting starts at 1 with the first signal this client ever heard, over all its
    // subscriptions, so a signal already kept is returned without waiting. The context is polled
    // without blocking, with a 10 ms sleep when nothing was dispatched; a blocking iteration could
    // sleep past the deadline when no signal comes.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (heard_.size() < count && std::chrono::steady_clock::now() < deadline)
      if (!g_main_context_iteration(context_, FALSE)) g_usleep(10'000);
    if (heard_.size() < count) return std::nullopt;
    return heard_[count - 1];
  }
  std::size_t heard() const { return heard_.size(); }

 private:
  GMainContext* context_;
  GDBusConnection* bus_ = nullptr;
  std::vector<guint> subscriptions_;
  std::vector<Heard> heard_;
};

// GVariant text with the types that plain text leaves open.
std::string printed(GVariant* value) {
  gchar* text = g_variant_print(value, TRUE);
  std::string out = text;
  g_free(text);
  return out;
}

// --- The global-shortcuts portal ----------------------------------------------

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* shortcuts_interface = "org.freedesktop.portal.GlobalShortcuts";

// The members are declared in the order they depend on each other: the desktop brings the bus that
// the portal and the application connect to, and destruction in reverse takes both off before the
// desktop goes. Responses and shortcut signals land in one list in the application, so both kinds
// count towards signal().
class ShortcutsPortalTest : public ::testing::Test {
 protected:
  Desktop desktop{Session::x11, Tray::none};
  ShortcutsPortal portal{desktop.bus_address()};
  Client app{desktop.bus_address()};

  void SetUp() override {
    // Subscribing before a test makes its first portal call means that no Response can go by
    // unheard.
    app.listen(portal_name, "org.freedesktop.portal.Request");
    app.listen(portal_name, shortcuts_interface);
  }

  // The unique name that owns the portal's name: the sender of its signals.
  std::string portal_owner() {
    const std::string reply =
        app.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "GetNameOwner", g_variant_new("(s)", portal_name));
    // Two characters are cut in front and three behind: "(':1.5',)" has nine, so four remain from
    // the third on, ":1.5".
    return reply.substr(2, reply.size() - 5);  // ('...',)
  }

  // Opens a session as an application does and returns its handle.
  std::string open_session() {
    app.call(portal_name, portal_path, shortcuts_interface, "CreateSession",
             g_variant_new_parsed("({'handle_token': <'open'>, 'session_handle_token': <'s'>},)"));
    // The call above dispatched nothing, so the next signal to be heard is the Response to it,
    // provided that earlier signals were already collected.
    auto response = app.signal(app.heard() + 1);
    if (!response) return "";
    const gchar* session = nullptr;
    // Child 0 is the response code, which is not looked at here; a refused session shows as a
    // missing handle, and so as an empty result that the tests assert against.
    GVariant* results = g_variant_get_child_value(response->parameters, 1);
    // The "&s" format lends a pointer into the results, so the handle is copied into a string
    // before they are released.
    g_variant_lookup(results, "session_handle", "&s", &session);
    std::string handle = session != nullptr ? session : "";
    g_variant_unref(results);
    return handle;
  }

  // Binds `shortcuts` (GVariant text of a(sa{sv})) and returns the response signal.
  std::optional<Heard> bind(const std::string& session, const std::string& shortcuts) {
    // The "objectpath" keyword gives the session its D-Bus type, since quoted text alone would
    // parse as a plain string, and the "@" annotation lets an empty list parse too. The finished
    // text serves as a format for g_variant_new_parsed, which aborts on invalid text and reads a
    // percent sign as a request for another argument.
    const std::string parameters = "(objectpath '" + session + "', @a(sa{sv}) " + shortcuts +
                                   ", 'wayland:parent', {'handle_token': <'bind'>})";
    app.call(portal_name, portal_path, shortcuts_interface, "BindShortcuts",
             g_variant_new_parsed(parameters.c_str()));
    return app.signal(app.heard() + 1);
  }
};

struct SessionCase {
  const char* name;
  const char* options;        // CreateSession's, as GVariant text
  const char* request_token;  // the end of the request handle; any when null
  const char* session_token;  // the end of the session handle; any when null
};

// googletest finds this function through the parameter's type and prints the case's name in its
// messages, where it would otherwise dump the bytes of the struct.
void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

class PortalSessionTest : public ShortcutsPortalTest,
                          public ::testing::WithParamInterface<SessionCase> {};

TEST_P(PortalSessionTest, AnswersOnTheRequestTheCallerNamedWithTheSessionItNamed) {
  // The trailing comma makes a tuple of one member: "{'handle_token': <'only'>}" becomes
  // "({'handle_token': <'only'>},)". The case without tokens spells out "@a{sv}" because an empty
  // dictionary gives the parser no type to infer.
  const std::string options = std::string("(") + GetParam().options + ",)";
  const std::string reply = app.call(portal_name, portal_path, shortcuts_interface, "CreateSession",
                                     g_variant_new_parsed(options.c_str()));
  const std::string requests = std::string(portal_path) + "/request/" + app.handle_part() + "/";
  const std::string sessions = std::string(portal_path) + "/session/" + app.handle_part() + "/";
  ASSERT_TRUE(reply.starts_with("(objectpath '" + requests)) << reply;
  // The prefix "(objectpath '" is 13 characters long and the ending "',)" is 3; the assertion
  // above ensures that both offsets lie within the reply.
  const std::string request = reply.substr(13, reply.size() - 13 - 3);
  if (GetParam().request_token) {
    EXPECT_EQ(request, requests + GetParam().request_token);
  }

  // This test makes no earlier portal call, so the first signal of all must be the Response, sent
  // on the handle that the call returned.
  auto response = app.signal(1);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->sender, portal_owner());
  EXPECT_EQ(response->path, request);
  EXPECT_EQ(response->interface, "org.freedesktop.portal.Request");
  EXPECT_EQ(response->signal, "Response");
  // Starting away from the expected 0 keeps a code that was never filled in from passing the
  // check.
  guint code = 99;
  GVariant* results = nullptr;
  g_variant_get(response->parameters, "(u@a{sv})", &code, &results);
  EXPECT_EQ(code, 0u);
  const gchar* session = nullptr;
  // The session text points into the results, which therefore stay referenced until the last
  // comparison is done.
  ASSERT_TRUE(g_variant_lookup(results, "session_handle", "&s", &session)) << printed(results);
  EXPECT_TRUE(std::string(session).starts_with(sessions)) << session;
  if (GetParam().session_token) {
    EXPECT_EQ(session, sessions + GetParam().session_token);
  }
  EXPECT_EQ(portal.session(), session);
  g_variant_unref(results);
}

INSTANTIATE_TEST_SUITE_P(
    Options, PortalSessionTest,
    ::testing::Values(
        SessionCase{"BothTokens", "{'handle_token': <'req1'>, 'session_handle_token': <'sess1'>}",
                    "req1", "sess1"},
        SessionCase{"NoTokens", "@a{sv} {}", nullptr, nullptr},
        SessionCase{"RequestTokenOnly", "{'handle_token': <'only'>}", "only", nullptr}),
    [](const auto& test) { return std::string(test.param.name); });

struct TriggerCase {
  const char* name;
  ShortcutsPortal::TriggerNamer namer;  // the portal's default when empty
  const char* shortcuts;                // BindShortcuts' a(sa{sv}), as GVariant text
  std::vector<ShortcutRequest> recorded;
  const char* reported;  // the Response's shortcuts, as GVariant text
};

void PrintTo(const TriggerCase& c, std::ostream* os) { *os << c.name; }

class PortalTriggerTest : public ShortcutsPortalTest,
                          public ::testing::WithParamInterface<TriggerCase> {};

// One bind is checked from both ends: the Response that the application receives, compared as a
// whole in GVariant text, and the request that the portal recorded for the test.
TEST_P(PortalTriggerTest, RecordsTheBindAndReportsEachShortcutsTrigger) {
  const std::string session = open_session();
  ASSERT_FALSE(session.empty());
  // The namer has to be in place before the bind, because the Response already carries the texts
  // it makes.
  if (GetParam().namer) portal.name_triggers(GetParam().namer);
  auto response = bind(session, GetParam().shortcuts);
  ASSERT_TRUE(response);
  // The last part is the handle_token that bind() passes, so for a caller named ":1.7" the path
  // ends in "/request/1_7/bind".
  EXPECT_EQ(response->path, std::string(portal_path) + "/request/" + app.handle_part() + "/bind");
  EXPECT_EQ(printed(response->parameters),
            std::string("(uint32 0, {'shortcuts': <") + GetParam().reported + ">})");

  auto recorded = portal.wait_for_bind();
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->session, session);
  EXPECT_EQ(recorded->parent_window, "wayland:parent");
  EXPECT_EQ(recorded->sender, app.name());
  // Equal sizes are asserted, not just expected, because the loop indexes both lists by the same
  // number.
  ASSERT_EQ(recorded->shortcuts.size(), GetParam().recorded.size());
  for (std::size_t i = 0; i < GetParam().recorded.size(); ++i) {
    EXPECT_EQ(recorded->shortcuts[i].id, GetParam().recorded[i].id);
    EXPECT_EQ(recorded->shortcuts[i].description, GetParam().recorded[i].description);
    EXPECT_EQ(recorded->shortcuts[i].preferred_trigger, GetParam().recorded[i].preferred_trigger);
  }
}

// A preferred trigger comes back as trigger_description: unchanged by default, so
// "CTRL+SHIFT+space" stays as it is, or through the namer, which turns "F1" into "Press F1". A
// shortcut without one is recorded with an empty trigger and reported with an empty description,
// not with the key left out. Two shortcuts keep their order.
INSTANTIATE_TEST_SUITE_P(
    Triggers, PortalTriggerTest,
    ::testing::Values(
        TriggerCase{"PreferredTriggerByDefault",
                    {},
                    "[('capture', {'description': <'Capture'>, 'preferred_trigger': "
                    "<'CTRL+SHIFT+space'>})]",
                    {{"capture", "Capture", "CTRL+SHIFT+space"}},
                    "[('capture', {'description': <'Capture'>, 'trigger_description': "
                    "<'CTRL+SHIFT+space'>})]"},
        TriggerCase{"NonePreferred",
                    {},
                    "[('capture', {'description': <'Capture'>})]",
                    {{"capture", "Capture", ""}},
                    "[('capture', {'description': <'Capture'>, 'trigger_description': <''>})]"},
        TriggerCase{"NamedByTheTest",
                    [](const ShortcutRequest& s) { return "Press " + s.preferred_trigger; },
                    "[('a', {'description': <'A'>, 'preferred_trigger': <'F1'>}), "
                    "('b', {'description': <'B'>, 'preferred_trigger': <'F2'>})]",
                    {{"a", "A", "F1"}, {"b", "B", "F2"}},
                    "[('a', {'description': <'A'>, 'trigger_description': <'Press F1'>}), "
                    "('b', {'description': <'B'>, 'trigger_description': <'Press F2'>})]"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ShortcutsPortalTest, ABindTheUserCancelsEndsWithItsCodeAndNoShortcuts) {
  const std::string session = open_session();
  ASSERT_FALSE(session.empty());
  // The code is set once the session is open and before the bind it is meant for. A cancelled bind
  // is still recorded, so a test can see what the application asked for.
  portal.answer_binds(1);
  auto response = bind(session, "[('capture', {'description': <'Capture'>})]");
  ASSERT_TRUE(response);
  // The empty dictionary is printed with its type, as there are no entries to show it.
  EXPECT_EQ(printed(response->parameters), "(uint32 1, @a{sv} {})");
  auto recorded = portal.wait_for_bind();
  ASSERT_TRUE(recorded);
  ASSERT_EQ(recorded->shortcuts.size(), 1u);
  EXPECT_EQ(recorded->shortcuts[0].id, "capture");
}

TEST_F(ShortcutsPortalTest, ServesItsVersion) {
  // The angle brackets are the variant in which the standard Get method wraps a property's value.
  EXPECT_EQ(app.call(portal_name, portal_path, "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new("(ss)", shortcuts_interface, "version")),
            "(<uint32 1>,)");
}

struct PressCase {
  const char* name;
  std::function<void(ShortcutsPortal&)> act;
  const char* signal;
  const char* id;
  const char* rest;  // the parameters after the session and the id, bar a timestamp
};

void PrintTo(const PressCase& c, std::ostream* os) { *os << c.name; }

class PortalPressTest : public ShortcutsPortalTest,
                        public ::testing::WithParamInterface<PressCase> {};

TEST_P(PortalPressTest, TellsTheSessionsOwnerFromThePortal) {
  const std::string session = open_session();
  ASSERT_FALSE(session.empty());
  ASSERT_TRUE(bind(session,
                   "[('capture', {'description': <'Capture'>, 'preferred_trigger': <'F9'>}), "
                   "('other', {'description': <'Other'>, 'preferred_trigger': <'F10'>})]"));
  // By now the application has heard two signals, the Responses to opening the session and to the
  // bind, so the signal that the act causes is the third.
  GetParam().act(portal);
  auto heard = app.signal(app.heard() + 1);
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->sender, portal_owner());
  EXPECT_EQ(heard->path, portal_path);
  EXPECT_EQ(heard->interface, shortcuts_interface);
  EXPECT_EQ(heard->signal, GetParam().signal);
  GVariant* first = g_variant_get_child_value(heard->parameters, 0);
  // The session arrives as an object path, which g_variant_get_string reads as well as a plain
  // string.
  EXPECT_EQ(g_variant_get_string(first, nullptr), session);
  g_variant_unref(first);
  std::string rest;
  // The loop starts after the session and leaves out 64-bit unsigned members, so a timestamp does
  // not take part in the comparison. What remains is joined with commas, which lets one expected
  // text cover signals with different numbers of parameters.
  for (gsize i = 1; i < g_variant_n_children(heard->parameters); ++i) {
    GVariant* child = g_variant_get_child_value(heard->parameters, i);
    if (!g_variant_is_of_type(child, G_VARIANT_TYPE_UINT64))
      rest += (rest.empty() ? "" : ", ") + printed(child);
    g_variant_unref(child);
  }
  EXPECT_EQ(rest, GetParam().rest);
}

// An activation without a token has an empty options dictionary, not an empty token. A changed
// trigger is announced with the full list of bound shortcuts: "capture" gets "Super+C" while
// "other" is repeated with its "F10".
INSTANTIATE_TEST_SUITE_P(
    Signals, PortalPressTest,
    ::testing::Values(
        PressCase{"ActivatedWithToken", [](ShortcutsPortal& p) { p.activate("capture", "tok-1"); },
                  "Activated", "capture", "'capture', {'activation_token': <'tok-1'>}"},
        PressCase{"ActivatedWithoutToken", [](ShortcutsPortal& p) { p.activate("other"); },
                  "Activated", "other", "'other', @a{sv} {}"},
        PressCase{"Deactivated", [](ShortcutsPortal& p) { p.deactivate("capture"); }, "Deactivated",
                  "capture", "'capture', @a{sv} {}"},
        PressCase{"TriggerChanged",
                  [](ShortcutsPortal& p) { p.change_trigger("capture", "Super+C"); },
                  "ShortcutsChanged", "",
                  "[('capture', {'description': <'Capture'>, 'trigger_description': "
                  "<'Super+C'>}), ('other', {'description': <'Other'>, 'trigger_description': "
                  "<'F10'>})]"}),
    [](const auto& test) { return std::string(test.param.name); });

// --- The notification area ------------------------------------------------------

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";

bool owned(Client& client, const char* name) {
  return client.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "NameHasOwner", g_variant_new("(s)", name)) == "(true,)";
}

TEST(NotificationAreaTest, IsOnTheBusFromTheStartOrWhenStarted) {
  Desktop with{Session::x11, Tray::stand_in};
  Client seen_with(with.bus_address());
  EXPECT_TRUE(owned(seen_with, watcher_name));

  // The first desktop is still running with its notification area, so the expectation below also
  // shows that the two desktops do not share a bus.
  Desktop without{Session::x11, Tray::none};
  Client seen_without(without.bus_address());
  EXPECT_FALSE(owned(seen_without, watcher_name));
  EXPECT_EQ(without.notification_area(), nullptr);
  // The name is checked straight after each step with no waiting, so starting must not return
  // before the name is owned, nor stopping before it is given up.
  without.start_notification_area();
  EXPECT_TRUE(owned(seen_without, watcher_name));
  without.stop_notification_area();
  EXPECT_FALSE(owned(seen_without, watcher_name));
}

struct ItemCase {
  const char* name;
  const char* registered;  // what the item passes
  bool by_path;            // it names an object of its own connection
};

void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.name; }

class NotificationItemTest : public ::testing::TestWithParam<ItemCase> {
 protected:
  Desktop desktop{Session::x11, Tray::stand_in};
  Client item{desktop.bus_address()};
};

TEST_P(NotificationItemTest, KeepsTheItemAndAnnouncesIt) {
  // The subscription precedes the registration, or the announcement could pass before anyone
  // listens.
  item.listen(watcher_name, watcher_name);
  item.call(watcher_name, "/StatusNotifierWatcher", watcher_name, "RegisterStatusNotifierItem",
            g_variant_new("(s)", GetParam().registered));
  // An item that passes only a path is kept under its connection's unique name followed by that
  // path, such as ":1.5/org/ayatana/NotificationItem/quill"; a bus name is kept as given.
  const std::string expected =
      GetParam().by_path ? item.name() + GetParam().registered : GetParam().registered;
  // Waiting here also orders the test: the service updates its property before it announces the
  // item, so the read below finds the new list. The PropertiesChanged signal in between belongs to
  // an interface this client did not subscribe to and is not counted.
  auto announced = item.signal(1);
  ASSERT_TRUE(announced);
  EXPECT_EQ(announced->signal, "StatusNotifierItemRegistered");
  EXPECT_EQ(printed(announced->parameters), "('" + expected + "',)");
  // The dictionary is compared as text, so its entries have to come in the order in which the
  // service's XML declares the properties.
  EXPECT_EQ(item.call(watcher_name, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
                      "GetAll", g_variant_new("(s)", watcher_name)),
            "({'RegisteredStatusNotifierItems': <['" + expected +
                "']>, 'IsStatusNotifierHostRegistered': <true>, 'ProtocolVersion': <0>},)");
  ASSERT_NE(desktop.notification_area(), nullptr);
  auto calls = desktop.notification_area()->calls();
  // Property reads are not recorded as calls, so the registration is the single entry despite the
  // GetAll before it.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].sender, item.name());
}

INSTANTIATE_TEST_SUITE_P(Items, NotificationItemTest,
                         ::testing::Values(ItemCase{"ByObjectPath",
                                                    "/org/ayatana/NotificationItem/quill", true},
                                           ItemCase{"ByBusName", "org.example.Item", false}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tevani::e2e

// The tray menu of a process, read over the test's session bus as a
// notification area reads it: the dbusmenu interface that the indicator
// exports. Items are found by label, since the ids on the bus are assigned
// by the exporting library.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace tevani::e2e {

struct TrayEntry {
  int id = 0;
  std::string type;  // "separator" or "standard"
  std::string label;
  bool enabled = true;
  bool visible = true;
  std::string toggle_type;  // "checkmark" for check items
  int toggle_state = -1;    // 1 checked, 0 unchecked
};

class TrayMenu {
 public:
  // Waits for the process `pid` to export the menu of the tray icon `tray_id`.
  static std::optional<TrayMenu> find(const std::string& bus_address, pid_t pid,
                                      const std::string& tray_id,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  TrayMenu(TrayMenu&& other) noexcept;
  TrayMenu& operator=(TrayMenu&&) = delete;
  TrayMenu(const TrayMenu&) = delete;
  ~TrayMenu();

  // The top level of the menu, in order.
  std::vector<TrayEntry> entries();
  std::optional<TrayEntry> entry(const std::string& label);
  // Sends the "clicked" event to the item with this label; false if none.
  bool click(const std::string& label);
  // Hands the item an activation token, as a notification area does just
  // before it activates a menu entry; false if the item refused it.
  bool provide_activation_token(const std::string& token);

 private:
  TrayMenu(GDBusConnection* connection, std::string owner, std::string path);
  GDBusConnection* connection_;
  std::string owner_;
  std::string path_;
};

// Bus names owned by connections of the process `pid`.
std::vector<std::string> bus_names_of(const std::string& bus_address, pid_t pid);

}  // namespace tevani::e2e

// A stand-in for the desktop's settings manager on the test display: it owns
// the screen's settings selection and publishes integer settings, which
// toolkit programs follow while they run.
#pragma once

#include <map>
#include <string>

typedef struct _XDisplay Display;

namespace tevani::e2e {

class SettingsManager {
 public:
  explicit SettingsManager(const std::string& display);  // throws when it cannot connect
  ~SettingsManager();
  SettingsManager(const SettingsManager&) = delete;
  SettingsManager& operator=(const SettingsManager&) = delete;

  // Publishes the setting (e.g. "Gdk/WindowScalingFactor") with this value.
  void set(const std::string& name, int value);

 private:
  void publish();
  Display* display_;
  unsigned long window_ = 0;
  unsigned serial_ = 0;
  std::map<std::string, int> values_;
};

}  // namespace tevani::e2e

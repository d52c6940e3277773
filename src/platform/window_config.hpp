// The declaration a window is built from: what it shows and how it looks.
// The configuration record holds these; a window builder copies one.
#pragma once

#include <optional>
#include <string>

namespace tevani::platform {

// Where a window's page comes from.
struct WindowUrl {
  enum class Kind {
    app_path,  // relative to the application's base URL
    external,  // an absolute URL, used unchanged
    shell,     // a URL on the shell's own scheme
  };
  Kind kind = Kind::app_path;
  std::string value;
};

struct WindowConfig {
  std::string label;
  bool create = true;  // false: the shell builds it by itself, not at start-up
  WindowUrl url{WindowUrl::Kind::app_path, "index.html"};
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<int> x, y;
  int width = 800;
  int height = 600;
  std::optional<int> min_width, min_height, max_width, max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool devtools = false;
  std::optional<std::string> data_directory;
};

// An image of width * height pixels, 8-bit RGBA, rows top to bottom.
struct RgbaImage {
  int width = 0;
  int height = 0;
  const unsigned char* pixels = nullptr;  // width * height * 4 bytes, static storage
};

}  // namespace tevani::platform

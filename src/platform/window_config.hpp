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
  std::string title;
  // What the user may do with it,
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  // how it first shows,
  bool visible = true, focus = true, maximized = false, fullscreen = false, decorations = true;
  // where it stands among the others,
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  // and whether its page may be inspected.
  bool devtools = false;
};

// An image of width * height pixels, 8-bit RGBA, rows top to bottom.
struct RgbaImage {
  int width = 0;
  int height = 0;
  const unsigned char* pixels = nullptr;  // width * height * 4 bytes, static storage
};

}  // namespace tevani::platform

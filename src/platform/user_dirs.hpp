// The user's special folders (downloads, documents, ...) as the desktop's
// user-directory settings name them.
#pragma once

#include <filesystem>
#include <optional>

namespace tevani::platform {

enum class SpecialDir {
  desktop,
  documents,
  download,
  music,
  pictures,
  public_share,
  templates,
  videos
};

// Empty when the user has none configured.
std::optional<std::filesystem::path> special_dir(SpecialDir dir);
std::filesystem::path temp_dir();
std::optional<std::filesystem::path> runtime_dir();

}  // namespace tevani::platform

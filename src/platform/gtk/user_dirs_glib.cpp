#include <glib.h>

#include "platform/user_dirs.hpp"

namespace tevani::platform {

std::optional<std::filesystem::path> special_dir(SpecialDir dir) {
  GUserDirectory which = G_USER_DIRECTORY_DOWNLOAD;
  switch (dir) {
    case SpecialDir::desktop:
      which = G_USER_DIRECTORY_DESKTOP;
      break;
    case SpecialDir::documents:
      which = G_USER_DIRECTORY_DOCUMENTS;
      break;
    case SpecialDir::download:
      which = G_USER_DIRECTORY_DOWNLOAD;
      break;
    case SpecialDir::music:
      which = G_USER_DIRECTORY_MUSIC;
      break;
    case SpecialDir::pictures:
      which = G_USER_DIRECTORY_PICTURES;
      break;
    case SpecialDir::public_share:
      which = G_USER_DIRECTORY_PUBLIC_SHARE;
      break;
    case SpecialDir::templates:
      which = G_USER_DIRECTORY_TEMPLATES;
      break;
    case SpecialDir::videos:
      which = G_USER_DIRECTORY_VIDEOS;
      break;
  }
  const char* path = g_get_user_special_dir(which);
  if (path == nullptr) return std::nullopt;
  return std::filesystem::path(path);
}

std::filesystem::path temp_dir() { return g_get_tmp_dir(); }

std::optional<std::filesystem::path> runtime_dir() {
  if (const char* dir = g_getenv("XDG_RUNTIME_DIR"); dir != nullptr && *dir == '/') return dir;
  return std::nullopt;
}

}  // namespace tevani::platform

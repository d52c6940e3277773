/*
 * Looks up the user's folders, the temporary directory and the runtime directory through GLib,
 * giving an empty optional where a special folder or the runtime directory has no usable answer.
 */
#include <glib.h>

#include <utility>

#include "platform/user_dirs.hpp"

namespace tevani::platform {

namespace {

// GLib's name for each of our folders.
constexpr std::pair<SpecialDir, GUserDirectory> glib_directories[] = {
    {SpecialDir::desktop, G_USER_DIRECTORY_DESKTOP},
    {SpecialDir::documents, G_USER_DIRECTORY_DOCUMENTS},
    {SpecialDir::download, G_USER_DIRECTORY_DOWNLOAD},
    {SpecialDir::music, G_USER_DIRECTORY_MUSIC},
    {SpecialDir::pictures, G_USER_DIRECTORY_PICTURES},
    {SpecialDir::public_share, G_USER_DIRECTORY_PUBLIC_SHARE},
    {SpecialDir::templates, G_USER_DIRECTORY_TEMPLATES},
    {SpecialDir::videos, G_USER_DIRECTORY_VIDEOS},
};

GUserDirectory glib_directory(SpecialDir dir) {
  for (const auto& [ours, glibs] : glib_directories)
    if (ours == dir) return glibs;
  // Reached only by a value that has no row in the table.
  return G_USER_DIRECTORY_DOWNLOAD;
}

}  // namespace

std::optional<std::filesystem::path> special_dir(SpecialDir dir) {
  const char* path = g_get_user_special_dir(glib_directory(dir));
  if (path == nullptr) return std::nullopt;
  return std::filesystem::path(path);
}

std::filesystem::path temp_dir() { return g_get_tmp_dir(); }

std::optional<std::filesystem::path> runtime_dir() {
  // An unset, empty or relative value counts as none: "run/user" gives nullopt, while
  // "/run/user/1000" is returned without checking that it exists.
  if (const char* dir = g_getenv("XDG_RUNTIME_DIR"); dir != nullptr && *dir == '/') return dir;
  return std::nullopt;
}

}  // namespace tevani::platform

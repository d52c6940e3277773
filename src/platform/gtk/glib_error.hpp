// The one place where a GLib error becomes the shell's error value. Adapter
// files only: it needs the GLib headers.
#pragma once

#include <glib.h>

#include "base/error.hpp"

namespace tevani::platform {

// Takes ownership of `error` and frees it.
inline base::Error glib_error(GError* error) {
  base::Error converted{error != nullptr && error->message != nullptr ? error->message
                                                                      : "unknown error"};
  if (error != nullptr) g_error_free(error);
  return converted;
}

}  // namespace tevani::platform

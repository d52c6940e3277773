// Ownership of a GObject reference: a unique_ptr that drops its reference
// with g_object_unref, so that an object held by a scope or a member is let
// go on every path out of it.
#pragma once

#include <glib-object.h>

#include <memory>

namespace tevani::platform::detail {

struct GObjectUnref {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (a "transfer full" result).
template <class T>
GObjectPtr<T> adopt(T* object) noexcept {
  return GObjectPtr<T>(object);
}

// Takes a reference of its own to an object someone else owns.
template <class T>
GObjectPtr<T> add_ref(T* object) noexcept {
  return GObjectPtr<T>(object != nullptr ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

// Takes a new widget's floating reference as its own.
template <class T>
GObjectPtr<T> ref_sink(T* object) noexcept {
  return GObjectPtr<T>(object != nullptr ? static_cast<T*>(g_object_ref_sink(object)) : nullptr);
}

}  // namespace tevani::platform::detail

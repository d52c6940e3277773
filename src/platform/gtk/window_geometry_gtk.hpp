// Where a window is: its place, size and state as the window manager has
// them, and the frame the window manager puts around it.
#pragma once

#include <gtk/gtk.h>

#include "platform/gtk/window_registry_gtk.hpp"
#include "platform/window.hpp"

namespace tevani::platform::detail {

// The window's state as GDK last heard it from the window manager; a window
// never shown, or hidden since, counts as hidden.
void read_state(GdkWindowState state, WindowPlacement& placement);

// The window at this area (the client area in root coordinates, as GDK
// gives it), with the state that goes with its place; `place_of_its_moment`
// when the window manager's own configure gave the area.
WindowPlacement placement_of(WindowRecord& record, GdkWindow* surface, const GdkRectangle& area,
                             bool place_of_its_moment);

// The frame around the window: the resting window's once it is known, so
// that readings in the middle of a state change stay consistent.
FrameExtents frame_extents(WindowRecord& record, GdkWindow* surface, bool resized_by_state);

}  // namespace tevani::platform::detail

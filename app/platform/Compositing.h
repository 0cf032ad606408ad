#pragma once

namespace kavrit::platform {

// Whether windows can be see-through: a Wayland session always composites; on X11 a
// compositing manager owns the "_NET_WM_CM_S<screen>" selection. Other platforms (offscreen,
// no display) answer false, so the window stays opaque.
bool compositingManagerRunning();

} // namespace kavrit::platform

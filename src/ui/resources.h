#pragma once

namespace skitterun {

// Registers the pictures and the guide compiled into this library with Qt's resource system. A
// static library's resources are not registered by themselves; calling this again does nothing.
void LoadUiResources();

}  // namespace skitterun

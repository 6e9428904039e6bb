// Named scenes of the window layer, rendered into a bitmap.
#pragma once

#include <string>
#include <vector>

#include "ui/Graphics.h"

namespace vantrel {

std::vector<std::string> SceneNames();
// Renders `name` into `out` at `size` (0x0: the scene's own size). `live`: the scene's windows
// are also shown on the screen for `holdMs` milliseconds first. 0, or 2 for an unknown scene.
int32_t RenderScene(const std::string& name, TSize size, bool live, uint32_t holdMs, TBitmap& out);

// The list scenes (scenes_lists.cpp).
int32_t RenderListBoxDemo(TSize size, bool live, uint32_t holdMs, TBitmap& out);
int32_t RenderTrayLog(TSize size, bool live, uint32_t holdMs, TBitmap& out);

}  // namespace vantrel

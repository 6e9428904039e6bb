// The tray's scenes of ui-shot: "tray-greeting" and "tray-notworking" (the tray's real pop-up
// window with a greeting and with the notice that the service does not run) and "screen" (the
// X screen grabbed, with where a colour lies on it; --platform xcb).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/Graphics.h"

namespace vantrel {

struct TTrayShotOptions {
  bool HasColour = false;
  uint32_t Colour = 0;  // $RRGGBB: "screen" prints how many pixels have it and their bounding box
};

std::vector<std::string> TraySceneNames();
// 0, 1 on a failure, 2 for a name that is not the tray's.
int32_t RenderTrayScene(const std::string& name, const TTrayShotOptions& options, bool live, uint32_t holdMs,
                        TBitmap& out);

}  // namespace vantrel

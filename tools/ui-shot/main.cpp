// ui-shot: renders a named scene of the window layer to a PNG file.
//   ui-shot <scene> <out.png> [--size WxH] [--platform offscreen|xcb] [--hold MS] [--colour RRGGBB]
//   ui-shot --list
// Offscreen by default (pinned fonts, one 1024x768 screen at 96 dpi, no X server needed);
// --platform xcb also shows the scene's windows on $DISPLAY for --hold milliseconds (default 2000).
// The scene "screen" (xcb) grabs the whole screen; with --colour it prints where that colour lies.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scenes.h"
#include "tray_scenes.h"
#include "ui/qt/QtApplication.h"
#include "ui/testing/TestEnvironment.h"

using namespace vantrel;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: ui-shot <scene> <out.png> [--size WxH] [--platform offscreen|xcb] [--hold MS] "
               "[--colour RRGGBB]\n"
               "       ui-shot --list\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const std::string& name : SceneNames()) std::printf("%s\n", name.c_str());
    for (const std::string& name : TraySceneNames()) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (argc < 3) return Usage();
  const std::string scene = argv[1];
  const std::string out = argv[2];
  TSize size;
  std::string platform = "offscreen";
  uint32_t holdMs = 2000;
  TTrayShotOptions trayOptions;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      int w = 0, h = 0;
      if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 || w > 8192 || h > 8192) {
        std::fprintf(stderr, "ui-shot: bad size '%s' (WxH, 1..8192)\n", argv[i]);
        return 2;
      }
      size = {w, h};
    } else if (arg == "--platform" && i + 1 < argc) {
      platform = argv[++i];
      if (platform != "offscreen" && platform != "xcb") {
        std::fprintf(stderr, "ui-shot: unknown platform '%s'\n", platform.c_str());
        return 2;
      }
    } else if (arg == "--colour" && i + 1 < argc) {
      char* end = nullptr;
      trayOptions.Colour = static_cast<uint32_t>(std::strtoul(argv[++i], &end, 16));
      if (std::strlen(argv[i]) != 6 || *end != '\0') {
        std::fprintf(stderr, "ui-shot: bad colour '%s' (RRGGBB)\n", argv[i]);
        return 2;
      }
      trayOptions.HasColour = true;
    } else if (arg == "--hold" && i + 1 < argc) {
      holdMs = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      return Usage();
    }
  }
  bool known = false;
  for (const std::string& name : SceneNames()) known = known || name == scene;
  bool tray = false;
  for (const std::string& name : TraySceneNames()) tray = tray || name == scene;
  known = known || tray;
  if (!known) {
    std::fprintf(stderr, "ui-shot: unknown scene '%s' (ui-shot --list)\n", scene.c_str());
    return 2;
  }
  if (platform == "xcb" && !std::getenv("DISPLAY")) {
    std::fprintf(stderr, "ui-shot: --platform xcb needs an X server (DISPLAY is not set)\n");
    return 2;
  }
  TTestEnvironment environment(platform);
  static int qtArgc = 1;
  static char* qtArgv[] = {argv[0], nullptr};
  StartQt(qtArgc, qtArgv);
  int result = 0;
  {
    TBitmap bitmap;
    result = tray ? RenderTrayScene(scene, trayOptions, platform == "xcb", holdMs, bitmap)
                  : RenderScene(scene, size, platform == "xcb", holdMs, bitmap);
    if (result == 0 && !SaveBitmapPng(bitmap, out)) {
      std::fprintf(stderr, "ui-shot: cannot write '%s'\n", out.c_str());
      result = 1;
    } else if (result == 0) {
      std::printf("%s: %dx%d\n", out.c_str(), bitmap.Width(), bitmap.Height());
    }
  }
  StopQt();
  return result;
}

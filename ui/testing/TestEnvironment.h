// The environment the UI tests (and the offscreen picture tool) run Qt in: a private
// XDG_RUNTIME_DIR, a fontconfig file with pinned fonts, and Qt's offscreen platform with one
// 1024x768 screen at 96 dots per inch. Set it up before the QApplication exists.
#pragma once

#include <string>

namespace vantrel {

// The fonts the tests draw with: DejaVu Sans for the Latin names the controls use ("Tahoma",
// "MS Sans Serif", "Segoe UI", "Arial", "Default", sans-serif), DejaVu Sans Mono for
// "Courier New" and monospace, Amiri (Naskh) for "Sakkal Majalla" and the Arabic names.
std::string TestFontConfig(const std::string& cacheDir);

class TTestEnvironment {
 public:
  // platform: "offscreen" (pinned screen and fonts) or another Qt platform name ("xcb": only
  // the fonts and the runtime folder are set).
  explicit TTestEnvironment(const std::string& platform = "offscreen");
  ~TTestEnvironment();
  TTestEnvironment(const TTestEnvironment&) = delete;
  TTestEnvironment& operator=(const TTestEnvironment&) = delete;

  const std::string& RuntimeDir() const { return FRuntimeDir; }

 private:
  std::string FRuntimeDir;
};

}  // namespace vantrel

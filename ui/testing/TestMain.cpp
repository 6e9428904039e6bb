// The main of the UI test suites: Qt on its offscreen platform with pinned fonts and one
// 1024x768 screen at 96 dpi, a private runtime folder, one QApplication for the whole run.
#include <gtest/gtest.h>

#include "ui/qt/QtApplication.h"
#include "ui/testing/TestEnvironment.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  vantrel::TTestEnvironment environment("offscreen");
  static int qtArgc = 1;
  static char* qtArgv[] = {argv[0], nullptr};
  vantrel::StartQt(qtArgc, qtArgv);
  const int result = RUN_ALL_TESTS();
  vantrel::StopQt();
  return result;
}

#include "ui/testing/TestEnvironment.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "ui/qt/QtFonts.h"

namespace vantrel {

namespace {

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string Alias(const char* family, const char* target) {
  return std::string("  <alias binding=\"same\"><family>") + family + "</family><prefer><family>" + target +
         "</family></prefer></alias>\n";
}

}  // namespace

std::string TestFontConfig(const std::string& cacheDir) {
  std::string text =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<fontconfig>\n"
      "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
      "  <dir>/usr/share/fonts/opentype/fonts-hosny-amiri</dir>\n"
      "  <cachedir>" +
      cacheDir +
      "</cachedir>\n"
      "  <selectfont><rejectfont><glob>*Quran*</glob><glob>*Slanted*</glob><glob>*ExtraLight*</glob>"
      "<glob>*Condensed*</glob><glob>*MathTeX*</glob></rejectfont></selectfont>\n";
  // the names the programs draw in place of the forms' names (ui/qt/QtFonts.h), pinned here too
  for (const TFontFamilyMapping& m : FontFamilyMappings()) text += Alias(m.Name, m.Family);
  text +=
      "  <alias><family>sans-serif</family><prefer><family>DejaVu "
      "Sans</family><family>Amiri</family></prefer></alias>\n"
      "  <alias><family>serif</family><prefer><family>DejaVu "
      "Serif</family><family>Amiri</family></prefer></alias>\n"
      "  <alias><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>\n"
      "  <match target=\"font\"><edit name=\"hintstyle\" mode=\"assign\"><const>hintfull</const></edit>"
      "<edit name=\"rgba\" mode=\"assign\"><const>none</const></edit></match>\n"
      "</fontconfig>\n";
  return text;
}

TTestEnvironment::TTestEnvironment(const std::string& platform) {
  char pattern[] = "/tmp/vantrel-ui-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a private runtime folder");
  FRuntimeDir = pattern;
  ::chmod(FRuntimeDir.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", FRuntimeDir.c_str(), 1);

  // The font cache is shared by the test processes of this user (fontconfig writes it safely
  // from parallel processes and rebuilds it when a font folder changes): scanning the fonts
  // anew in every process would cost more than the tests.
  const char* tmp = std::getenv("TMPDIR");
  const std::string cache =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/vantrel-ui-fontcache-" + std::to_string(::getuid());
  const std::string fonts = FRuntimeDir + "/fonts.conf";
  WriteFile(fonts, TestFontConfig(cache));
  ::setenv("FONTCONFIG_FILE", fonts.c_str(), 1);
  ::unsetenv("FONTCONFIG_PATH");
  // Scaling and font settings of the desktop never reach the tests.
  for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                           "QT_FONT_DPI", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE"})
    ::unsetenv(name);

  // Nor do the desktop's printers: the print service is looked for at a socket that does not
  // exist, and no default printer comes from the environment.
  ::setenv("CUPS_SERVER", (FRuntimeDir + "/no-print-service").c_str(), 1);
  for (const char* name : {"PRINTER", "LPDEST"}) ::unsetenv(name);

  if (platform == "offscreen") {
    const std::string screens = FRuntimeDir + "/offscreen.json";
    WriteFile(screens,
              "{\"screens\":[{\"name\":\"vantrel\",\"x\":0,\"y\":0,\"width\":1024,\"height\":768,"
              "\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}]}\n");
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
  } else {
    ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
  }
}

TTestEnvironment::~TTestEnvironment() {
  std::error_code ignored;
  std::filesystem::remove_all(FRuntimeDir, ignored);
}

}  // namespace vantrel

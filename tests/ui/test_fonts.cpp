// Fonts: the forms' font names drawn with the installed families; a font file added for this
// process becomes usable by its family name, a file that is no font is refused; the measured
// text extents kept across canvases (by font, direction and text, bounded, dropped when fonts
// are added).
#include <filesystem>
#include <fstream>

#include "tests/ui/ui_helpers.h"
#include "ui/WidgetSet.h"
#include "ui/qt/QtFonts.h"

using namespace vantrel;
using namespace vantrel::uitest;

namespace {

namespace fs = std::filesystem;

TFont NamedFont(const char* name, int32_t height = -11) {
  TFont font;
  font.SetName(Utf8ToString(name));
  font.SetHeight(height);
  return font;
}

TSize MeasureOnFreshBitmap(const TFont& font, const String& text, bool rtl) {
  TBitmap bitmap(10, 10);
  TCanvas& canvas = bitmap.Canvas();
  canvas.Font().Assign(font);
  if (rtl) canvas.SetTextAlign(TA_RTLREADING);
  const TSize extent = canvas.TextExtent(text);
  bitmap.ReleaseCanvas();
  return extent;
}

TEST(Fonts, TheFormsNamesDrawWithTheMappedFamilies) {
  EXPECT_EQ(MappedFontFamily(u"tahoma"), u"DejaVu Sans");  // without regard to case
  EXPECT_EQ(MappedFontFamily(u"Sakkal Majalla"), u"Amiri");
  EXPECT_EQ(MappedFontFamily(u"Some Other Face"), u"Some Other Face");
  for (const TFontFamilyMapping& m : FontFamilyMappings()) {
    SCOPED_TRACE(m.Name);
    EXPECT_EQ(QtResolvedFontFamily(NamedFont(m.Name)), Utf8ToString(m.Family));
  }
}

TEST(Fonts, AFontFileAddedPrivatelyIsUsableByItsFamily) {
  // the test fonts leave this face of fonts-dejavu-core out: only the added file brings it
  const String face = u"DejaVu Math TeX Gyre";
  const char* file = "/usr/share/fonts/truetype/dejavu/DejaVuMathTeXGyre.ttf";
  if (!fs::exists(file)) GTEST_SKIP() << file << " is not installed (fonts-dejavu-core)";
  const TFont font = NamedFont("DejaVu Math TeX Gyre");
  ASSERT_NE(QtResolvedFontFamily(font), face);

  // files that hold no font: refused, nothing else changes
  const fs::path dir = fs::temp_directory_path() / ("vantrel-fonts-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "empty.ttf").close();
  std::ofstream(dir / "text.ttf") << "not a font at all\n";
  MeasureOnFreshBitmap(font, u"kept", false);
  for (const fs::path& bad : {dir / "missing.ttf", dir / "empty.ttf", dir / "text.ttf", dir}) {
    SCOPED_TRACE(bad.string());
    EXPECT_FALSE(AddPrivateFontFile(Utf8ToString(bad.string())));
  }
  EXPECT_FALSE(AddPrivateFontFile(u""));
  EXPECT_GT(QtTextExtentCacheSize().Entries, 0u);  // a refusal keeps what was measured

  EXPECT_TRUE(AddPrivateFontFile(Utf8ToString(file)));
  EXPECT_EQ(QtResolvedFontFamily(font), face);
  EXPECT_EQ(QtTextExtentCacheSize().Entries, 0u);  // measured with the old face: dropped
  fs::remove_all(dir);
}

TEST(Fonts, CachedExtentsAreTheMeasuredOnesPerFontAndDirection) {
  const String texts[] = {u"Vantrel attendance", u"سجل الحضور اليوم", u"الفرع 12 Vantrel (3)",
                          u"abc \u200F123 \u0627\u0644", u""};
  const TFont fonts[] = {NamedFont("Tahoma"), NamedFont("Tahoma", -20), NamedFont("Courier New"),
                         NamedFont("Sakkal Majalla", -28)};
  TFont bold = NamedFont("Tahoma");
  bold.SetStyle(TFontStyles{fsBold});
  for (const String& text : texts)
    for (const TFont& font : {fonts[0], fonts[1], fonts[2], fonts[3], bold})
      for (const bool rtl : {false, true}) {
        QtClearTextExtentCache();
        const TSize fresh = MeasureOnFreshBitmap(font, text, rtl);
        // other fonts and the other direction measured in between must not answer for this one
        for (const TFont& other : fonts) MeasureOnFreshBitmap(other, text, !rtl);
        const TSize cached = MeasureOnFreshBitmap(font, text, rtl);
        EXPECT_EQ(cached.cx, fresh.cx)
            << StringToUtf8(text) << " " << StringToUtf8(font.Name()) << " " << rtl;
        EXPECT_EQ(cached.cy, fresh.cy);
      }
  // the keys do tell the fonts apart
  QtClearTextExtentCache();
  EXPECT_LT(MeasureOnFreshBitmap(fonts[0], u"Vantrel", false).cx,
            MeasureOnFreshBitmap(fonts[1], u"Vantrel", false).cx);
  EXPECT_LT(MeasureOnFreshBitmap(fonts[0], u"Vantrel", false).cx,
            MeasureOnFreshBitmap(bold, u"Vantrel", false).cx);
}

TEST(Fonts, TheExtentCacheStaysBounded) {
  QtClearTextExtentCache();
  const TFont font = NamedFont("Tahoma");
  // many distinct texts: the cache starts again instead of growing
  TBitmap bitmap(10, 10);
  TCanvas& canvas = bitmap.Canvas();
  canvas.Font().Assign(font);
  for (int32_t i = 0; i < 3 * int32_t(kTextExtentCacheEntries); ++i) {
    canvas.TextExtent(u"cell " + IntToStr(i));
    const TTextExtentCacheSize size = QtTextExtentCacheSize();
    ASSERT_LE(size.Entries, kTextExtentCacheEntries);
    ASSERT_LE(size.Units, kTextExtentCacheUnits);
  }
  // long texts (up to the longest kept) fill it by their length
  const String longest(kTextExtentCacheLongest, u'w');
  for (int32_t i = 0; i < 1000; ++i) {
    canvas.TextExtent(IntToStr(i) + longest.substr(0, kTextExtentCacheLongest - IntToStr(i).size()));
    ASSERT_LE(QtTextExtentCacheSize().Units, kTextExtentCacheUnits);
  }
  // a million characters are measured and never kept
  QtClearTextExtentCache();
  String huge;
  for (int32_t i = 0; i < 100000; ++i) huge += u"سجل Text ";
  huge.resize(1000000);
  const TSize extent = canvas.TextExtent(huge);
  EXPECT_GT(extent.cx, 1000000);
  EXPECT_EQ(QtTextExtentCacheSize().Entries, 0u);
  EXPECT_EQ(canvas.TextExtent(huge).cx, extent.cx);
  bitmap.ReleaseCanvas();
}

}  // namespace

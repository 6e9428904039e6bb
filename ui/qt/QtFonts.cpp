/*
 * Maps the font names forms use to installed families through one fixed table, reports the family
 * Qt resolves for a font, and registers font files for this process. A successful registration
 * empties the shared text extent cache.
 */
#include "ui/qt/QtFonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QString>
#include <QStringList>

#include "ui/Graphics.h"
#include "ui/qt/QtCanvas.h"
#include "ui/qt/QtText.h"

namespace vantrel {

namespace {

constexpr TFontFamilyMapping kMappings[] = {
    {"Tahoma", "DejaVu Sans"},
    {"MS Sans Serif", "DejaVu Sans"},
    {"Microsoft Sans Serif", "DejaVu Sans"},
    {"Segoe UI", "DejaVu Sans"},
    {"Arial", "DejaVu Sans"},
    {"Default", "DejaVu Sans"},
    {"Courier New", "DejaVu Sans Mono"},
    {"Sakkal Majalla", "Amiri"},
    {"Traditional Arabic", "Amiri"},
    {"Simplified Arabic", "Amiri"},
    {"Arabic Typesetting", "Amiri"},
};

}  // namespace

std::span<const TFontFamilyMapping> FontFamilyMappings() { return kMappings; }

String MappedFontFamily(const String& name) {
  // Linear, case-insensitive scan; the first matching row wins, so "tahoma" gives "DejaVu Sans".
  for (const TFontFamilyMapping& m : kMappings)
    if (SameText(name, Utf8ToString(m.Name))) return Utf8ToString(m.Family);
  return name;
}

String QtResolvedFontFamily(const TFont& font) {
  const QString family = QFontInfo(ToQFont(font)).family();
  // QString's UTF-16 units are copied as they are, and the size is counted in code units.
  return String(reinterpret_cast<const char16_t*>(family.utf16()), static_cast<size_t>(family.size()));
}

bool QtAddFontFile(const String& fileName) {
  if (fileName.empty()) return false;
  const int id = QFontDatabase::addApplicationFont(ToQString(fileName));
  if (id < 0) return false;
  // A file Qt accepts but that yields no family is removed again, so a failed call leaves no
  // registration behind.
  if (QFontDatabase::applicationFontFamilies(id).isEmpty()) {
    QFontDatabase::removeApplicationFont(id);
    return false;
  }
  // Cleared only on success, because cached extents may have been measured with a face the new
  // family now replaces.
  QtClearTextExtentCache();
  return true;
}

}  // namespace vantrel

// The font names the forms and painters use, mapped to families installed with the program, and
// fonts added for this process alone. This header includes no Qt header: the test environment
// pins its fonts from the same table.
#pragma once

#include <cstddef>
#include <span>

#include "platform/Strings.h"

namespace vantrel {

class TFont;

// A font name of the forms ("Tahoma", "Default", "Sakkal Majalla", ...) and the installed
// family drawn in its place: DejaVu Sans for the Latin user-interface faces, DejaVu Sans Mono for
// "Courier New", Amiri for the Arabic faces (Debian's fonts-dejavu-core and fonts-hosny-amiri).
struct TFontFamilyMapping {
  const char* Name;
  const char* Family;
};
std::span<const TFontFamilyMapping> FontFamilyMappings();

// The installed family for a font name (compared without regard to case); the name itself when
// the table does not hold it.
String MappedFontFamily(const String& name);

// The family Qt really draws `font` with (after the mapping and the system's font matching).
String QtResolvedFontFamily(const TFont& font);

// Adds the font file for this process (Qt's application fonts); false when it cannot be read or
// holds no font Qt can use. Measurements cached before are dropped (a name may now draw another
// face). Main thread, between StartQt and StopQt.
bool QtAddFontFile(const String& fileName);

// The text extents the Qt canvases measured, kept by font (name, pixel height, bold, italic),
// reading direction and text, for every canvas of the process: a layout measures the same words
// paint after paint. Bounded: a text longer than kTextExtentCacheLongest code units is measured
// every time; when kTextExtentCacheEntries entries or kTextExtentCacheUnits code units of text
// would be exceeded the cache starts again empty. Dropped when fonts are added and by StopQt.
// Any thread (one lock).
inline constexpr size_t kTextExtentCacheLongest = 256;
inline constexpr size_t kTextExtentCacheEntries = 4096;
inline constexpr size_t kTextExtentCacheUnits = 64 * 1024;
struct TTextExtentCacheSize {
  size_t Entries = 0;
  size_t Units = 0;
};
TTextExtentCacheSize QtTextExtentCacheSize();
void QtClearTextExtentCache();

}  // namespace vantrel

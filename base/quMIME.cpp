/*
 * Builds the process-wide extension table on first use from a fixed list of rows and answers
 * lookups by file name. MIMETypes fills a TquMIME from Rows under a mutex and publishes it through
 * an atomic pointer. Only the thread that filled it registers the finaliser that later frees it.
 * FindMIME turns a name into a lower-case key with ExtensionKey and falls back to the table's
 * first row whenever the key is empty or unknown.
 */
#include "base/quMIME.h"

#include <atomic>
#include <mutex>

#include "platform/Objects.h"
#include "platform/Runtime.h"

namespace vantrel {

namespace {

using F = TMIMEFeature;

// One literal row of the table; MIMETypes copies each field into a TquMIMEItem, so the pointers
// only need to live while the table is filled.
struct TMIMERow {
  const char16_t* Extension;
  const char16_t* ContentType;
  const char16_t* Description;
  TMIMEFeatures Features;
};

// Answers the static row array and writes its length into `count`; the row order becomes the list
// order, which is why the default row comes first.
const TMIMERow* Rows(size_t& count) {
  static const TMIMERow kRows[] = {
      {u"", u"application/octet-stream", u"", {F::Binary}},
      {u"aac", u"audio/aac", u"AAC audio", {}},
      {u"apng", u"image/apng", u"Animated PNG image", {F::Image}},
      {u"arc", u"application/octet-stream", u"Archive document", {}},
      {u"avi", u"video/x-msvideo", u"AVI video", {}},
      {u"azw", u"application/vnd.amazon.ebook", u"Amazon Kindle eBook", {}},
      {u"bin", u"application/octet-stream", u"Binary data", {}},
      {u"bmp", u"image/bmp", u"Windows bitmap", {F::Image}},
      {u"bz", u"application/x-bzip", u"BZip archive", {F::Compressed}},
      {u"bz2", u"application/x-bzip2", u"BZip2 archive", {F::Compressed}},
      {u"css", u"text/css", u"Cascading Style Sheets", {F::Text}},
      {u"csv", u"text/csv", u"Comma-separated values", {F::Text}},
      {u"doc", u"application/msword", u"Microsoft Word", {}},
      {u"docx",
       u"application/vnd.openxmlformats-officedocument.wordprocessingml.document",
       u"Microsoft Word (OpenXML)",
       {F::Compressed}},
      {u"epub", u"application/epub+zip", u"Electronic publication", {}},
      {u"eot", u"application/vnd.ms-fontobject", u"MS Embedded OpenType font", {}},
      {u"gif", u"image/gif", u"GIF image", {F::Image}},
      {u"gz", u"application/gzip", u"GZip archive", {F::Compressed}},
      {u"htm", u"text/html", u"HTML document", {F::Text}},
      {u"html", u"text/html", u"HTML document", {F::Text}},
      {u"ico", u"image/x-icon", u"Icon", {F::Image}},
      {u"ics", u"text/calendar", u"iCalendar", {}},
      {u"jar", u"application/java-archive", u"Java archive", {F::Compressed}},
      {u"jpeg", u"image/jpeg", u"JPEG image", {F::Compressed, F::Image}},
      {u"jpg", u"image/jpeg", u"JPEG image", {F::Compressed, F::Image}},
      {u"js", u"text/javascript", u"JavaScript", {F::Text, F::Executable}},
      {u"json", u"application/json", u"JSON", {F::Text}},
      {u"jsonld", u"application/ld+json", u"JSON-LD", {}},
      {u"lua", u"application/x-httpd-lua", u"Lua script", {F::Executable}},
      {u"mid", u"audio/midi", u"MIDI audio", {}},
      {u"midi", u"audio/midi", u"MIDI audio", {}},
      {u"mp3", u"audio/mpeg", u"MP3 audio", {F::Compressed}},
      {u"mp4", u"video/mp4", u"MP4 video", {F::Compressed}},
      {u"mpeg", u"video/mpeg", u"MPEG video", {F::Compressed}},
      {u"mpkg", u"application/vnd.apple.installer+xml", u"Apple installer package", {F::Compressed}},
      {u"odp", u"application/vnd.oasis.opendocument.presentation", u"OpenDocument presentation", {}},
      {u"ods", u"application/vnd.oasis.opendocument.spreadsheet", u"OpenDocument spreadsheet", {}},
      {u"odt", u"application/vnd.oasis.opendocument.text", u"OpenDocument text", {}},
      {u"oga", u"audio/ogg", u"OGG audio", {}},
      {u"ogv", u"video/ogg", u"OGG video", {}},
      {u"ogx", u"application/ogg", u"OGG", {}},
      {u"otf", u"font/otf", u"OpenType font", {}},
      {u"png", u"image/png", u"PNG image", {F::Compressed, F::Image}},
      {u"pdf", u"application/pdf", u"Portable Document Format", {F::Document, F::Embed}},
      {u"ppt", u"application/vnd.ms-powerpoint", u"Microsoft PowerPoint", {}},
      {u"rar", u"application/x-rar-compressed", u"RAR archive", {F::Binary, F::Compressed}},
      {u"rtf", u"application/rtf", u"Rich Text Format", {}},
      {u"sh", u"application/x-sh", u"Shell script", {F::Executable}},
      {u"svg", u"image/svg+xml", u"Scalable Vector Graphics", {}},
      {u"swf", u"application/x-shockwave-flash", u"Flash", {}},
      {u"tar", u"application/x-tar", u"Tape archive", {F::Compressed}},
      {u"tif", u"image/tiff", u"TIFF image", {F::Image}},
      {u"tiff", u"image/tiff", u"TIFF image", {F::Image}},
      {u"ttf", u"font/ttf", u"TrueType font", {}},
      {u"txt", u"text/plain", u"Text", {F::Text}},
      {u"vsd", u"application/vnd.visio", u"Microsoft Visio", {}},
      {u"wav", u"audio/x-wav", u"Waveform audio", {}},
      {u"weba", u"audio/webm", u"WEBM audio", {F::Compressed}},
      {u"webm", u"video/webm", u"WEBM video", {F::Compressed}},
      {u"webp", u"image/webp", u"WEBP image", {F::Compressed}},
      {u"woff", u"font/woff", u"Web Open Font Format", {F::Compressed}},
      {u"woff2", u"font/woff2", u"Web Open Font Format 2", {F::Compressed}},
      {u"xhtml", u"application/xhtml+xml", u"XHTML", {}},
      {u"xls", u"application/vnd.ms-excel", u"Microsoft Excel", {}},
      {u"xlsx",
       u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
       u"Microsoft Excel (OpenXML)",
       {F::Compressed}},
      {u"xml", u"application/xml", u"XML", {F::Text}},
      {u"xul", u"application/vnd.mozilla.xul+xml", u"XUL", {}},
      {u"zip", u"application/zip", u"ZIP archive", {F::Binary, F::Compressed}},
      {u"3gp", u"video/3gpp", u"3GPP audio/video", {}},
      {u"3g2", u"video/3gpp2", u"3GPP2 audio/video", {}},
      {u"7z", u"application/x-7z-compressed", u"7-zip archive", {F::Binary, F::Compressed}},
      {u"php", u"application/x-httpd-php", u"PHP script", {F::Executable}},
  };
  // The element count comes from the array's own size, so adding or removing a row needs no other
  // change.
  count = sizeof(kRows) / sizeof(kRows[0]);
  return kRows;
}

// Published with release and read with acquire, so a reader that sees the pointer also sees every
// row added before the store.
std::atomic<TquMIME*> gMIMETypes{nullptr};
// Serialises creation against other creators and against the finaliser, so the table is never
// freed while it is being built.
std::mutex gMIMETypesCreate;

// The extension of the last path part from its last dot, lower-cased; the dot goes when
// something follows it. A name without a dot is taken as it is.
String ExtensionKey(const String& name) {
  // Returned unchanged, not lower-cased: a bare name such as "txt" is looked up as given, and the
  // table's lookup ignores letter case.
  if (name.find(u'.') == String::npos) return name;
  const size_t slash = name.find_last_of(u"/\\");
  const size_t dot = name.rfind(u'.');
  // A dot inside a directory part is no extension: "dir.d/file" gives the empty key, which
  // FindMIME maps to the default row.
  if (dot == String::npos || (slash != String::npos && dot < slash)) return String();
  String ext = AnsiLowerCase(StringView(name).substr(dot));
  // "a/b.TXT" gives ".txt" and then "txt"; for "file." only the dot is left, so it stays as the
  // key and normally matches no row.
  if (ext.size() > 1) ext.erase(0, 1);
  return ext;
}

}  // namespace

// Builds the item, then hands it to the inherited Add that takes ownership. The raw pointer is
// taken before the move, because `item` is empty afterwards; the answer stays valid for as long as
// the list holds the item.
TquMIMEItem* TquMIME::Add(const String& extension, const String& contentType, const String& description,
                          TMIMEFeatures features) {
  Owned<TquMIMEItem> item = New<TquMIMEItem>();
  item->SetName(extension);
  item->ContentType = contentType;
  item->Description = description;
  item->Features = features;
  TquMIMEItem* const raw = item.get();
  Add(std::move(item));
  return raw;
}

// Fast path without the lock once the table exists; after shutdown no new table is built.
TquMIME* MIMETypes() {
  if (TquMIME* table = gMIMETypes.load(std::memory_order_acquire)) return table;
  if (RuntimeFinalized()) return nullptr;
  {
    std::lock_guard<std::mutex> guard(gMIMETypesCreate);
    // Checked again under the lock: another thread may have built the table while this one waited.
    // Such a thread returns here and never registers a second finaliser.
    if (TquMIME* table = gMIMETypes.load(std::memory_order_acquire)) return table;
    Owned<TquMIME> created = New<TquMIME>(1024, true);
    size_t count = 0;
    const TMIMERow* rows = Rows(count);
    for (size_t i = 0; i < count; ++i)
      created->Add(rows[i].Extension, rows[i].ContentType, rows[i].Description, rows[i].Features);
    // Owned from here on by gMIMETypes; the finaliser below frees it.
    gMIMETypes.store(created.release(), std::memory_order_release);
  }
  // Outside the lock: after shutdown AddFinalizer runs the finaliser at once.
  AddFinalizer(rsServices, [] {
    std::lock_guard<std::mutex> guard(gMIMETypesCreate);
    FreeObject(gMIMETypes.exchange(nullptr));
  });
  // Loaded again rather than using the created pointer: when the finaliser ran at once, this
  // answers nullptr instead of a freed table.
  return gMIMETypes.load(std::memory_order_acquire);
}

TquMIMEItem* FindMIME(const String& name) {
  TquMIME* table = MIMETypes();
  if (table == nullptr) return nullptr;
  const String key = ExtensionKey(name);
  // An empty key is never searched, and a key no row has falls back to the first row, so while the
  // table exists the answer is never nullptr.
  TquMIMEItem* item = key.empty() ? nullptr : table->Find(key);
  return item ? item : table->First();
}

}  // namespace vantrel

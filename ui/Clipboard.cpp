/*
 * Keeps a process-wide table of named clipboard formats, and a clipboard writer that gathers items
 * by MIME type and hands them to the widget set in one call. Open and Close nest by count: writes
 * in between only mark the set pending, and the outermost Close publishes it. Reads go straight to
 * the widget set, so they see the published clipboard, not items still being gathered.
 */
#include "ui/Clipboard.h"

#include <mutex>

#include "platform/Exceptions.h"
#include "ui/WidgetSet.h"

namespace vantrel {

namespace {

std::mutex gFormatsLock;
std::vector<String>& Formats() {
  static auto& names = *new std::vector<String>();  // leaked on purpose: no exit-time destructor
  return names;
}
// A name's number is this base plus its index in the table: the first name registered gets 0xC000
// and the second 0xC001.
constexpr uint32_t kFirstRegistered = 0xC000;

}  // namespace

uint32_t RegisterClipboardFormat(const String& name) {
  if (name.empty()) throw EArgumentException(u"A clipboard format needs a name");
  std::lock_guard<std::mutex> guard(gFormatsLock);
  std::vector<String>& names = Formats();
  for (size_t i = 0; i < names.size(); ++i)
    if (SameText(names[i], name)) return kFirstRegistered + static_cast<uint32_t>(i);
  names.push_back(name);
  return kFirstRegistered + static_cast<uint32_t>(names.size() - 1);
}

String GetClipboardFormatName(uint32_t format) {
  std::lock_guard<std::mutex> guard(gFormatsLock);
  const std::vector<String>& names = Formats();
  // The subtraction runs only after the lower check, so built-in numbers such as CF_TEXT (1) never
  // wrap around to a huge index.
  if (format < kFirstRegistered || format - kFirstRegistered >= names.size()) return {};
  return names[format - kFirstRegistered];
}

std::string ClipboardFormatMimeType(uint32_t format) {
  if (format == CF_TEXT || format == CF_UNICODETEXT) return "text/plain";
  const String name = GetClipboardFormatName(format);
  if (name.empty()) throw EArgumentException(u"Unknown clipboard format " + IntToStr(format));
  const std::string utf8 = StringToUtf8(name);
  // A name such as "text/html" is used as the MIME type itself.
  if (utf8.find('/') != std::string::npos) return utf8;
  return "application/x-vantrel-format;name=" + utf8;
}

void TClipboard::Open() {
  // Only the outermost Open discards what was gathered, so nested blocks add to one set.
  if (FOpenCount++ == 0) {
    FItems.clear();
    FPending = false;
  }
}

void TClipboard::Close() {
  if (FOpenCount == 0) return;
  // A Close without a matching Open does nothing, and the count never goes below 0.
  if (--FOpenCount == 0 && FPending) Publish();
}

void TClipboard::Publish() {
  FPending = false;
  WidgetSet().SetClipboard(FItems);
  FItems.clear();
}

void TClipboard::Clear() {
  FItems.clear();
  FPending = true;
  // Outside a block, clearing publishes an empty set at once.
  if (FOpenCount == 0) Publish();
}

bool TClipboard::HasFormat(uint32_t format) {
  return WidgetSet().ClipboardHas(ClipboardFormatMimeType(format));
}

String TClipboard::AsText() {
  const TBytes bytes = WidgetSet().ClipboardData("text/plain");
  return Utf8BytesToString(bytes);
}

void TClipboard::SetAsText(const String& text) { SetBuffer(CF_UNICODETEXT, StringToUtf8Bytes(text)); }

TBytes TClipboard::GetBuffer(uint32_t format) {
  return WidgetSet().ClipboardData(ClipboardFormatMimeType(format));
}

void TClipboard::SetBuffer(uint32_t format, const TBytes& data) {
  const std::string mime = ClipboardFormatMimeType(format);
  Open();
  // A second write of the same format inside one block replaces its data, so each MIME type
  // appears once in the published set.
  for (auto& item : FItems)
    if (item.first == mime) {
      item.second = data;
      FPending = true;
      Close();
      return;
    }
  FItems.emplace_back(mime, data);
  FPending = true;
  Close();
}

TClipboard& Clipboard() {
  static auto& clipboard = *new TClipboard();  // leaked on purpose: no exit-time destructor
  return clipboard;
}

}  // namespace vantrel

// The clipboard with registered (named) formats.
//
// A format registered by name gets a number from 0xC000 up (the same number for the same name,
// names compared ignoring ASCII case). Text travels as UTF-8 "text/plain"; a named format whose
// name holds a "/" is exchanged under that name as its MIME type ("text/html"), any other as
// "application/x-vantrel-format;name=<name>".
//
// Writes made between Open and Close replace the clipboard together when the last Close runs;
// a write outside Open/Close replaces the clipboard at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Strings.h"

namespace vantrel {

inline constexpr uint32_t CF_TEXT = 1;
inline constexpr uint32_t CF_UNICODETEXT = 13;

uint32_t RegisterClipboardFormat(const String& name);
// The registered name; empty for an unknown or built-in number.
String GetClipboardFormatName(uint32_t format);
// The MIME type a format travels under.
std::string ClipboardFormatMimeType(uint32_t format);

class TClipboard {
 public:
  void Open();
  void Close();
  // Empties the clipboard (within Open/Close: drops what the block wrote so far).
  void Clear();
  bool HasFormat(uint32_t format);
  String AsText();
  void SetAsText(const String& text);
  TBytes GetBuffer(uint32_t format);
  void SetBuffer(uint32_t format, const TBytes& data);

 private:
  void Publish();
  int32_t FOpenCount = 0;
  bool FPending = false;
  std::vector<std::pair<std::string, TBytes>> FItems;
};

// The process's clipboard (UI thread).
TClipboard& Clipboard();

}  // namespace vantrel

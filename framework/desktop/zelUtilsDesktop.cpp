/*
 * Desktop helpers built on the window layer: drop-down placement, clipboard text under any format,
 * the folder dialog, screen resolution, key-to-character translation and image-to-bitmap copying.
 * PutClipboardText retries PutOnce, which opens the clipboard, writes and closes it again even
 * when the write throws. Formats other than the two plain-text ones carry the text as raw
 * little-endian UTF-16 with a two-byte terminator, which GetClipboardText reads back. Key
 * translation reads the live Shift, Control, Alt and Caps Lock state at the moment of the call.
 */
#include "framework/desktop/zelUtilsDesktop.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "framework/zelClasses.h"
#include "ui/Clipboard.h"
#include "ui/Controls.h"
#include "ui/Dialogs.h"
#include "ui/Forms.h"
#include "ui/Graphics.h"
#include "ui/Keys.h"
#include "ui/WidgetSet.h"

namespace vantrel {

namespace {

void PauseMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool IsPlainTextFormat(uint32_t format) { return format == CF_UNICODETEXT || format == CF_TEXT; }

// The close in the handler keeps a failed write from leaving the clipboard open, so the next retry
// can open it again.
void PutOnce(uint32_t format, const String& text) {
  Clipboard().Open();
  try {
    if (IsPlainTextFormat(format)) {
      Clipboard().SetAsText(text);
    } else {
      // Each character goes low byte first, then high byte, and two zero bytes end the buffer;
      // GetClipboardText stops at that zero.
      TBytes bytes;
      bytes.reserve((text.size() + 1) * 2);
      for (Char c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
      }
      bytes.push_back(0);
      bytes.push_back(0);
      Clipboard().SetBuffer(format, bytes);
    }
  } catch (...) {
    Clipboard().Close();
    throw;
  }
  Clipboard().Close();
}

}  // namespace

TRect CalcDropDownRect(TWinControl& edit, const TRect& editRect, const TRect& dropRect) {
  TRect er = editRect;
  if (TWinControl* parent = edit.Parent()) {
    const TPoint topLeft = parent->ClientToScreen(editRect.TopLeft());
    er = {topLeft.X, topLeft.Y, topLeft.X + editRect.Width(), topLeft.Y + editRect.Height()};
  }
  const TRect screen = WidgetSet().ScreenRect();
  // The desktop is the screen's size with its origin at 0,0, so the edit's screen rectangle is
  // compared against that origin.
  const TRect desk{0, 0, screen.Width(), screen.Height()};
  const int32_t h = dropRect.Height(), w = dropRect.Width();
  const int32_t roomBelow = desk.Bottom - er.Bottom, roomAbove = er.Top - desk.Top;
  TRect r;
  // Below when it fits, or when above is both too small and smaller than below; e.g. desk height
  // 1080, edit 980..1000, height 200: below has 80, above 980, so Top becomes 980 - 200 = 780.
  r.Top = h < roomBelow || (roomAbove < h && roomAbove < roomBelow) ? er.Bottom : er.Top - h;
  r.Bottom = r.Top + h;
  const bool rtl = edit.UseRightToLeftAlignment();
  r.Left = rtl ? er.Right - w : er.Left;
  r.Right = r.Left + w;
  // Only one side is corrected: a drop-down wider than the desktop is moved so that its right edge
  // meets the desktop's and may still start left of it.
  if (r.Right > desk.Right) {
    const int32_t over = r.Right - desk.Right;
    r.Left -= over;
    r.Right -= over;
  } else if (r.Left < desk.Left) {
    const int32_t over = desk.Left - r.Left;
    r.Left += over;
    r.Right += over;
  }
  // The one-pixel widening happens after the clamp, so the final rectangle can reach one to three
  // pixels past the desktop edge.
  r.Top -= 1;
  r.Left -= 1;
  r.Right += 1;
  if (rtl)
    r.Left -= 2;
  else
    r.Right += 2;
  return r;
}

void PutClipboardText(uint32_t format, const String& text) {
  if (text.empty()) return;
  // A success still waits 100 ms before returning; a failure waits 100 ms plus 100 ms after
  // attempt 1 or 200 ms after attempt 2, and attempt 3 rethrows.
  for (int attempt = 1;; ++attempt) {
    try {
      PutOnce(format, text);
      PauseMs(100);
      return;
    } catch (const Exception& e) {
      if (attempt == 3) throw EzelException(e.Message());
    } catch (const std::exception& e) {
      if (attempt == 3) throw EzelException(Utf8ToString(e.what()));
    }
    PauseMs(100);
    PauseMs(attempt == 1 ? 100 : 200);
  }
}

String GetClipboardText(uint32_t format) {
  if (IsPlainTextFormat(format) || !Clipboard().HasFormat(format)) return Clipboard().AsText();
  const TBytes bytes = Clipboard().GetBuffer(format);
  String text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto c = static_cast<Char>(bytes[i] | bytes[i + 1] << 8);
    if (c == 0) break;
    text += c;
  }
  return text;
}

bool BrowseForFolder(const String& caption, String& folder) {
  auto dialog = New<TFolderDialog>();
  dialog->SetTitle(caption);
  struct stat st {};
  // Only an existing directory is handed to the dialog as its start folder; any other value is
  // left out.
  if (!folder.empty() && ::stat(StringToUtf8(folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    dialog->SetFolder(folder);
  if (dialog->Execute()) {
    folder = dialog->Folder();
    return true;
  }
  folder.clear();
  return false;
}

int32_t ScreenPixelsPerInch() { return Screen().PixelsPerInch(); }

// The 64-bit product keeps large point sizes from overflowing before the division; e.g. 12 points
// at 96 ppi gives 1152 / 72 = 16.
int32_t PointsToPixels(int32_t points) { return int32_t(int64_t(points) * ScreenPixelsPerInch() / 72); }

int32_t SwitchKeyboardLayout(int32_t /*langId*/) { return 0; }

String VirtualKeyToText(uint16_t key) {
  const bool shift = IsKeyDown(VK_SHIFT);
  // Any key pressed with Control or Alt gives no text.
  if (IsKeyDown(VK_CONTROL) || IsKeyDown(VK_MENU)) return String();
  if (key >= u'A' && key <= u'Z') {
    const bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
    // The key code is the upper-case letter; Shift and Caps Lock cancel each other, so only one of
    // them gives upper case.
    return String(1, static_cast<Char>(shift != caps ? key : key - u'A' + u'a'));
  }
  static constexpr char16_t kShiftedDigits[] = u")!@#$%^&*(";
  if (key >= u'0' && key <= u'9')
    return String(1, shift ? kShiftedDigits[key - u'0'] : static_cast<Char>(key));
  // Numeric-pad digits ignore Shift.
  if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) return String(1, static_cast<Char>(u'0' + key - VK_NUMPAD0));
  struct Pair {
    uint16_t key;
    char16_t plain, shifted;
  };
  static constexpr Pair kKeys[] = {
      {VK_SPACE, u' ', u' '},     {VK_OEM_1, u';', u':'},     {VK_OEM_PLUS, u'=', u'+'},
      {VK_OEM_COMMA, u',', u'<'}, {VK_OEM_MINUS, u'-', u'_'}, {VK_OEM_PERIOD, u'.', u'>'},
      {VK_OEM_2, u'/', u'?'},     {VK_OEM_3, u'`', u'~'},     {VK_OEM_4, u'[', u'{'},
      {VK_OEM_5, u'\\', u'|'},    {VK_OEM_6, u']', u'}'},     {VK_OEM_7, u'\'', u'"'},
      {VK_MULTIPLY, u'*', u'*'},  {VK_ADD, u'+', u'+'},       {VK_SUBTRACT, u'-', u'-'},
      {VK_DECIMAL, u'.', u'.'},   {VK_DIVIDE, u'/', u'/'},    {VK_RETURN, u'\r', u'\r'},
      {VK_TAB, u'\t', u'\t'},     {VK_BACK, u'\b', u'\b'},    {VK_ESCAPE, u'\x1B', u'\x1B'},
  };
  for (const auto& p : kKeys)
    if (p.key == key) return String(1, shift ? p.shifted : p.plain);
  return String();
}

void ImageToBitmap(const TzelImage& image, TBitmap& bitmap) {
  bool opaque = true;
  // An image with no pixels counts as opaque and gets a 24-bit bitmap.
  for (uint32_t p : image.Pixels()) opaque = opaque && (p >> 24) == 0xFF;
  bitmap.SetPixelFormat(opaque ? pf24bit : pf32bit);
  bitmap.SetSize(image.Width(), image.Height());
  std::copy(image.Pixels().begin(), image.Pixels().end(), bitmap.Bits());
}

}  // namespace vantrel

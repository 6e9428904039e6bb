// zelUtilsDesktop: the utilities that need the window layer (ui/): drop-down placement, the
// clipboard, folder selection, screen resolution, keys and images as bitmaps. The service-side
// half is framework/zelUtils.h. Every function runs on the UI thread.
#pragma once

#include <cstdint>

#include "framework/zelUtils.h"
#include "platform/Strings.h"
#include "ui/Types.h"

namespace vantrel {

class TWinControl;
class TBitmap;

// The screen rectangle of a drop-down of DropRect's size for `edit`, whose rectangle `editRect`
// is in its parent's client coordinates (screen coordinates for a window without a parent): under
// the edit when it fits there (or has more room there than above), else over it; its right edge
// on the edit's for right-to-left alignment, else its left edge; pushed back inside the desktop;
// then one pixel up, one wider on each side and two more on the left (right-to-left) or right.
TRect CalcDropDownRect(TWinControl& edit, const TRect& editRect, const TRect& dropRect);

// Puts the text (UTF-16 with its terminating 0; the plain-text formats as the clipboard's text)
// under the format: up to three attempts with pauses of 100 ms, and 100 ms / 200 ms more after
// the first / second failure; the third failure raises EzelException with its message. "" does
// nothing.
void PutClipboardText(uint32_t format, const String& text);
// The UTF-16 text under the format (up to its first 0) when there is such data, else the
// clipboard's plain text.
String GetClipboardText(uint32_t format);

// The folder dialog titled `caption`, starting at `folder` when it exists. On a choice `folder`
// becomes it and the result is true; on cancel `folder` becomes "" and the result is false.
bool BrowseForFolder(const String& caption, String& folder);

int32_t ScreenPixelsPerInch();
// points * pixels per inch / 72, truncated.
int32_t PointsToPixels(int32_t points);

// The window layer has no keyboard layouts: always 0 (no layout matched).
int32_t SwitchKeyboardLayout(int32_t langId);
// The character(s) the key gives with the present Shift and Caps Lock state on a US layout;
// "" for keys that give none.
String VirtualKeyToText(uint16_t virtualKey);

// Copies the image into the bitmap (32-bit when any pixel is not opaque, else 24-bit).
void ImageToBitmap(const TzelImage& image, TBitmap& bitmap);

}  // namespace vantrel

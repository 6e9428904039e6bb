// Synthetic input for tests, given through Qt's window-system entry points as a user's input
// would arrive: to the top-level window at a position, so Qt's own press grab, focus and
// activation rules apply. Positions are in the window coordinates of `window` (which may be a
// child window). This header includes no Qt header.
#pragma once

#include "platform/Strings.h"
#include "ui/Controls.h"

namespace vantrel {

void QtMousePress(TWinControl& window, TPoint windowPos, TMouseButton button = mbLeft,
                  TShiftState shift = {});
void QtMouseRelease(TWinControl& window, TPoint windowPos, TMouseButton button = mbLeft,
                    TShiftState shift = {});
// A press and a release at one point; the release goes to the window that took the press even
// when the control went away meanwhile.
void QtMouseClick(TWinControl& window, TPoint windowPos, TMouseButton button = mbLeft,
                  TShiftState shift = {});
void QtMouseDoubleClick(TWinControl& window, TPoint windowPos, TMouseButton button = mbLeft);
void QtMouseMove(TWinControl& window, TPoint windowPos);
// A virtual key pressed and released with the modifiers of `shift` held around it (each
// modifier is a key of its own: Shift goes down first and up last).
void QtKeyClick(TWinControl& window, uint16_t key, TShiftState shift = {});
// A virtual key only pressed, or only released (a modifier held over clicks, or let go
// elsewhere).
void QtKeyPress(TWinControl& window, uint16_t key, TShiftState shift = {});
void QtKeyRelease(TWinControl& window, uint16_t key, TShiftState shift = {});
// A key as a keyboard layout delivers it on Linux: the XKB keycode of its place (`scanCode`),
// the text the layout types there (the event's key is that text's upper case, as Qt gives it),
// the modifiers held, and whether it is a key of the numeric pad. Pressed and released.
void QtLayoutKeyClick(TWinControl& window, uint32_t scanCode, const String& text, TShiftState shift = {},
                      bool keypad = false);
// The application becoming inactive (another program took the keyboard) or active again.
void QtSetApplicationActive(bool active);
// Each UTF-16 unit typed as a key press carrying that text (any script, not only ASCII).
void QtTypeText(TWinControl& window, const String& text);
// A left click at a screen point of the open pop-up menu, and a key pressed in it (both do
// nothing when no pop-up is open).
void QtClickPopup(TPoint screenPos);
void QtKeyToPopup(uint16_t key, TShiftState shift = {});

}  // namespace vantrel

// Input helpers for control tests: clicks in the client area or on the frame, virtual keys
// with modifiers, and typed characters in any script. Each goes through Qt as real input would
// (see ui/qt/QtInput.h) and then lets Qt deliver what it queued.
#pragma once

#include "ui/Controls.h"

namespace vantrel {

// Press and release at a point of the client area (client coordinates). The control is looked
// at only before the press: one that closes or frees itself on the press can be clicked.
void ClickClient(TWinControl& control, int32_t x, int32_t y, TMouseButton button = mbLeft);
// Press and release at a point of the window (window coordinates: the frame is non-client).
void ClickWindow(TWinControl& control, int32_t x, int32_t y, TMouseButton button = mbLeft);
void PressClient(TWinControl& control, int32_t x, int32_t y);
void MoveClient(TWinControl& control, int32_t x, int32_t y);
void ReleaseClient(TWinControl& control, int32_t x, int32_t y);
// A double click (press, release, double-click press, release) at a point of the client area.
void DoubleClickClient(TWinControl& control, int32_t x, int32_t y, TMouseButton button = mbLeft);
// The wheel turned by `delta` (WHEEL_DELTA a notch, positive away from the user) over a point of
// the client area; handed to the layer's raw input as the toolkit hands it (the form's focused
// control gets it first).
void WheelClient(TWinControl& control, int32_t x, int32_t y, int32_t delta);
// A key to the window's form (its focused control), modifiers pressed around it.
void PressKey(TWinControl& window, uint16_t key, TShiftState shift = {});
// Characters to the window's form, one key press each.
void TypeChars(TWinControl& window, const String& text);
// Lets the toolkit deliver what is pending.
void ProcessPending();

}  // namespace vantrel

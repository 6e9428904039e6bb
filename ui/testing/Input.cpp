/*
 * Test input helpers. Each converts client coordinates to window coordinates, sends the event
 * through Qt's input helpers and then pumps the message queue.
 */
#include "ui/testing/Input.h"

#include "ui/Forms.h"
#include "ui/qt/QtInput.h"

namespace vantrel {

namespace {
// Example: a client area at (2, 22) in the window moves client point (5, 5) to window point (7,
// 27).
TPoint ClientToWindow(TWinControl& control, int32_t x, int32_t y) {
  const TRect client = control.ClientRectInWindow();
  return {x + client.Left, y + client.Top};
}
}  // namespace

void ProcessPending() { Application().ProcessMessages(); }

// The window point is computed before the click, so the control is not touched afterwards.
void ClickClient(TWinControl& control, int32_t x, int32_t y, TMouseButton button) {
  const TPoint p = ClientToWindow(control, x, y);
  ClickWindow(control, p.X, p.Y, button);
}

void ClickWindow(TWinControl& control, int32_t x, int32_t y, TMouseButton button) {
  QtMouseClick(control, {x, y}, button);  // never touches the control after the press
  ProcessPending();
}

void DoubleClickClient(TWinControl& control, int32_t x, int32_t y, TMouseButton button) {
  QtMouseDoubleClick(control, ClientToWindow(control, x, y), button);
  ProcessPending();
}

// Bypasses Qt and goes straight to DeliverMouse, with no buttons or modifiers held.
void WheelClient(TWinControl& control, int32_t x, int32_t y, int32_t delta) {
  DeliverMouse(control, miWheel, mbLeft, ClientToWindow(control, x, y), 0, delta);
  ProcessPending();
}

void PressClient(TWinControl& control, int32_t x, int32_t y) {
  QtMousePress(control, ClientToWindow(control, x, y));
  ProcessPending();
}

void MoveClient(TWinControl& control, int32_t x, int32_t y) {
  QtMouseMove(control, ClientToWindow(control, x, y));
  ProcessPending();
}

void ReleaseClient(TWinControl& control, int32_t x, int32_t y) {
  QtMouseRelease(control, ClientToWindow(control, x, y));
  ProcessPending();
}

// The modifiers in shift are pressed around the key.
void PressKey(TWinControl& window, uint16_t key, TShiftState shift) {
  QtKeyClick(window, key, shift);
  ProcessPending();
}

void TypeChars(TWinControl& window, const String& text) {
  QtTypeText(window, text);
  ProcessPending();
}

}  // namespace vantrel

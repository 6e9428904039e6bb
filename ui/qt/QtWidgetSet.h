// The Qt 6 Widgets toolkit behind the window layer (ui/qt only).
//
// One QWidget per window control: a child widget for a child window, a top-level widget for a
// form or a pop-up. The widget paints through the control (frame, background, client area and
// windowless children on one QPainter canvas) and hands mouse and key events to DeliverMouse and
// DeliverKey. The widget holds a back pointer to its control that Detach clears; widgets are
// deleted through the event loop (deleteLater), so a control may be freed from its own handler.
#pragma once

#include <QKeyEvent>
#include <QWidget>
#include <string>

#include "ui/Controls.h"
#include "ui/WidgetSet.h"

namespace vantrel {

// The widget of a window control (nullptr when it has none).
QWidget* PeerWidget(TWinControl& control);
// The characters a key event types, as the Windows keyboard gives them: Ctrl with a letter
// (and no Alt) types the control character (Ctrl+C is U+0003), whatever text Qt attached.
std::u16string QtKeyText(const QKeyEvent& e);
// The virtual key of a Qt key (0 when it has none) and back.
uint16_t QtKeyToVirtualKey(int qtKey);
int VirtualKeyToQtKey(uint16_t key);

// Installs the Qt toolkit as the window layer's (StartQt does this).
void InstallQtWidgetSet();
void RemoveQtWidgetSet();

}  // namespace vantrel

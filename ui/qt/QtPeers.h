// The Qt peers of edits, scroll bars, pop-up menus and common dialogs (ui/qt only; the widget set
// hands its calls to these).
#pragma once

#include <QWidget>
#include <memory>

#include "ui/Controls.h"
#include "ui/Dialogs.h"
#include "ui/Edits.h"
#include "ui/Forms.h"
#include "ui/Menus.h"
#include "ui/ScrollBars.h"

namespace vantrel {

std::unique_ptr<TEditorPeer> CreateQtEditorPeer(TCustomEdit& edit, const TCreateParams& params);
std::unique_ptr<TScrollBarPeer> CreateQtScrollBarPeer(TWinControl& control, int32_t bar);
TMenuItem* QtTrackPopupMenu(TMenuItem& root, TPoint screenPos, int32_t align, bool rightToLeft);
void QtCancelPopupMenu(TMenuItem& root);
bool QtExecuteDialog(TCommonDialog& dialog);

// Paints `widget` into a picture (`r`: where, in the logical coordinates of `canvas`), unless
// the widget's parent is painting itself on the screen right now (the widget then paints itself).
void PaintWidgetInto(QWidget* widget, TCanvas& canvas, const TRect& r);
// Runs `f`, handing an exception to the application's handler (Qt must not see it).
template <class F>
void GuardQt(F&& f) {
  try {
    f();
  } catch (...) {
    Application().HandleException(std::current_exception());
  }
}

}  // namespace vantrel

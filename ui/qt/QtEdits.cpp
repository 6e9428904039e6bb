// The text editors of edits (QLineEdit) and memos (QPlainTextEdit). Input reaching an editor is
// handed to the window layer (DeliverKey, DeliverMouse) and comes back through the edit's
// messages; only the caret keys and the mouse reach Qt's own handling, through the peer.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <climits>

#include "ui/qt/QtCanvas.h"
#include "ui/qt/QtPeers.h"
#include "ui/qt/QtText.h"
#include "ui/qt/QtWidgetSet.h"

namespace vantrel {

namespace {

// The password character a line edit shows.
class TPasswordStyle : public QProxyStyle {
 public:
  explicit TPasswordStyle(Char c) : FChar(c) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // The hint answers with the character as an int; every other hint goes to the base style.
    if (hint == SH_LineEdit_PasswordCharacter) return FChar;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }

 private:
  Char FChar;
};

// Keys are delivered to the outermost window of the edit, found by following Parent to the end.
TWinControl* TopLevelOf(TWinControl& control) {
  TWinControl* w = &control;
  while (w->Parent()) w = w->Parent();
  return w;
}

Qt::KeyboardModifiers ToModifiers(TShiftState shift) {
  Qt::KeyboardModifiers m;
  if (shift.Contains(ssShift)) m |= Qt::ShiftModifier;
  if (shift.Contains(ssCtrl)) m |= Qt::ControlModifier;
  if (shift.Contains(ssAlt)) m |= Qt::AltModifier;
  return m;
}

// Only the button bits are read here; Shift and Ctrl in the same flags are read by
// FlagsToModifiers.
Qt::MouseButtons ToButtons(WPARAM flags) {
  Qt::MouseButtons b;
  if (flags & MK_LBUTTON) b |= Qt::LeftButton;
  if (flags & MK_RBUTTON) b |= Qt::RightButton;
  if (flags & MK_MBUTTON) b |= Qt::MiddleButton;
  return b;
}

Qt::KeyboardModifiers FlagsToModifiers(WPARAM flags) {
  Qt::KeyboardModifiers m;
  if (flags & MK_SHIFT) m |= Qt::ShiftModifier;
  if (flags & MK_CONTROL) m |= Qt::ControlModifier;
  return m;
}

// What both editor widgets share: input goes to the window layer first.
template <class Base>
class TEditorWidget : public Base {
 public:
  // With no focus policy, a click does not move Qt's focus, and SetFocused alone sets it.
  // Input-method events stay enabled, so composed text still arrives.
  TEditorWidget(TCustomEdit& edit, QWidget* parent) : Base(parent), FEdit(&edit) {
    this->setFocusPolicy(Qt::NoFocus);  // the window layer decides the focus
    this->setContextMenuPolicy(Qt::NoContextMenu);
    this->setAcceptDrops(false);
    this->setAttribute(Qt::WA_InputMethodEnabled);
  }
  // After this, every key and mouse event is accepted and dropped.
  void Detach() { FEdit = nullptr; }
  TCustomEdit* Edit() const { return FEdit; }

  // The layer's default handling: Qt's own caret keys and mouse handling.
  void ForwardKey(uint16_t key, TShiftState shift) {
    // The synthetic press carries no text, so Qt's handler acts on the key and modifiers alone.
    QKeyEvent e(QEvent::KeyPress, VirtualKeyToQtKey(key), ToModifiers(shift), QString());
    Base::keyPressEvent(&e);
  }
  // `local` is in the widget's coordinates. A press or double-click is always made as the left
  // button; a release reports `held` as given.
  void ForwardMouse(TMouseInputKind kind, QPoint local, WPARAM buttons) {
    const QPointF at(local);
    const QPointF global(this->mapToGlobal(local));
    const Qt::MouseButtons held = ToButtons(buttons);
    const Qt::KeyboardModifiers mods = FlagsToModifiers(buttons);
    switch (kind) {
      case miDown: {
        QMouseEvent e(QEvent::MouseButtonPress, at, global, Qt::LeftButton, held | Qt::LeftButton, mods);
        Base::mousePressEvent(&e);
        break;
      }
      case miDoubleClick: {
        QMouseEvent e(QEvent::MouseButtonDblClick, at, global, Qt::LeftButton, held | Qt::LeftButton, mods);
        Base::mouseDoubleClickEvent(&e);
        break;
      }
      case miMove: {
        QMouseEvent e(QEvent::MouseMove, at, global, Qt::NoButton, held, mods);
        Base::mouseMoveEvent(&e);
        break;
      }
      case miUp: {
        QMouseEvent e(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, held, mods);
        Base::mouseReleaseEvent(&e);
        break;
      }
      default: break;
    }
  }

 protected:
  // Taking key events here, before the base event(), keeps Tab and Backtab away from Qt's focus
  // moves, so they also reach the layer.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
      RouteKey(static_cast<QKeyEvent*>(e), e->type() == QEvent::KeyPress);
      return true;
    }
    return Base::event(e);
  }
  void keyPressEvent(QKeyEvent* e) override { RouteKey(e, true); }
  void keyReleaseEvent(QKeyEvent* e) override { RouteKey(e, false); }
  // Only committed text is passed on, as a VK_PACKET press carrying the text followed by a
  // release. Composition in progress and empty commits are dropped.
  void inputMethodEvent(QInputMethodEvent* e) override {
    e->accept();
    if (!FEdit) return;
    const std::u16string text = e->commitString().toStdU16String();
    if (text.empty()) return;
    TWinControl* top = TopLevelOf(*FEdit);
    GuardQt([&] {
      DeliverKey(*top, true, VK_PACKET, text);
      DeliverKey(*top, false, VK_PACKET, String());
    });
  }
  void mousePressEvent(QMouseEvent* e) override { RouteMouse(e, miDown); }
  void mouseReleaseEvent(QMouseEvent* e) override { RouteMouse(e, miUp); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { RouteMouse(e, miDoubleClick); }
  void mouseMoveEvent(QMouseEvent* e) override { RouteMouse(e, miMove); }
  void contextMenuEvent(QContextMenuEvent* e) override { e->ignore(); }

  // The point in the edit's window coordinates.
  virtual QPoint ToWindow(QPoint local) { return local + this->geometry().topLeft(); }

 private:
  // A key Qt cannot map but which types text goes as VK_PACKET; with neither a key nor text the
  // code is 0. Text is sent only with the press. The modifier state is refreshed first, so the
  // layer sees the current Shift, Ctrl and Alt.
  void RouteKey(QKeyEvent* e, bool press) {
    e->accept();
    if (!FEdit) return;
    const uint16_t vk = QtKeyEventToVirtualKey(*e);
    const std::u16string typed = QtKeyText(*e);
    QtRefreshModifierKeys(e->modifiers(), vk);
    TWinControl* top = TopLevelOf(*FEdit);
    GuardQt([&] {
      DeliverKey(*top, press, vk ? vk : (typed.empty() ? 0 : VK_PACKET), press ? typed : String(),
                 e->isAutoRepeat());
    });
  }
  void RouteMouse(QMouseEvent* e, TMouseInputKind kind) {
    e->accept();
    if (!FEdit) return;
    // Presses of buttons other than these three are dropped. Moves always pass; their button reads
    // as NoButton and so becomes mbLeft.
    if (kind != miMove && e->button() != Qt::LeftButton && e->button() != Qt::RightButton &&
        e->button() != Qt::MiddleButton)
      return;
    TMouseButton button = e->button() == Qt::RightButton    ? mbRight
                          : e->button() == Qt::MiddleButton ? mbMiddle
                                                            : mbLeft;
    WPARAM flags = 0;
    if (e->buttons() & Qt::LeftButton) flags |= MK_LBUTTON;
    if (e->buttons() & Qt::RightButton) flags |= MK_RBUTTON;
    if (e->buttons() & Qt::MiddleButton) flags |= MK_MBUTTON;
    if (e->modifiers() & Qt::ShiftModifier) flags |= MK_SHIFT;
    if (e->modifiers() & Qt::ControlModifier) flags |= MK_CONTROL;
    // The position goes from widget coordinates to the edit's window coordinates through ToWindow,
    // which the multi-line widget overrides.
    const QPoint p = ToWindow(e->position().toPoint());
    QtRefreshModifierKeys(e->modifiers(), 0);
    TCustomEdit* edit = FEdit;
    GuardQt([&] { DeliverMouse(*edit, kind, button, {p.x(), p.y()}, flags); });
  }

  TCustomEdit* FEdit;
};

class TLineWidget : public TEditorWidget<QLineEdit> {
 public:
  using TEditorWidget::TEditorWidget;
  // Makes the protected cursorRect available to the peer.
  QRect CaretRect() const { return cursorRect(); }
};

class TTextWidget : public TEditorWidget<QPlainTextEdit> {
 public:
  using TEditorWidget::TEditorWidget;
  // The margins go around the viewport, so the text area shrinks while the widget keeps its size.
  void SetMargins(int left, int right) { setViewportMargins(left, 0, right, 0); }

 protected:
  // Mouse events arrive at the viewport: the edit's window coordinates go through it.
  QPoint ToWindow(QPoint local) override {
    // The viewport's offset inside the widget, plus the widget's offset in the window.
    return local + viewport()->geometry().topLeft() + geometry().topLeft();
  }
  // The wheel event is ignored, so Qt passes it on to the parent widget.
  void wheelEvent(QWheelEvent* e) override { e->ignore(); }  // the window layer scrolls
};

QColor Rgb(TColor c) { return ToQColor(ColorToRGB(c)); }

// AlignAbsolute keeps left and right as seen on screen even under a right-to-left layout
// direction; centring needs no such flag.
Qt::Alignment ToAlignment(TAlignment a) {
  switch (a) {
    case taRightJustify: return Qt::AlignRight | Qt::AlignAbsolute;
    case taCenter: return Qt::AlignHCenter;
    default: return Qt::AlignLeft | Qt::AlignAbsolute;
  }
}

// ---- single line -----------------------------------------------------------------------------

class TQtLineEditor : public TEditorPeer {
 public:
  // The widget's parent is the edit's peer widget, so Qt may delete it together with that parent.
  // The QPointer then reads null, which is why every method checks it.
  TQtLineEditor(TCustomEdit& edit, QWidget* parent) : FWidget(new TLineWidget(edit, parent)) {
    FWidget->setFrame(false);
    FWidget->setMaxLength(INT_MAX);  // the layer keeps the limit
    FWidget->setDragEnabled(false);
    FWidget->show();
  }
  // Detaching first drops any events that arrive before deleteLater runs, and hiding keeps the
  // widget off the screen meanwhile.
  ~TQtLineEditor() override {
    if (FWidget) {
      FWidget->Detach();
      FWidget->hide();
      FWidget->deleteLater();
    }
  }
  void Detach() override {
    if (FWidget) FWidget->Detach();
  }
  void SetBounds(const TRect& r) override {
    if (FWidget) FWidget->setGeometry(r.Left, r.Top, r.Width(), r.Height());
  }
  String Text() override { return FWidget ? FWidget->text().toStdU16String() : String(); }
  // Moving the caret to 0 after setText shows the start of a text that is longer than the box.
  void SetText(const String& text) override {
    if (!FWidget) return;
    FWidget->setText(ToQString(text));
    FWidget->setCursorPosition(0);
  }
  // Gives start <= end whatever direction the selection runs, e.g. 2 and 5. With no selection,
  // both are the caret position.
  void GetSelection(int32_t& start, int32_t& end) override {
    start = end = 0;
    if (!FWidget) return;
    if (FWidget->hasSelectedText()) {
      start = FWidget->selectionStart();
      end = start + FWidget->selectionLength();
    } else {
      start = end = FWidget->cursorPosition();
    }
  }
  // A negative length selects backwards: anchor 5 and caret 2 give setSelection(5, -3), which
  // leaves the caret at 2.
  void SetSelection(int32_t anchor, int32_t caret) override {
    if (!FWidget) return;
    if (anchor == caret)
      FWidget->setCursorPosition(caret);
    else
      FWidget->setSelection(anchor, caret - anchor);
  }
  void ReplaceSelection(const String& text) override {
    if (!FWidget) return;
    // The text is inserted even when the edit is read-only; the flag is put back right after.
    const bool readOnly = FWidget->isReadOnly();
    FWidget->setReadOnly(false);
    FWidget->insert(ToQString(text));
    FWidget->setReadOnly(readOnly);
  }
  void SetReadOnly(bool readOnly) override {
    if (FWidget) FWidget->setReadOnly(readOnly);
  }
  // Character 0 only switches the echo back to normal and leaves the style installed. Each other
  // call installs a new style and schedules the previous one of ours for deletion.
  void SetPasswordChar(Char c) override {
    if (!FWidget) return;
    if (!c) {
      FWidget->setEchoMode(QLineEdit::Normal);
      return;
    }
    auto* previous = dynamic_cast<TPasswordStyle*>(FWidget->style());
    auto* style = new TPasswordStyle(c);
    style->setParent(FWidget);  // freed with the widget
    FWidget->setStyle(style);
    if (previous) previous->deleteLater();  // ours, no longer in use
    FWidget->setEchoMode(QLineEdit::Password);
  }
  // Base colours the background and Text colours the text; the text is always centred vertically.
  void SetAppearance(const TFont& font, TColor color, TAlignment alignment, bool rightToLeft) override {
    if (!FWidget) return;
    FWidget->setFont(ToQFont(font));
    QPalette p = FWidget->palette();
    p.setColor(QPalette::Base, Rgb(color));
    p.setColor(QPalette::Text, Rgb(font.Color()));
    FWidget->setPalette(p);
    FWidget->setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    FWidget->setAlignment(ToAlignment(alignment) | Qt::AlignVCenter);
  }
  void SetMargins(int32_t left, int32_t right) override {
    if (FWidget) FWidget->setTextMargins(left, 0, right, 0);
  }
  // Losing focus hands it to the window, but only while the widget holds it.
  void SetFocused(bool focused) override {
    if (!FWidget) return;
    if (focused)
      FWidget->setFocus(Qt::OtherFocusReason);
    else if (FWidget->hasFocus())
      FWidget->window()->setFocus(Qt::OtherFocusReason);
  }
  void Navigate(uint16_t key, TShiftState shift) override {
    if (FWidget) FWidget->ForwardKey(key, shift);
  }
  void Mouse(TMouseInputKind kind, TPoint p, WPARAM buttons) override {
    if (FWidget) FWidget->ForwardMouse(kind, QPoint(p.X, p.Y), buttons);
  }
  // A single line has exactly one line, at index 0, and keeps no scroll state of its own.
  int32_t LineCount() override { return 1; }
  int32_t LineIndex(int32_t line) override { return line == 0 ? 0 : -1; }
  int32_t LineFromChar(int32_t) override { return 0; }
  // The character at the left edge, halfway down the box: the first character shown.
  int32_t FirstVisibleLine() override {
    return FWidget ? FWidget->cursorPositionAt(QPoint(0, FWidget->height() / 2)) : 0;
  }
  TScrollInfo ScrollState(int32_t) override { return TScrollInfo{}; }
  void ScrollTo(int32_t, int32_t) override {}
  int32_t LineStep(int32_t) override { return 1; }
  void ScrollCaret() override {}
  // The caret is moved to pos only to read its rectangle. Then the selection is restored: a caret
  // equal to start means the selection ran backwards, so end is the anchor, e.g. 2..5 with the
  // caret at 2 gives SetSelection(5, 2).
  TPoint PosFromChar(int32_t pos) override {
    if (!FWidget) return {};
    // The caret's rectangle at that position, the selection put back afterwards.
    int32_t start = 0, end = 0;
    GetSelection(start, end);
    const int32_t caret = FWidget->cursorPosition();
    FWidget->setCursorPosition(pos);
    const QRect r = FWidget->CaretRect();
    SetSelection(caret == start ? end : start, caret);
    return {r.center().x(), r.top()};
  }
  int32_t CharFromPos(TPoint p) override { return FWidget ? FWidget->cursorPositionAt(QPoint(p.X, p.Y)) : 0; }
  void PaintInto(TCanvas& canvas, const TRect& r) override { PaintWidgetInto(FWidget, canvas, r); }

 private:
  QPointer<TLineWidget> FWidget;
};

// ---- multi-line ------------------------------------------------------------------------------

// CR LF in the layer's text, one paragraph break in Qt's.
QString ToQtText(const String& text) {
  String out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR LF pair becomes one \n, a lone CR becomes \n and a lone LF stays, so "a\r\nb\rc" gives
    // "a\nb\nc".
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    out += text[i] == u'\r' ? u'\n' : text[i];
  }
  return ToQString(out);
}

String FromQtText(const QString& text) {
  String out;
  const std::u16string s = text.toStdU16String();
  out.reserve(s.size());
  for (Char c : s) {
    // Both \n and U+2029 (the paragraph separator in Qt's plain text) become CR LF.
    if (c == u'\n' || c == 0x2029)
      out += u"\r\n";
    else
      out += c;
  }
  return out;
}

class TQtTextEditor : public TEditorPeer {
 public:
  TQtTextEditor(TCustomEdit& edit, QWidget* parent, bool wrap) : FWidget(new TTextWidget(edit, parent)) {
    FWidget->setFrameShape(QFrame::NoFrame);
    FWidget->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // the window's own bars show it
    FWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FWidget->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    FWidget->setUndoRedoEnabled(false);  // the layer keeps the undo step
    FWidget->document()->setDocumentMargin(2);
    FWidget->viewport()->setContextMenuPolicy(Qt::NoContextMenu);
    QPointer<TTextWidget> widget = FWidget;
    // The lambda holds a QPointer and checks Edit(), so a signal after the widget is deleted or
    // detached does nothing.
    auto scrolled = [widget] {
      if (!widget || !widget->Edit()) return;
      TCustomEdit* e = widget->Edit();
      GuardQt([&] { e->EditorScrolled(); });
    };
    // Both signals are connected, so the layer hears about a scroll and also about a range that
    // grows or shrinks with the text.
    for (QScrollBar* bar : {FWidget->verticalScrollBar(), FWidget->horizontalScrollBar()}) {
      QObject::connect(bar, &QScrollBar::valueChanged, FWidget, scrolled);
      QObject::connect(bar, &QScrollBar::rangeChanged, FWidget, scrolled);
    }
    FWidget->show();
  }
  ~TQtTextEditor() override {
    if (FWidget) {
      FWidget->Detach();
      FWidget->hide();
      FWidget->deleteLater();
    }
  }
  void Detach() override {
    if (FWidget) FWidget->Detach();
  }
  void SetBounds(const TRect& r) override {
    if (FWidget) FWidget->setGeometry(r.Left, r.Top, r.Width(), r.Height());
  }
  String Text() override { return FWidget ? FromQtText(FWidget->toPlainText()) : String(); }
  void SetText(const String& text) override {
    if (FWidget) FWidget->setPlainText(ToQtText(text));
  }
  void GetSelection(int32_t& start, int32_t& end) override {
    start = end = 0;
    if (!FWidget) return;
    const QTextCursor c = FWidget->textCursor();
    // Qt's positions count one unit per paragraph break and the layer's count two, so both ends
    // are converted.
    start = ToLayer(c.selectionStart());
    end = ToLayer(c.selectionEnd());
  }
  void SetSelection(int32_t anchor, int32_t caret) override {
    if (!FWidget) return;
    QTextCursor c(FWidget->document());
    c.setPosition(ToQt(anchor));
    c.setPosition(ToQt(caret), QTextCursor::KeepAnchor);
    FWidget->setTextCursor(c);
  }
  void ReplaceSelection(const String& text) override {
    if (!FWidget) return;
    QTextCursor c = FWidget->textCursor();
    // The text is converted from CR LF first, and the caret is then scrolled into view.
    c.insertText(ToQtText(text));
    FWidget->setTextCursor(c);
    FWidget->ensureCursorVisible();
  }
  void SetReadOnly(bool readOnly) override {
    if (!FWidget) return;
    FWidget->setReadOnly(readOnly);
    // A read-only memo still lets mouse and keyboard select text.
    if (readOnly) FWidget->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  }
  void SetPasswordChar(Char) override {}
  void SetAppearance(const TFont& font, TColor color, TAlignment alignment, bool rightToLeft) override {
    if (!FWidget) return;
    FWidget->setFont(ToQFont(font));
    QPalette p = FWidget->palette();
    p.setColor(QPalette::Base, Rgb(color));
    p.setColor(QPalette::Text, Rgb(font.Color()));
    FWidget->setPalette(p);
    FWidget->setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    // The alignment and direction go on the document's default option, so they apply to every
    // paragraph.
    QTextOption option = FWidget->document()->defaultTextOption();
    option.setAlignment(ToAlignment(alignment));
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    FWidget->document()->setDefaultTextOption(option);
  }
  void SetMargins(int32_t left, int32_t right) override {
    if (FWidget) FWidget->SetMargins(left, right);
  }
  void SetFocused(bool focused) override {
    if (!FWidget) return;
    if (focused)
      FWidget->setFocus(Qt::OtherFocusReason);
    else if (FWidget->hasFocus())
      FWidget->window()->setFocus(Qt::OtherFocusReason);
  }
  void Navigate(uint16_t key, TShiftState shift) override {
    if (FWidget) FWidget->ForwardKey(key, shift);
  }
  void Mouse(TMouseInputKind kind, TPoint p, WPARAM buttons) override {
    if (!FWidget) return;
    // The point arrives in widget coordinates and is moved into the viewport's, where
    // QPlainTextEdit takes mouse input.
    FWidget->ForwardMouse(kind, QPoint(p.X, p.Y) - FWidget->viewport()->geometry().topLeft(), buttons);
  }
  // Counts the lines as laid out, so a wrapped paragraph counts each of its lines. A block with no
  // layout lines counts as one, and the total is at least 1.
  int32_t LineCount() override {
    if (!FWidget) return 1;
    int32_t lines = 0;
    for (QTextBlock b = FWidget->document()->begin(); b.isValid(); b = b.next()) lines += BlockLines(b);
    return std::max(lines, 1);
  }
  int32_t LineIndex(int32_t line) override {
    if (!FWidget || line < 0) return -1;
    for (QTextBlock b = FWidget->document()->begin(); b.isValid(); b = b.next()) {
      const int32_t n = BlockLines(b);
      if (line < n) {
        const QTextLayout* layout = b.layout();
        const int32_t offset = layout && layout->lineCount() > line ? layout->lineAt(line).textStart() : 0;
        return ToLayer(b.position() + offset);
      }
      line -= n;
    }
    return -1;
  }
  int32_t LineFromChar(int32_t pos) override {
    if (!FWidget) return 0;
    const int32_t q = ToQt(pos);
    int32_t line = 0;
    for (QTextBlock b = FWidget->document()->begin(); b.isValid(); b = b.next()) {
      // q lies in this block, so its line inside the block is added to the lines of the blocks
      // before it. A q past every block gives the last line.
      if (q < b.position() + b.length()) {
        const QTextLayout* layout = b.layout();
        if (layout && layout->lineCount() > 0) {
          const QTextLine l = layout->lineForTextPosition(q - b.position());
          if (l.isValid()) line += l.lineNumber();
        }
        return line;
      }
      line += BlockLines(b);
    }
    return std::max(line - 1, 0);
  }
  int32_t FirstVisibleLine() override { return FWidget ? FWidget->verticalScrollBar()->value() : 0; }
  // Qt's maximum is the top position at its end, while the layer's Max is the last unit shown. So
  // Qt's 0..40 with a page of 10 gives Max 49 and Page 10.
  TScrollInfo ScrollState(int32_t bar) override {
    TScrollInfo info;
    if (!FWidget) return info;
    const QScrollBar* b = bar == SB_VERT ? FWidget->verticalScrollBar() : FWidget->horizontalScrollBar();
    info.Min = b->minimum();
    info.Page = static_cast<uint32_t>(std::max(b->pageStep(), 0));
    info.Max = b->maximum() + std::max(b->pageStep() - 1, 0);
    info.Pos = b->value();
    return info;
  }
  void ScrollTo(int32_t bar, int32_t pos) override {
    if (!FWidget) return;
    QScrollBar* b = bar == SB_VERT ? FWidget->verticalScrollBar() : FWidget->horizontalScrollBar();
    // An out-of-range position is clamped to the bar's range rather than refused.
    b->setValue(std::clamp(pos, b->minimum(), b->maximum()));
  }
  // The vertical bar steps by one, the horizontal bar by the average character width in pixels, at
  // least 1.
  int32_t LineStep(int32_t bar) override {
    if (!FWidget || bar == SB_VERT) return 1;
    return std::max(FWidget->fontMetrics().averageCharWidth(), 1);
  }
  void ScrollCaret() override {
    if (FWidget) FWidget->ensureCursorVisible();
  }
  TPoint PosFromChar(int32_t pos) override {
    if (!FWidget) return {};
    QTextCursor c(FWidget->document());
    c.setPosition(ToQt(pos));
    // Returns the caret rectangle's top-left, moved from viewport to widget coordinates.
    const QRect r = FWidget->cursorRect(c).translated(FWidget->viewport()->geometry().topLeft());
    return {r.left(), r.top()};
  }
  int32_t CharFromPos(TPoint p) override {
    if (!FWidget) return 0;
    const QPoint at = QPoint(p.X, p.Y) - FWidget->viewport()->geometry().topLeft();
    return ToLayer(FWidget->cursorForPosition(at).position());
  }
  void PaintInto(TCanvas& canvas, const TRect& r) override { PaintWidgetInto(FWidget, canvas, r); }

 private:
  // A block whose layout holds no lines still counts as one line.
  static int32_t BlockLines(const QTextBlock& b) {
    const QTextLayout* layout = b.layout();
    return layout && layout->lineCount() > 0 ? layout->lineCount() : 1;
  }
  // Qt's position (one unit per break) to the layer's (two) and back.
  int32_t ToLayer(int32_t q) {
    // Each block that ends at or before q puts one extra break unit before it. In "ab\ncd", c is
    // Qt position 3; the first block (0, length 3) ends at 3, so the layer position is 4, as in
    // "ab\r\ncd".
    int32_t breaks = 0;
    for (QTextBlock b = FWidget->document()->begin(); b.isValid() && b.position() + b.length() <= q;
         b = b.next())
      ++breaks;
    return q + breaks;
  }
  int32_t ToQt(int32_t pos) {
    int32_t breaks = 0;
    for (QTextBlock b = FWidget->document()->begin(); b.isValid(); b = b.next()) {
      // The block's break lies at layer position b.position() + length - 1 + breaks.
      const int32_t breakAt = b.position() + b.length() - 1 + breaks;
      // For "ab\r\ncd", pos 4 passes the first break (breakAt 2), so breaks is 1 and q is 3. Pos 3
      // lies between CR and LF and gives q 2, before the break. The last block adds no break.
      if (!b.next().isValid() || pos <= breakAt) break;
      breaks += 1;
      if (pos == breakAt + 1) break;  // between CR and LF: before the break
    }
    const int32_t q = pos - breaks;
    // The result is clamped into the document; the extra final unit that characterCount includes
    // is left out.
    return std::clamp(q, 0, std::max(FWidget->document()->characterCount() - 1, 0));
  }

  QPointer<TTextWidget> FWidget;
};

}  // namespace

// Returns nullptr when the edit has no peer widget. A multi-line edit wraps unless it has
// ES_AUTOHSCROLL.
std::unique_ptr<TEditorPeer> CreateQtEditorPeer(TCustomEdit& edit, const TCreateParams& params) {
  QWidget* parent = PeerWidget(edit);
  if (!parent) return nullptr;
  if (params.Style & ES_MULTILINE)
    return std::make_unique<TQtTextEditor>(edit, parent, !(params.Style & ES_AUTOHSCROLL));
  return std::make_unique<TQtLineEditor>(edit, parent);
}

// Renders the widget over white into a temporary bitmap, through a QImage that shares the bitmap's
// pixels, and draws that bitmap at r. Nothing happens while the parent is painting itself.
void PaintWidgetInto(QWidget* widget, TCanvas& canvas, const TRect& r) {
  if (!widget || r.IsEmpty()) return;
  QWidget* parent = widget->parentWidget();
  if (parent && parent->paintingActive()) return;  // on the screen the widget paints itself
  TBitmap bitmap(r.Width(), r.Height());
  QImage image(reinterpret_cast<uchar*>(bitmap.Bits()), r.Width(), r.Height(), r.Width() * 4,
               QImage::Format_RGB32);
  image.fill(Qt::white);
  // The widget itself is resized to r, which stays in effect after the render.
  if (widget->size() != QSize(r.Width(), r.Height())) widget->resize(r.Width(), r.Height());
  widget->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  canvas.Draw(r.Left, r.Top, bitmap);
}

}  // namespace vantrel

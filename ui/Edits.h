// Edits and memos: a window control whose client area holds the toolkit's text editor, driven
// through the messages and properties of the Windows edit control.
//
// The control decides every change of the text: characters typed (WM_CHAR after KeyPress, which
// may change or drop them), Backspace (#8), Ctrl+A/C/V/X/Z (#1, #3, #22, #24, #26), Delete,
// Shift+Delete (cut), Shift+Insert (paste), Ctrl+Insert (copy), WM_SETTEXT, EM_REPLACESEL and the
// clipboard messages. The toolkit's editor only shows the text and moves the caret and the
// selection (arrow keys, Home, End, page keys, the mouse). Every change of the text arrives as
// EN_CHANGE (CN_COMMAND) and runs Change (OnChange), so typing a character gives, in this order:
// OnKeyDown, OnKeyPress, OnChange, OnKeyUp. A text set equal to the current one changes nothing.
//
// Rules of the Windows edit kept here: the maximum length (EM_LIMITTEXT, `MaxLength`; 0 = no
// limit) limits typing and pasting, not the text set by the program; a character that does not
// fit is dropped with a beep and EN_MAXTEXT. Character case (ES_UPPERCASE, ES_LOWERCASE) applies
// to typed, pasted and set text. Read-only (ES_READONLY, EM_SETREADONLY) refuses every change
// but the program's. A password character hides the text and keeps it off the clipboard (cut
// and copy do nothing). Undo is one level deep and undoing again redoes; consecutive typing is one
// step. Lines of a memo end in CR LF in the text and in every position (EM_GETSEL counts 2 per
// break); a lone CR or LF set by the program becomes a CR LF break.
//
// The editor sits in the client area the frame leaves (WM_NCCALCSIZE), so a control that draws a
// label or a button in its frame keeps the text clear of them; EM_SETMARGINS adds text margins
// inside that area. A memo's scroll bars are the window's system bars (ui/ScrollBars.h):
// WM_VSCROLL / WM_HSCROLL with the SB_ codes scroll the editor, EM_GETFIRSTVISIBLELINE answers
// the top line, and the bars follow the editor whenever it scrolls.
//
// Where Qt's editor differs from the Windows one, the layer decides: no context menu of the
// editor's own, no drag and drop inside it, no middle-button paste; Ctrl+Backspace and other
// control characters type nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "ui/Controls.h"
#include "ui/ScrollBars.h"

namespace vantrel {

// Edit window styles.
inline constexpr uint32_t ES_LEFT = 0x0000;
inline constexpr uint32_t ES_CENTER = 0x0001;
inline constexpr uint32_t ES_RIGHT = 0x0002;
inline constexpr uint32_t ES_MULTILINE = 0x0004;
inline constexpr uint32_t ES_UPPERCASE = 0x0008;
inline constexpr uint32_t ES_LOWERCASE = 0x0010;
inline constexpr uint32_t ES_PASSWORD = 0x0020;
inline constexpr uint32_t ES_AUTOVSCROLL = 0x0040;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
inline constexpr uint32_t ES_NOHIDESEL = 0x0100;
inline constexpr uint32_t ES_READONLY = 0x0800;
inline constexpr uint32_t ES_WANTRETURN = 0x1000;
inline constexpr uint32_t ES_ALIGNMASK = ES_CENTER | ES_RIGHT;

// TAlignment: ui/Graphics.h.
enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

// The toolkit's text editor in an edit's client area. Positions count UTF-16 units of the text
// as the control keeps it (CR LF line breaks).
class TEditorPeer {
 public:
  virtual ~TEditorPeer() = default;
  // The control is going away: the peer stops calling it.
  virtual void Detach() = 0;
  // The client area, in the window coordinates of the edit's window.
  virtual void SetBounds(const TRect& r) = 0;
  virtual String Text() = 0;
  // Replaces the whole text: caret at 0, nothing selected, scrolled to the top.
  virtual void SetText(const String& text) = 0;
  // start <= end.
  virtual void GetSelection(int32_t& start, int32_t& end) = 0;
  // Selects from `anchor` to `caret` (the caret ends at `caret`); positions within the text.
  virtual void SetSelection(int32_t anchor, int32_t caret) = 0;
  // Replaces the selection; the caret follows the new text and it is scrolled into view.
  virtual void ReplaceSelection(const String& text) = 0;
  virtual void SetReadOnly(bool readOnly) = 0;
  virtual void SetPasswordChar(Char c) = 0;
  virtual void SetAppearance(const TFont& font, TColor color, TAlignment alignment, bool rightToLeft) = 0;
  virtual void SetMargins(int32_t left, int32_t right) = 0;
  virtual void SetFocused(bool focused) = 0;
  // A caret key: arrows, Home, End, page keys (Shift extends the selection, Ctrl moves by words).
  virtual void Navigate(uint16_t key, TShiftState shift) = 0;
  // Mouse input in client coordinates: the caret and the selection follow it.
  virtual void Mouse(TMouseInputKind kind, TPoint clientPos, WPARAM buttons) = 0;
  virtual int32_t LineCount() = 0;
  // The position of the first unit of a line (-1 when there is no such line).
  virtual int32_t LineIndex(int32_t line) = 0;
  virtual int32_t LineFromChar(int32_t pos) = 0;
  // Multi-line: the top visible line; single-line: the first visible character.
  virtual int32_t FirstVisibleLine() = 0;
  // The editor's scrolling in the terms of a scroll bar (Min, Max, Page, Pos): lines for SB_VERT,
  // pixels for SB_HORZ.
  virtual TScrollInfo ScrollState(int32_t bar) = 0;
  virtual void ScrollTo(int32_t bar, int32_t pos) = 0;
  // The step of a line scroll (1 line, or an average character's width).
  virtual int32_t LineStep(int32_t bar) = 0;
  virtual void ScrollCaret() = 0;
  virtual TPoint PosFromChar(int32_t pos) = 0;
  virtual int32_t CharFromPos(TPoint clientPos) = 0;
  // Paints the editor into a picture of the window (`r`: the client area in the logical
  // coordinates of `canvas`); nothing while the window paints itself on the screen.
  virtual void PaintInto(TCanvas& canvas, const TRect& r) = 0;
};

class TCustomEdit : public TWinControl {
 public:
  TCustomEdit();
  void WndProc(TMessage& message) override;

  bool AutoSelect() const { return FAutoSelect; }
  void SetAutoSelect(bool value) { FAutoSelect = value; }
  TEditCharCase CharCase() const { return FCharCase; }
  void SetCharCase(TEditCharCase value);
  int32_t MaxLength() const { return FMaxLength; }
  void SetMaxLength(int32_t value);
  Char PasswordChar() const { return FPasswordChar; }
  void SetPasswordChar(Char value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);
  bool Modified();
  void SetModified(bool value);

  int32_t SelStart();
  void SetSelStart(int32_t value);
  int32_t SelLength();
  void SetSelLength(int32_t value);
  String SelText();
  void SetSelText(const String& value);
  void SelectAll();
  void ClearSelection() { Perform(WM_CLEAR); }
  void CopyToClipboard() { Perform(WM_COPY); }
  void CutToClipboard() { Perform(WM_CUT); }
  void PasteFromClipboard() { Perform(WM_PASTE); }
  void Undo() { Perform(WM_UNDO); }
  bool CanUndo() { return Perform(EM_CANUNDO) != 0; }
  void ClearUndo() { Perform(EM_EMPTYUNDOBUFFER); }
  void Clear() { SetText(String()); }
  TEditorPeer* Editor() const { return FEditor.get(); }

  // Called by the toolkit: the editor scrolled (the memo's bars follow).
  void EditorScrolled();

  TNotifyEvent OnChange;

 protected:
  void CreateParams(TCreateParams& params) override;
  void CreateWnd() override;
  void DestroyWnd() override;
  void ClientRectChanged() override;
  void DoEnter() override;
  // EN_CHANGE: fires OnChange.
  virtual void Change();
  bool IsMultiLine();

  bool FWantReturns = false;
  bool FWantTabs = false;

 private:
  void DefaultKeyDown(uint16_t key, TShiftState shift);
  void TypeChar(Char c);
  // Replaces the selection as the user would: read-only, the limit and the case apply.
  void UserReplace(const String& text, bool typing);
  void ApplyText(const String& text, bool byUser);
  void SaveUndo(bool typing);
  void DoUndo();
  void DeleteAt(bool forward);
  void GetSel(int32_t& start, int32_t& end);
  void SetSel(int32_t anchor, int32_t caret);
  String CaseText(const String& text) const;
  String LimitText(const String& text, int32_t selLength, bool& cut) const;
  void UpdateAppearance();
  void ScrollMessage(int32_t bar, uint16_t code, int32_t pos);
  void UpdateWindowBars();

  bool FAutoSelect = true;
  TEditCharCase FCharCase = ecNormal;
  int32_t FMaxLength = 0;
  Char FPasswordChar = 0;
  bool FReadOnly = false;
  // The state of the window (its styles may differ from the properties: a descendant's
  // CreateParams may add ES_READONLY).
  bool FWinReadOnly = false;
  bool FModified = false;
  bool FSyncing = false;
  int32_t FMarginLeft = 0;
  int32_t FMarginRight = 0;
  // One level of undo: the text and selection before the last change.
  bool FCanUndo = false;
  bool FTypingRun = false;
  String FUndoText;
  int32_t FUndoStart = 0;
  int32_t FUndoEnd = 0;
  // The selection while there is no window.
  int32_t FSelAnchor = 0;
  int32_t FSelCaret = 0;
  Char FPendingHigh = 0;  // the first half of a character typed as two units
  std::unique_ptr<TEditorPeer> FEditor;
};

class TEdit : public TCustomEdit {};

// A multi-line edit with the window's scroll bars.
class TCustomMemo : public TCustomEdit {
 public:
  TCustomMemo();
  TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle value);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool value);
  bool WantReturns() const { return FWantReturns; }
  void SetWantReturns(bool value) { FWantReturns = value; }
  bool WantTabs() const { return FWantTabs; }
  void SetWantTabs(bool value) { FWantTabs = value; }
  int32_t LineCount() { return static_cast<int32_t>(Perform(EM_GETLINECOUNT)); }
  // Line `index` without its break.
  String Line(int32_t index);
  int32_t FirstVisibleLine() { return static_cast<int32_t>(Perform(EM_GETFIRSTVISIBLELINE)); }

 protected:
  void CreateParams(TCreateParams& params) override;

 private:
  TScrollStyle FScrollBars = ssNone;
  bool FWordWrap = true;
};

class TMemo : public TCustomMemo {};

}  // namespace vantrel

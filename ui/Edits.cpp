/*
 * Implements single-line and multi-line edit controls that keep their own text, selection, undo
 * snapshot and length limit. While a window exists, an optional editor peer from the widget set
 * does layout, scrolling, navigation and painting. Keys and characters reach WndProc, then
 * TypeChar and DefaultKeyDown, then UserReplace, which applies case, line breaks and the limit,
 * saves undo and writes through ApplyText. Text set by the program instead arrives as
 * CM_TEXTCHANGED without FSyncing and resets the modified flag, undo and selection. Without a
 * peer, the selection lives in FSelAnchor and FSelCaret; DestroyWnd saves it there and CreateWnd
 * restores it.
 */
#include "ui/Edits.h"

#include <algorithm>

#include "ui/Clipboard.h"
#include "ui/WidgetSet.h"

namespace vantrel {

namespace {

// Sets a flag for the length of a scope.
class TFlagScope {
 public:
  // Keeps the previous value and restores it on exit, so a nested scope leaves a flag that was
  // already true still true.
  explicit TFlagScope(bool& flag) : FFlag(flag), FOld(flag) { flag = true; }
  ~TFlagScope() { FFlag = FOld; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
  bool FOld;
};

int32_t Len(const String& s) { return static_cast<int32_t>(s.size()); }

// UTF-16 surrogate ranges, used to keep a pair together when typing, deleting or cutting at the
// limit.
bool IsHighSurrogate(Char c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(Char c) { return c >= 0xDC00 && c <= 0xDFFF; }

// CR LF stays; a lone CR or LF becomes CR LF.
String NormalizeBreaks(const String& text) {
  String out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const Char c = text[i];
    if (c == u'\r') {
      out += u"\r\n";
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else if (c == u'\n') {
      out += u"\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

void Beep() { MessageBeep(); }

}  // namespace

// ---- TCustomEdit -----------------------------------------------------------------------------

TCustomEdit::TCustomEdit() {
  SetTabStop(true);
  SetBounds(0, 0, 121, 21);
  SetColor(clWindow);
  FWantReturns = true;
}

// Read from the current create params each time, so it follows the style a subclass adds.
bool TCustomEdit::IsMultiLine() { return (GetCreateParams().Style & ES_MULTILINE) != 0; }

void TCustomEdit::CreateParams(TCreateParams& params) {
  TWinControl::CreateParams(params);
  params.Style |= ES_AUTOHSCROLL | ES_AUTOVSCROLL;
  if (FReadOnly) params.Style |= ES_READONLY;
  if (FCharCase == ecUpperCase) params.Style |= ES_UPPERCASE;
  if (FCharCase == ecLowerCase) params.Style |= ES_LOWERCASE;
  if (FPasswordChar) params.Style |= ES_PASSWORD;
}

void TCustomEdit::CreateWnd() {
  TWinControl::CreateWnd();
  const TCreateParams params = GetCreateParams();
  // The read-only state that blocks editing starts from the style; EM_SETREADONLY changes it
  // later.
  FWinReadOnly = (params.Style & ES_READONLY) != 0;
  // The styles name the system bars a memo shows (they stay, disabled while not needed).
  ShowScrollBar(*this, SB_VERT, (params.Style & WS_VSCROLL) != 0);
  ShowScrollBar(*this, SB_HORZ, (params.Style & WS_HSCROLL) != 0);
  // The peer may be null; the control then works only from its own text and stored selection.
  FEditor = WidgetSet().CreateEditorPeer(*this, params);
  if (!FEditor) return;
  FEditor->SetBounds(ClientRectInWindow());
  FEditor->SetText(Text());
  FEditor->SetReadOnly(FWinReadOnly);
  FEditor->SetPasswordChar(FPasswordChar);
  FEditor->SetMargins(FMarginLeft, FMarginRight);
  UpdateAppearance();
  const int32_t n = Len(Text());
  // The stored selection is clamped because the text may have shrunk while there was no window.
  FEditor->SetSelection(std::min(FSelAnchor, n), std::min(FSelCaret, n));
  if (Focused()) FEditor->SetFocused(true);
  UpdateWindowBars();
}

void TCustomEdit::DestroyWnd() {
  if (FEditor) {
    // Saves the peer's selection before the peer goes, so the next CreateWnd can restore it.
    int32_t start = 0, end = 0;
    FEditor->GetSelection(start, end);
    FSelAnchor = start;
    FSelCaret = end;
    FEditor->Detach();
    FEditor.reset();
  }
  TWinControl::DestroyWnd();
}

void TCustomEdit::ClientRectChanged() {
  if (FEditor) {
    FEditor->SetBounds(ClientRectInWindow());
    UpdateWindowBars();
  }
}

void TCustomEdit::UpdateAppearance() {
  if (!FEditor) return;
  // ES_CENTER, ES_RIGHT, or WS_EX_RIGHT (a right-to-left window aligns right unless its styles
  // say otherwise).
  const TCreateParams params = GetCreateParams();
  TAlignment alignment = taLeftJustify;
  // ES_CENTER wins over ES_RIGHT and WS_EX_RIGHT.
  if (params.Style & ES_CENTER)
    alignment = taCenter;
  else if ((params.Style & ES_RIGHT) || (params.ExStyle & WS_EX_RIGHT))
    alignment = taRightJustify;
  FEditor->SetAppearance(Font(), Color(), alignment, UseRightToLeftReading());
}

void TCustomEdit::DoEnter() {
  // Entering by the keyboard selects the whole text (a click places the caret instead).
  if (FAutoSelect && !FControlState.Contains(csLButtonDown) && !IsMultiLine()) SelectAll();
  TWinControl::DoEnter();
}

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

void TCustomEdit::EditorScrolled() { UpdateWindowBars(); }

void TCustomEdit::UpdateWindowBars() {
  if (!FEditor) return;
  // Only bars shown by the styles are updated; SIF_DISABLENOSCROLL keeps a bar shown but disabled
  // when nothing scrolls.
  for (int32_t bar : {SB_VERT, SB_HORZ}) {
    if (!ScrollBarVisible(*this, bar)) continue;
    TScrollInfo info = FEditor->ScrollState(bar);
    info.Mask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    SetScrollInfo(*this, bar, info, true);
  }
}

void TCustomEdit::ScrollMessage(int32_t bar, uint16_t code, int32_t pos) {
  if (!FEditor) return;
  const TScrollInfo s = FEditor->ScrollState(bar);
  // Steps are at least 1, so a zero page size still moves the view: Page 0 with SB_PAGEDOWN moves
  // by 1.
  const int32_t line = std::max(FEditor->LineStep(bar), 1);
  const int32_t page = std::max<int32_t>(static_cast<int32_t>(s.Page), 1);
  int32_t target = s.Pos;
  switch (code) {
    case SB_LINEUP: target -= line; break;
    case SB_LINEDOWN: target += line; break;
    case SB_PAGEUP: target -= page; break;
    case SB_PAGEDOWN: target += page; break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: target = pos; break;
    case SB_TOP: target = s.Min; break;
    case SB_BOTTOM: target = s.Max; break;
    // Other codes return before ScrollTo and leave the bars alone.
    default: return;  // SB_ENDSCROLL
  }
  FEditor->ScrollTo(bar, target);
  UpdateWindowBars();
}

// ---- text and selection ----------------------------------------------------------------------

void TCustomEdit::GetSel(int32_t& start, int32_t& end) {
  if (FEditor) {
    FEditor->GetSelection(start, end);
    return;
  }
  // Without a peer the ends are ordered and clamped: anchor 7 and caret 2 on a 5-unit text give 2
  // and 5.
  const int32_t n = Len(Text());
  start = std::min({FSelAnchor, FSelCaret, n});
  end = std::min(std::max(FSelAnchor, FSelCaret), n);
}

void TCustomEdit::SetSel(int32_t anchor, int32_t caret) {
  const int32_t n = Len(Text());
  anchor = std::clamp(anchor, 0, n);
  caret = std::clamp(caret, 0, n);
  // Moving the selection ends the typing run, so the next typed character starts a new undo step.
  FTypingRun = false;
  if (FEditor)
    FEditor->SetSelection(anchor, caret);
  else {
    FSelAnchor = anchor;
    FSelCaret = caret;
  }
}

String TCustomEdit::CaseText(const String& text) const {
  if (FCharCase == ecNormal) return text;
  String out = text;
  for (Char& c : out) {
    // One unit for one unit, so positions stay where they were.
    const String one(1, c);
    const String changed = FCharCase == ecUpperCase ? AnsiUpperCase(one) : AnsiLowerCase(one);
    if (changed.size() == 1) c = changed[0];
  }
  return out;
}

String TCustomEdit::LimitText(const String& text, int32_t selLength, bool& cut) const {
  cut = false;
  if (FMaxLength <= 0) return text;
  // Room counts the text outside the selection: limit 10, text 8, selection 3 gives room 5.
  const int32_t room = std::max(FMaxLength - (Len(Text()) - selLength), 0);
  if (Len(text) <= room) return text;
  cut = true;
  int32_t keep = room;
  // The cut never splits a surrogate pair or a CR LF: "ab\r\n" with room 3 keeps "ab".
  if (keep > 0 && IsHighSurrogate(text[static_cast<size_t>(keep - 1)])) --keep;
  if (keep > 0 && text[static_cast<size_t>(keep - 1)] == u'\r' && text.size() > static_cast<size_t>(keep) &&
      text[static_cast<size_t>(keep)] == u'\n')
    --keep;  // a line break stays whole
  return text.substr(0, static_cast<size_t>(keep));
}

void TCustomEdit::SaveUndo(bool typing) {
  // Consecutive typed characters share one snapshot taken at the start of the run; any non-typing
  // change always takes a fresh one.
  if (!(typing && FTypingRun && FCanUndo)) {
    FUndoText = Text();
    GetSel(FUndoStart, FUndoEnd);
    FCanUndo = true;
  }
  FTypingRun = typing;
}

void TCustomEdit::ApplyText(const String& text, bool byUser) {
  // Identical text changes nothing and sends no notification.
  if (text == Text()) return;
  {
    // FSyncing marks the resulting CM_TEXTCHANGED as the editor's own, so it does not reset undo,
    // the modified flag or the selection.
    TFlagScope syncing(FSyncing);
    SetText(text);  // CM_TEXTCHANGED: EN_CHANGE
  }
  if (byUser) FModified = true;
}

void TCustomEdit::UserReplace(const String& input, bool typing) {
  if (FWinReadOnly) {
    Beep();
    return;
  }
  int32_t start = 0, end = 0;
  GetSel(start, end);
  // Breaks are normalized before casing; a single line is then cut at its first CR or LF.
  String text = CaseText(IsMultiLine() ? NormalizeBreaks(input) : input);
  if (!IsMultiLine()) {
    // A single line keeps the part before the first break.
    const size_t br = text.find_first_of(u"\r\n");
    if (br != String::npos) text.resize(br);
  }
  bool cut = false;
  text = LimitText(text, end - start, cut);
  // Overflow beeps and sends EN_MAXTEXT; the part that fits is still inserted unless it is empty.
  if (cut) {
    Beep();
    Perform(CN_COMMAND, static_cast<WPARAM>(EN_MAXTEXT) << 16);
    if (text.empty()) return;
  }
  // Deleting with an empty selection is a no-op, and no undo is saved.
  if (text.empty() && start == end) return;
  SaveUndo(typing);
  if (FEditor) {
    // The peer replaces its own selection, and its resulting text becomes the control's.
    FEditor->ReplaceSelection(text);
    ApplyText(FEditor->Text(), true);
  } else {
    String all = Text();
    all.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), text);
    // Without a peer the caret goes after the inserted text.
    FSelAnchor = FSelCaret = start + Len(text);
    ApplyText(all, true);
  }
  // Set again after ApplyText, because a change handler that moves the selection clears it through
  // SetSel.
  FTypingRun = typing;
}

void TCustomEdit::DeleteAt(bool forward) {
  if (FWinReadOnly) {
    Beep();
    return;
  }
  int32_t start = 0, end = 0;
  GetSel(start, end);
  // With no selection, one unit is selected next to the caret and widened to a whole surrogate
  // pair or CR LF. Example: in "a\r\nb" with the caret at 3, Backspace deletes "\r\n".
  if (start == end) {
    const String& text = Text();
    const int32_t n = Len(text);
    if (forward) {
      if (start >= n) return;
      end = start + 1;
      if (end < n && ((IsHighSurrogate(text[static_cast<size_t>(start)]) &&
                       IsLowSurrogate(text[static_cast<size_t>(end)])) ||
                      (text[static_cast<size_t>(start)] == u'\r' && text[static_cast<size_t>(end)] == u'\n')))
        ++end;
    } else {
      if (start <= 0) return;
      --start;
      if (start > 0 &&
          ((IsLowSurrogate(text[static_cast<size_t>(start)]) &&
            IsHighSurrogate(text[static_cast<size_t>(start - 1)])) ||
           (text[static_cast<size_t>(start)] == u'\n' && text[static_cast<size_t>(start - 1)] == u'\r')))
        --start;
    }
    SetSel(start, end);
  }
  // Passing typing=false makes every deletion its own undo step.
  UserReplace(String(), false);
}

// Undo is single-level and swaps states: the current text and selection become the snapshot, so a
// second undo redoes.
void TCustomEdit::DoUndo() {
  if (!FCanUndo || FWinReadOnly) return;
  const String redoText = Text();
  int32_t redoStart = 0, redoEnd = 0;
  GetSel(redoStart, redoEnd);
  const String undoText = FUndoText;
  const int32_t undoStart = FUndoStart;
  const int32_t undoEnd = FUndoEnd;
  FUndoText = redoText;
  FUndoStart = redoStart;
  FUndoEnd = redoEnd;
  FTypingRun = false;
  // The peer gets the text directly, because the CM_TEXTCHANGED that ApplyText causes is marked as
  // the editor's and does not push text to the peer.
  if (FEditor) FEditor->SetText(undoText);
  ApplyText(undoText, true);
  // Restored after the text so the clamp in SetSel uses the new length.
  SetSel(undoStart, undoEnd);
}

void TCustomEdit::TypeChar(Char c) {
  switch (c) {
    // ASCII control codes: 22 is Ctrl+V, 24 is Ctrl+X and 26 is Ctrl+Z.
    case 1: SelectAll(); return;       // Ctrl+A
    case 3: Perform(WM_COPY); return;  // Ctrl+C
    case 8: DeleteAt(false); return;   // Backspace
    case 22: Perform(WM_PASTE); return;
    case 24: Perform(WM_CUT); return;
    case 26: Perform(WM_UNDO); return;
    // Tab and Enter type only in a multi-line edit that wants them; a single line ignores them.
    case 9:
      if (IsMultiLine() && FWantTabs) UserReplace(u"\t", true);
      return;
    case 13:
      if (IsMultiLine() && FWantReturns) UserReplace(u"\r\n", true);
      return;
    default: break;
  }
  if (c < 32 || c == 127) return;  // control characters (Ctrl+Backspace among them) type nothing
  // A high surrogate waits for its low half; a lone low half is dropped, and any other character
  // or focus loss discards the waiting half.
  if (IsHighSurrogate(c)) {
    FPendingHigh = c;
    return;
  }
  if (IsLowSurrogate(c)) {
    if (!FPendingHigh) return;
    const Char pair[] = {FPendingHigh, c};
    FPendingHigh = 0;
    UserReplace(String(pair, 2), true);
    return;
  }
  FPendingHigh = 0;
  UserReplace(String(1, c), true);
}

void TCustomEdit::DefaultKeyDown(uint16_t key, TShiftState shift) {
  switch (key) {
    case VK_DELETE:
      // Shift+Del cuts, Shift+Ins pastes and Ctrl+Ins copies; other modified Insert presses do
      // nothing.
      if (shift.Contains(ssShift))
        Perform(WM_CUT);
      else
        DeleteAt(true);
      return;
    case VK_INSERT:
      if (shift.Contains(ssShift))
        Perform(WM_PASTE);
      else if (shift.Contains(ssCtrl))
        Perform(WM_COPY);
      return;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
      // Navigation ends the typing run; without a peer these keys move nothing.
      FTypingRun = false;
      if (FEditor) {
        FEditor->Navigate(key, shift);
        UpdateWindowBars();
      }
      return;
    default: return;
  }
}

// ---- properties ------------------------------------------------------------------------------

void TCustomEdit::SetCharCase(TEditCharCase value) {
  if (value == FCharCase) return;
  FCharCase = value;
  // Recasing goes through SetText as a program change, so it resets the modified flag, undo and
  // selection.
  const String cased = CaseText(Text());
  if (cased != Text()) SetText(cased);
}

// Negative values become 0, which means no limit.
void TCustomEdit::SetMaxLength(int32_t value) { FMaxLength = std::max(value, 0); }

void TCustomEdit::SetPasswordChar(Char value) {
  if (value == FPasswordChar) return;
  // EM_SETPASSWORDCHAR stores the character and passes it to the peer.
  Perform(EM_SETPASSWORDCHAR, value);
}

void TCustomEdit::SetReadOnly(bool value) {
  // FReadOnly only shapes the style of the next window; EM_SETREADONLY changes what blocks editing
  // now.
  FReadOnly = value;
  Perform(EM_SETREADONLY, value ? 1 : 0);
}

bool TCustomEdit::Modified() { return FModified; }

void TCustomEdit::SetModified(bool value) { FModified = value; }

int32_t TCustomEdit::SelStart() {
  int32_t start = 0, end = 0;
  GetSel(start, end);
  return start;
}

void TCustomEdit::SetSelStart(int32_t value) { SetSel(value, value); }

int32_t TCustomEdit::SelLength() {
  int32_t start = 0, end = 0;
  GetSel(start, end);
  return end - start;
}

void TCustomEdit::SetSelLength(int32_t value) {
  const int32_t start = SelStart();
  // The length runs from the selection start; negative lengths become 0, and SetSel clamps the
  // end.
  SetSel(start, start + std::max(value, 0));
}

String TCustomEdit::SelText() {
  int32_t start = 0, end = 0;
  GetSel(start, end);
  return Text().substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

void TCustomEdit::SetSelText(const String& value) {
  // With WParam 0, no undo snapshot is taken, and neither the limit nor read-only applies.
  Perform(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(value.c_str()));
}

void TCustomEdit::SelectAll() { SetSel(0, Len(Text())); }

// ---- messages --------------------------------------------------------------------------------

void TCustomEdit::WndProc(TMessage& m) {
  switch (m.Msg) {
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL;
      // Tab is claimed only by a multi-line edit that wants tabs, so a single line lets Tab move
      // the focus.
      if (IsMultiLine() && FWantTabs) code |= DLGC_WANTTAB;
      m.Result = code;
      return;
    }
    case WM_KEYDOWN: {
      // The inherited handler runs first; editing defaults apply only if it left Result 0 and did
      // not clear the key.
      TWinControl::WndProc(m);
      if (m.Result == 0 && m.WParam)
        DefaultKeyDown(static_cast<uint16_t>(m.WParam), KeyDataToShiftState(m.LParam));
      return;
    }
    case WM_CHAR: {
      TWinControl::WndProc(m);
      if (m.Result == 0) TypeChar(static_cast<Char>(m.WParam));
      return;
    }
    // Ordering matters: the flag is set and the focus taken before the peer and the handlers see
    // the press.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // The edit takes the focus and places the caret before the handlers hear of the press.
      FControlState.Include(csLButtonDown);  // a click places the caret: no select-all on entry
      if (CanFocus() && !Focused()) SetFocus();
      FTypingRun = false;
      if (FEditor)
        FEditor->Mouse(m.Msg == WM_LBUTTONDOWN ? miDown : miDoubleClick, LParamToPoint(m.LParam), m.WParam);
      TWinControl::WndProc(m);
      return;
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      // Mouse moves reach the peer only while the left button is held.
      if (FEditor && (m.Msg == WM_LBUTTONUP || (m.WParam & MK_LBUTTON)))
        FEditor->Mouse(m.Msg == WM_LBUTTONUP ? miUp : miMove, LParamToPoint(m.LParam), m.WParam);
      TWinControl::WndProc(m);
      return;
    case WM_SETFOCUS:
      TWinControl::WndProc(m);
      if (FEditor) FEditor->SetFocused(true);
      return;
    case WM_KILLFOCUS:
      TWinControl::WndProc(m);
      FPendingHigh = 0;
      if (FEditor) FEditor->SetFocused(false);
      return;
    case CM_TEXTCHANGED: {
      TWinControl::WndProc(m);
      // Only this change came from the editor: a handler of it that sets the text again is the
      // program's.
      const bool fromEditor = FSyncing;
      FSyncing = false;
      if (!fromEditor) {
        // The program set the text: case and line breaks as the window keeps them.
        const String kept = IsMultiLine() ? NormalizeBreaks(CaseText(Text())) : CaseText(Text());
        if (kept != Text()) {
          SetText(kept);  // that change notifies
          return;
        }
        FModified = false;
        FCanUndo = false;
        FTypingRun = false;
        FSelAnchor = FSelCaret = 0;
        if (FEditor) {
          FEditor->SetText(Text());
          UpdateWindowBars();
        }
      }
      Perform(CN_COMMAND, static_cast<WPARAM>(EN_CHANGE) << 16);
      return;
    }
    case CN_COMMAND:
      if (HiWord(m.WParam) == EN_CHANGE) Change();
      return;
    case CM_FONTCHANGED:
    case CM_COLORCHANGED:
    case CM_BIDIMODECHANGED:
      TWinControl::WndProc(m);
      UpdateAppearance();
      return;
    case WM_SETTEXT:
      SetText(m.LParam ? String(reinterpret_cast<const Char*>(m.LParam)) : String());
      m.Result = 1;
      return;
    case WM_GETTEXTLENGTH: m.Result = Len(Text()); return;
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<Char*>(m.LParam);
      const auto size = static_cast<size_t>(m.WParam);
      // Copies at most size-1 units plus a terminator: size 4 with "hello" gives "hel" and Result
      // 3.
      if (!buffer || size == 0) {
        m.Result = 0;
        return;
      }
      const size_t n = std::min(size - 1, Text().size());
      std::copy_n(Text().begin(), n, buffer);
      buffer[n] = 0;
      m.Result = static_cast<LRESULT>(n);
      return;
    }
    case EM_GETSEL: {
      int32_t start = 0, end = 0;
      GetSel(start, end);
      if (m.WParam) *reinterpret_cast<int32_t*>(m.WParam) = start;
      if (m.LParam) *reinterpret_cast<int32_t*>(m.LParam) = end;
      // Result packs both ends into 16 bits each; the pointer outputs carry the full values.
      m.Result =
          static_cast<LRESULT>((static_cast<uint32_t>(start) & 0xFFFF) | (static_cast<uint32_t>(end) << 16));
      return;
    }
    case EM_SETSEL: {
      const auto start = static_cast<int32_t>(static_cast<intptr_t>(m.WParam));
      const auto end = static_cast<int32_t>(m.LParam);
      const int32_t n = Len(Text());
      // A negative start drops the selection and keeps the caret at its end; a negative end
      // selects to the end of the text.
      if (start < 0) {
        int32_t s = 0, e = 0;
        GetSel(s, e);
        SetSel(e, e);  // no selection, the caret stays
      } else {
        SetSel(start, end < 0 ? n : end);
      }
      return;
    }
    case EM_REPLACESEL: {
      const String text = m.LParam ? String(reinterpret_cast<const Char*>(m.LParam)) : String();
      // The program's replacement: the limit and read-only do not apply, the case does.
      int32_t start = 0, end = 0;
      GetSel(start, end);
      // A nonzero WParam makes the replacement undoable.
      if (m.WParam) SaveUndo(false);
      const String put = CaseText(IsMultiLine() ? NormalizeBreaks(text) : text);
      if (FEditor) {
        FEditor->ReplaceSelection(put);
        ApplyText(FEditor->Text(), true);
      } else {
        String all = Text();
        all.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), put);
        FSelAnchor = FSelCaret = start + Len(put);
        ApplyText(all, true);
      }
      return;
    }
    case EM_GETMODIFY: m.Result = FModified ? 1 : 0; return;
    case EM_SETMODIFY: FModified = m.WParam != 0; return;
    case EM_CANUNDO: m.Result = FCanUndo ? 1 : 0; return;
    case EM_UNDO:
    case WM_UNDO:
      m.Result = FCanUndo ? 1 : 0;
      DoUndo();
      return;
    case EM_EMPTYUNDOBUFFER:
      FCanUndo = false;
      FTypingRun = false;
      return;
    // 0 means no limit and is reported as 0x7FFFFFFE.
    case EM_LIMITTEXT: FMaxLength = static_cast<int32_t>(std::min<WPARAM>(m.WParam, 0x7FFFFFFE)); return;
    case EM_GETLIMITTEXT: m.Result = FMaxLength > 0 ? FMaxLength : 0x7FFFFFFE; return;
    case EM_SETPASSWORDCHAR:
      FPasswordChar = static_cast<Char>(m.WParam);
      if (FEditor) FEditor->SetPasswordChar(FPasswordChar);
      return;
    case EM_GETPASSWORDCHAR: m.Result = FPasswordChar; return;
    case EM_SETREADONLY:
      FWinReadOnly = m.WParam != 0;
      if (FEditor) FEditor->SetReadOnly(FWinReadOnly);
      m.Result = 1;
      return;
    case EM_SETMARGINS:
      if (m.WParam & EC_LEFTMARGIN) FMarginLeft = LoWord(static_cast<uintptr_t>(m.LParam));
      if (m.WParam & EC_RIGHTMARGIN) FMarginRight = HiWord(static_cast<uintptr_t>(m.LParam));
      if (FEditor) FEditor->SetMargins(FMarginLeft, FMarginRight);
      return;
    case EM_GETMARGINS:
      m.Result = static_cast<LRESULT>(static_cast<uint32_t>(FMarginLeft) |
                                      (static_cast<uint32_t>(FMarginRight) << 16));
      return;
    case EM_GETLINECOUNT: m.Result = FEditor ? FEditor->LineCount() : 1; return;
    case EM_LINEINDEX: {
      auto line = static_cast<int32_t>(static_cast<intptr_t>(m.WParam));
      if (!FEditor) {
        m.Result = line <= 0 ? 0 : -1;
        return;
      }
      // A negative line means the line holding the selection start.
      if (line < 0) line = FEditor->LineFromChar(SelStart());
      m.Result = FEditor->LineIndex(line);
      return;
    }
    case EM_LINEFROMCHAR: {
      const auto pos = static_cast<int32_t>(static_cast<intptr_t>(m.WParam));
      m.Result = FEditor ? FEditor->LineFromChar(pos < 0 ? SelStart() : pos) : 0;
      return;
    }
    case EM_LINELENGTH: {
      // WParam: a position in the line; the length leaves the break out.
      const auto pos = static_cast<int32_t>(static_cast<intptr_t>(m.WParam));
      if (!FEditor) {
        m.Result = Len(Text());
        return;
      }
      const int32_t line = FEditor->LineFromChar(pos < 0 ? SelStart() : pos);
      const int32_t first = FEditor->LineIndex(line);
      int32_t next = FEditor->LineIndex(line + 1);
      // The last line has no next line, so it ends at the text end.
      if (next < 0) next = Len(Text());
      // A line that ends in a break (not one wrapped onto the next).
      const String& text = Text();
      if (next >= 2 && text.compare(static_cast<size_t>(next - 2), 2, u"\r\n") == 0) next -= 2;
      m.Result = std::max(next - first, 0);
      return;
    }
    case EM_GETFIRSTVISIBLELINE: m.Result = FEditor ? FEditor->FirstVisibleLine() : 0; return;
    case EM_LINESCROLL:
      if (FEditor && IsMultiLine()) {
        const TScrollInfo v = FEditor->ScrollState(SB_VERT);
        // LParam scrolls lines vertically; WParam counts horizontal steps scaled by the peer's
        // line step.
        FEditor->ScrollTo(SB_VERT, v.Pos + static_cast<int32_t>(m.LParam));
        const TScrollInfo h = FEditor->ScrollState(SB_HORZ);
        FEditor->ScrollTo(SB_HORZ, h.Pos + static_cast<int32_t>(static_cast<intptr_t>(m.WParam)) *
                                               FEditor->LineStep(SB_HORZ));
        UpdateWindowBars();
      }
      m.Result = 1;
      return;
    case EM_SCROLL: {
      if (!FEditor || !IsMultiLine()) return;
      const int32_t before = FEditor->FirstVisibleLine();
      ScrollMessage(SB_VERT, LoWord(m.WParam), 0);
      // The high word is 1; the low word holds the lines actually scrolled, truncated to 16 bits.
      m.Result =
          static_cast<LRESULT>(0x00010000u | static_cast<uint16_t>(FEditor->FirstVisibleLine() - before));
      return;
    }
    case EM_SCROLLCARET:
      if (FEditor) {
        FEditor->ScrollCaret();
        UpdateWindowBars();
      }
      return;
    case WM_VSCROLL:
    case WM_HSCROLL:
      // A single line ignores scroll messages; the thumb position is sign-extended from its 16
      // bits.
      if (IsMultiLine())
        ScrollMessage(m.Msg == WM_VSCROLL ? SB_VERT : SB_HORZ, LoWord(m.WParam),
                      static_cast<int16_t>(HiWord(m.WParam)));
      m.Result = 0;
      return;
    case EM_POSFROMCHAR: {
      const TPoint p = FEditor ? FEditor->PosFromChar(static_cast<int32_t>(m.WParam)) : TPoint{};
      m.Result = static_cast<LRESULT>(PointToLParam(p));
      return;
    }
    case EM_CHARFROMPOS: {
      if (!FEditor) return;
      const int32_t pos = FEditor->CharFromPos(LParamToPoint(m.LParam));
      const int32_t line = FEditor->LineFromChar(pos);
      m.Result =
          static_cast<LRESULT>((static_cast<uint32_t>(pos) & 0xFFFF) | (static_cast<uint32_t>(line) << 16));
      return;
    }
    case WM_COPY:
    case WM_CUT: {
      const String selected = SelText();
      // Password text and empty selections never reach the clipboard, and cut is refused while
      // read-only.
      if (FPasswordChar || selected.empty()) return;
      if (m.Msg == WM_CUT && FWinReadOnly) return;
      Clipboard().SetAsText(selected);
      // The cut text is removed through UserReplace, which saves undo first.
      if (m.Msg == WM_CUT) UserReplace(String(), false);
      return;
    }
    case WM_PASTE: {
      const String text = Clipboard().AsText();
      // Pasting goes through UserReplace, so read-only, case, breaks and the limit all apply.
      if (!text.empty()) UserReplace(text, false);
      return;
    }
    case WM_CLEAR:
      if (SelLength() > 0) UserReplace(String(), false);
      return;
    case WM_PAINT:
      TWinControl::WndProc(m);
      if (FEditor)
        if (auto* canvas = reinterpret_cast<TCanvas*>(m.WParam)) FEditor->PaintInto(*canvas, ClientRect());
      return;
    default: break;
  }
  TWinControl::WndProc(m);
}

// ---- TCustomMemo -----------------------------------------------------------------------------

TCustomMemo::TCustomMemo() {
  SetBounds(0, 0, 185, 89);
  FWantReturns = true;
}

void TCustomMemo::CreateParams(TCreateParams& params) {
  TCustomEdit::CreateParams(params);
  params.Style |= ES_MULTILINE;
  params.Style &= ~ES_AUTOHSCROLL;
  // Without word wrap, or with a horizontal bar, lines scroll sideways instead of wrapping.
  if (!FWordWrap || FScrollBars == ssHorizontal || FScrollBars == ssBoth) params.Style |= ES_AUTOHSCROLL;
  if (FScrollBars == ssVertical || FScrollBars == ssBoth) params.Style |= WS_VSCROLL;
  if (FScrollBars == ssHorizontal || FScrollBars == ssBoth) params.Style |= WS_HSCROLL;
}

void TCustomMemo::SetScrollBars(TScrollStyle value) {
  if (value == FScrollBars) return;
  FScrollBars = value;
  // Styles apply only when the window is created, so an existing handle is recreated; DestroyWnd
  // keeps the selection.
  if (HandleAllocated()) {
    DestroyHandle();
    HandleNeeded();
  }
}

void TCustomMemo::SetWordWrap(bool value) {
  if (value == FWordWrap) return;
  FWordWrap = value;
  if (HandleAllocated()) {
    DestroyHandle();
    HandleNeeded();
  }
}

String TCustomMemo::Line(int32_t index) {
  // An index past the last line gives -1 from EM_LINEINDEX and an empty result; the returned line
  // excludes its break.
  const auto first = static_cast<int32_t>(Perform(EM_LINEINDEX, static_cast<WPARAM>(index)));
  if (first < 0) return String();
  const auto length = static_cast<int32_t>(Perform(EM_LINELENGTH, static_cast<WPARAM>(first)));
  return Text().substr(static_cast<size_t>(first), static_cast<size_t>(length));
}

}  // namespace vantrel

// Edits and memos through real (offscreen) Qt input and through their messages: notification
// order, selection, maximum length, password character, case, read-only, undo, the editor kept
// inside the frame, and a memo scrolled by the SB_ codes.
#include <gtest/gtest.h>

#include "ui/Clipboard.h"
#include "ui/Edits.h"
#include "ui/ScrollBars.h"
#include "ui_helpers.h"

using namespace vantrel;
using namespace vantrel::uitest;

namespace {

std::string U8(const String& s) { return StringToUtf8(s); }

// An edit that logs its key and change events, with an optional label of 95 pixels in its frame
// (left of the text) as the framework's edits draw.
class TLogEdit : public TEdit {
 public:
  explicit TLogEdit(TLog* log) : FLog(log) {
    OnKeyDown = [this](TObject*, uint16_t& key, TShiftState) { Add("KeyDown " + U8(VirtualKeyName(key))); };
    OnKeyPress = [this](TObject*, Char& c) {
      Add("KeyPress " + Hex4(c));
      if (MapChar) c = MapChar(c);
    };
    OnKeyUp = [this](TObject*, uint16_t& key, TShiftState) { Add("KeyUp " + U8(VirtualKeyName(key))); };
    OnChange = [this](TObject*) { Add("Change " + U8(Text())); };
  }
  int32_t LabelWidth = 0;
  std::function<Char(Char)> MapChar;
  void WndProc(TMessage& m) override {
    if (m.Msg == WM_NCCALCSIZE) {
      TEdit::WndProc(m);
      reinterpret_cast<TNCCalcSizeParams*>(m.LParam)->Rgrc[0].Left += LabelWidth;
      return;
    }
    if (m.Msg == CN_COMMAND && HiWord(m.WParam) == EN_MAXTEXT) Add("EN_MAXTEXT");
    TEdit::WndProc(m);
  }

 private:
  void Add(const std::string& line) {
    if (FLog) FLog->push_back(line);
  }
  TLog* FLog;
};

class Edits : public testing::Test {
 protected:
  void SetUp() override {
    ClearKeyboardState();
    form = ShownForm();
    edit = NewComponent<TLogEdit>(*form, &log);  // the form owns it
    edit->SetParent(form.get());
    edit->SetBounds(20, 20, 200, 23);
    edit->SetFocus();
    ProcessPending();
    log.clear();
  }
  void TearDown() override {
    ClearKeyboardState();
    ProcessPending();
  }
  std::pair<int32_t, int32_t> Sel() {
    int32_t start = -1, end = -1;
    edit->Perform(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return {start, end};
  }
  TLog log;
  Owned<TCustomForm> form;
  TLogEdit* edit = nullptr;
};

TEST_F(Edits, TypingRunsKeyDownKeyPressChangeKeyUpAndKeyPressMayChangeOrDropTheCharacter) {
  TypeChars(*form, u"ab");
  EXPECT_EQ(log, (TLog{"KeyDown VK_A", "KeyPress U+0061", "Change a", "KeyUp VK_A", "KeyDown VK_B",
                       "KeyPress U+0062", "Change ab", "KeyUp VK_B"}));
  EXPECT_EQ(edit->Text(), u"ab");
  EXPECT_TRUE(edit->Modified());

  // A handler that changes the character types the changed one; one that drops it types nothing.
  edit->MapChar = [](Char c) { return c == u'x' ? u'y' : c == u'z' ? Char(0) : c; };
  log.clear();
  TypeChars(*form, u"xzس");
  EXPECT_EQ(edit->Text(), u"abyس");
  EXPECT_EQ(log, (TLog{"KeyDown VK_X", "KeyPress U+0078", "Change aby", "KeyUp VK_X", "KeyDown VK_Z",
                       "KeyPress U+007A", "KeyUp VK_Z", "KeyDown VK_PACKET", "KeyPress U+0633", "Change abyس",
                       "KeyUp VK_PACKET"}));

  // A change handler that sets the text itself: the editor shows the handler's text.
  edit->MapChar = nullptr;
  edit->OnChange = [this](TObject*) {
    if (edit->Text() == u"abyس!") edit->SetText(u"reset");
  };
  TypeChars(*form, u"!");
  EXPECT_EQ(edit->Text(), u"reset");
  EXPECT_EQ(edit->Editor()->Text(), u"reset");
  edit->OnChange = [this](TObject*) { log.push_back("Change " + U8(edit->Text())); };

  // The program's text: one change, not modified, caret at the start.
  log.clear();
  edit->SetText(u"hello");
  edit->SetText(u"hello");  // the same text changes nothing
  EXPECT_EQ(log, (TLog{"Change hello"}));
  EXPECT_FALSE(edit->Modified());
  EXPECT_EQ(Sel(), std::make_pair(0, 0));
}

TEST_F(Edits, SelectionThroughMessagesAndKeysAndTypingReplacesIt) {
  edit->SetText(u"hello world");
  edit->Perform(EM_SETSEL, 6, 11);
  EXPECT_EQ(Sel(), std::make_pair(6, 11));
  EXPECT_EQ(edit->SelText(), u"world");
  EXPECT_EQ(edit->Perform(EM_GETSEL), static_cast<LRESULT>(6 | (11 << 16)));
  TypeChars(*form, u"W");
  EXPECT_EQ(edit->Text(), u"hello W");
  EXPECT_EQ(Sel(), std::make_pair(7, 7));

  // Caret keys move through the editor; Shift extends, Backspace and Delete remove.
  PressKey(*form, VK_HOME);
  EXPECT_EQ(Sel(), std::make_pair(0, 0));
  PressKey(*form, VK_RIGHT, {ssShift});
  PressKey(*form, VK_RIGHT, {ssShift});
  EXPECT_EQ(Sel(), std::make_pair(0, 2));
  PressKey(*form, VK_DELETE);
  EXPECT_EQ(edit->Text(), u"llo W");
  PressKey(*form, VK_END);
  PressKey(*form, VK_BACK);
  EXPECT_EQ(edit->Text(), u"llo ");
  // -1 as start removes the selection, -1 as end means the end of the text.
  edit->Perform(EM_SETSEL, 1, static_cast<LPARAM>(-1));
  EXPECT_EQ(Sel(), std::make_pair(1, 4));
  edit->Perform(EM_SETSEL, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(Sel(), std::make_pair(4, 4));
  edit->SelectAll();
  edit->SetSelText(u"new");
  EXPECT_EQ(edit->Text(), u"new");

  // A click places the caret where the character is.
  const TPoint at = LParamToPoint(edit->Perform(EM_POSFROMCHAR, 2));
  ClickClient(*edit, at.X + 1, edit->ClientHeight() / 2);
  EXPECT_EQ(Sel(), std::make_pair(2, 2));
  EXPECT_EQ(LoWord(static_cast<uintptr_t>(edit->Perform(EM_CHARFROMPOS, 0, PointToLParam({at.X + 1, 5})))),
            2);
}

TEST_F(Edits, MaximumLengthLimitsTypingAndPastingButNotTheProgram) {
  edit->SetMaxLength(4);
  TypeChars(*form, u"abcde");
  EXPECT_EQ(edit->Text(), u"abcd");
  EXPECT_EQ(std::count(log.begin(), log.end(), "EN_MAXTEXT"), 1);
  EXPECT_EQ(edit->Perform(EM_GETLIMITTEXT), 4);

  edit->SetText(u"program text");  // the program may set a longer text
  EXPECT_EQ(edit->Text(), u"program text");

  edit->SetText(u"ab");
  edit->Perform(EM_SETSEL, 2, 2);
  Clipboard().SetAsText(u"xyz");
  PressKey(*form, 'V', {ssCtrl});  // pastes what fits
  EXPECT_EQ(edit->Text(), u"abxy");
  edit->Perform(EM_SETSEL, 1, 3);
  edit->PasteFromClipboard();  // replacing two leaves room for two
  EXPECT_EQ(edit->Text(), u"axyy");
}

TEST_F(Edits, PasswordCharacterHidesTheTextAndKeepsItOffTheClipboard) {
  edit->SetPasswordChar(u'*');
  TypeChars(*form, u"abc");
  EXPECT_EQ(edit->Text(), u"abc");
  EXPECT_EQ(edit->Perform(EM_GETPASSWORDCHAR), u'*');
  Clipboard().SetAsText(u"kept");
  edit->SelectAll();
  PressKey(*form, 'C', {ssCtrl});
  edit->CutToClipboard();
  EXPECT_EQ(Clipboard().AsText(), u"kept");
  EXPECT_EQ(edit->Text(), u"abc");

  // The edit shows what a plain edit holding "***" shows.
  auto* plain = NewComponent<TEdit>(*form);
  plain->SetParent(form.get());
  plain->SetBounds(20, 60, 200, 23);
  plain->SetText(u"***");
  edit->Perform(EM_SETSEL, 0, 0);
  plain->Perform(EM_SETSEL, 0, 0);
  form->SetActiveControl(nullptr);  // no caret in either picture
  ProcessPending();
  TBitmap shown(200, 23);
  TBitmap expected(200, 23);
  edit->PaintTo(shown.Canvas(), 0, 0);
  plain->PaintTo(expected.Canvas(), 0, 0);
  shown.ReleaseCanvas();
  expected.ReleaseCanvas();
  int32_t differing = 0, inked = 0;
  for (int32_t y = 0; y < 23; ++y)
    for (int32_t x = 0; x < 200; ++x) {
      differing += shown.Pixel(x, y) != expected.Pixel(x, y);
      inked += shown.Pixel(x, y) != clWhite;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(inked, 10);  // the stars are there

  edit->SetPasswordChar(0);
  edit->SelectAll();
  edit->CopyToClipboard();
  EXPECT_EQ(Clipboard().AsText(), u"abc");
}

TEST_F(Edits, CaseReadOnlyAndOneLevelUndo) {
  edit->SetCharCase(ecUpperCase);
  TypeChars(*form, u"ab");
  EXPECT_EQ(edit->Text(), u"AB");
  edit->SetText(u"mixed Text");
  EXPECT_EQ(edit->Text(), u"MIXED TEXT");
  edit->SetCharCase(ecLowerCase);
  EXPECT_EQ(edit->Text(), u"mixed text");
  EXPECT_EQ(edit->Editor()->Text(), u"mixed text");
  edit->SetCharCase(ecNormal);

  // Typing is one undo step; undoing again redoes.
  edit->SetText(u"x");
  edit->Perform(EM_SETSEL, 1, 1);
  EXPECT_FALSE(edit->CanUndo());
  TypeChars(*form, u"yz");
  EXPECT_TRUE(edit->CanUndo());
  PressKey(*form, 'Z', {ssCtrl});
  EXPECT_EQ(edit->Text(), u"x");
  edit->Undo();
  EXPECT_EQ(edit->Text(), u"xyz");
  PressKey(*form, VK_BACK);  // another step
  edit->Undo();
  EXPECT_EQ(edit->Text(), u"xyz");

  // Read-only: the user changes nothing, the program still does.
  edit->SetReadOnly(true);
  log.clear();
  TypeChars(*form, u"q");
  PressKey(*form, VK_BACK);
  PressKey(*form, VK_DELETE);
  edit->SelectAll();
  PressKey(*form, 'X', {ssCtrl});
  EXPECT_EQ(edit->Text(), u"xyz");
  EXPECT_EQ(
      std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("Change", 0) == 0; }),
      0);
  edit->SetText(u"set");
  EXPECT_EQ(edit->Text(), u"set");
}

TEST_F(Edits, TheEditorStaysInsideTheFrameAndTheMarginsMoveTheText) {
  edit->SetText(u"text");
  const int32_t plainX = LParamToPoint(edit->Perform(EM_POSFROMCHAR, 0)).X;
  edit->Perform(EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 20 | (5 << 16));
  EXPECT_EQ(edit->Perform(EM_GETMARGINS), static_cast<LRESULT>(20 | (5 << 16)));
  EXPECT_EQ(LParamToPoint(edit->Perform(EM_POSFROMCHAR, 0)).X, plainX + 20);

  // A label in the frame: the client area (and the editor in it) starts after it.
  edit->LabelWidth = 95;
  edit->Perform(CM_BORDERCHANGED);
  EXPECT_EQ(edit->ClientRectInWindow(), Rect(95, 0, 200, 23));
  ProcessPending();
  // A click on the label is not a click in the text; one just after it is at the first character.
  ClickWindow(*edit, 40, 10);
  EXPECT_EQ(edit->ClientRect(), Rect(0, 0, 105, 23));
  ClickClient(*edit, 1, 10);
  EXPECT_EQ(Sel(), std::make_pair(0, 0));
  EXPECT_EQ(edit->Perform(WM_NCHITTEST, 0, PointToLParam(edit->ClientToScreen({-50, 5}))), HTBORDER);
}

TEST_F(Edits, EnteringByTabSelectsTheWholeTextAndAClickPlacesTheCaret) {
  auto* second = NewComponent<TEdit>(*form);
  second->SetParent(form.get());
  second->SetBounds(20, 60, 200, 23);
  second->SetText(u"second text");
  ProcessPending();
  PressKey(*form, VK_TAB);
  ASSERT_TRUE(second->Focused());
  EXPECT_EQ(second->SelStart(), 0);
  EXPECT_EQ(second->SelLength(), 11);
  edit->SetText(u"first");
  ClickClient(*edit, 1, 10);
  EXPECT_TRUE(edit->Focused());
  EXPECT_EQ(Sel(), std::make_pair(0, 0));
  second->SetAutoSelect(false);
  second->Perform(EM_SETSEL, 3, 3);
  PressKey(*form, VK_TAB);
  EXPECT_EQ(second->SelLength(), 0);
}

// ---- memo ------------------------------------------------------------------------------------

class Memos : public testing::Test {
 protected:
  void SetUp() override {
    ClearKeyboardState();
    form = ShownForm();
    memo = NewComponent<TMemo>(*form);  // the form owns it
    memo->SetParent(form.get());
    memo->SetBounds(10, 10, 300, 200);
    memo->SetScrollBars(ssVertical);
    memo->SetFocus();
    String text;
    for (int32_t i = 0; i < 50; ++i) text += (i ? u"\r\n" : u"") + Utf8ToString("Line " + std::to_string(i));
    memo->SetText(text);
    ProcessPending();
  }
  void TearDown() override { ProcessPending(); }
  Owned<TCustomForm> form;
  TMemo* memo = nullptr;
};

TEST_F(Memos, TheScrollCodesMoveTheFirstVisibleLineAndTheBarFollows) {
  TScrollInfo info;
  info.Mask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(*memo, SB_VERT, info));
  ASSERT_TRUE(ScrollBarVisible(*memo, SB_VERT));
  EXPECT_EQ(memo->ClientWidth(), 300 - kScrollBarSize);
  const int32_t page = static_cast<int32_t>(info.Page);
  ASSERT_GT(page, 3);
  ASSERT_LT(page, 40);
  EXPECT_EQ(info.Min, 0);
  EXPECT_EQ(info.Max, 49);
  EXPECT_EQ(info.Pos, 0);
  struct Step {
    uint16_t code;
    int32_t pos;
    int32_t first;
  };
  const Step steps[] = {
      {SB_LINEDOWN, 0, 1},         {SB_LINEDOWN, 0, 2},
      {SB_LINEUP, 0, 1},           {SB_PAGEDOWN, 0, 1 + page},
      {SB_PAGEUP, 0, 1},           {SB_THUMBTRACK, 20, 20},
      {SB_THUMBPOSITION, 30, 30},  {SB_BOTTOM, 0, 50 - page},
      {SB_LINEDOWN, 0, 50 - page}, {SB_TOP, 0, 0},
      {SB_LINEUP, 0, 0},           {SB_ENDSCROLL, 0, 0},
  };
  for (const Step& s : steps) {
    memo->Perform(WM_VSCROLL, MakeScrollWParam(s.code, s.pos));
    EXPECT_EQ(memo->FirstVisibleLine(), s.first) << "code " << s.code;
    EXPECT_EQ(GetScrollPos(*memo, SB_VERT), s.first) << "code " << s.code;
  }
  memo->Perform(EM_LINESCROLL, 0, 7);
  EXPECT_EQ(memo->FirstVisibleLine(), 7);
  EXPECT_EQ(LoWord(static_cast<uintptr_t>(memo->Perform(EM_SCROLL, SB_LINEDOWN))), 1);
  EXPECT_EQ(memo->FirstVisibleLine(), 8);
}

TEST_F(Memos, AClickOnTheBarsArrowScrollsOneLineThroughTheWindowsMessages) {
  const TRect bar = ScrollBarRect(*memo, SB_VERT);
  ASSERT_EQ(bar, Rect(300 - kScrollBarSize, 0, 300, 200));
  EXPECT_EQ(
      memo->Perform(WM_NCHITTEST, 0,
                    PointToLParam({memo->WindowOrigin().X + bar.Left + 3, memo->WindowOrigin().Y + 50})),
      HTVSCROLL);
  ClickWindow(*memo, bar.Left + bar.Width() / 2, bar.Bottom - 4);  // the down arrow
  EXPECT_EQ(memo->FirstVisibleLine(), 1);
  EXPECT_EQ(GetScrollPos(*memo, SB_VERT), 1);
  ClickWindow(*memo, bar.Left + bar.Width() / 2, bar.Bottom - 30);  // the trough below the thumb
  TScrollInfo info;
  info.Mask = SIF_PAGE;
  GetScrollInfo(*memo, SB_VERT, info);
  EXPECT_EQ(memo->FirstVisibleLine(), 1 + static_cast<int32_t>(info.Page));
}

TEST_F(Memos, LinesAndPositionsCountTwoUnitsPerBreak) {
  memo->SetText(u"ab\ncd\r\nef");  // a lone break is kept as CR LF
  EXPECT_EQ(memo->Text(), u"ab\r\ncd\r\nef");
  EXPECT_EQ(memo->LineCount(), 3);
  EXPECT_EQ(memo->Perform(EM_LINEINDEX, 1), 4);
  EXPECT_EQ(memo->Perform(EM_LINEINDEX, 2), 8);
  EXPECT_EQ(memo->Perform(EM_LINEINDEX, 3), -1);
  EXPECT_EQ(memo->Perform(EM_LINEFROMCHAR, 5), 1);
  EXPECT_EQ(memo->Line(1), u"cd");
  memo->Perform(EM_SETSEL, 4, 6);
  EXPECT_EQ(memo->SelText(), u"cd");
  TypeChars(*form, u"X");
  EXPECT_EQ(memo->Text(), u"ab\r\nX\r\nef");
  PressKey(*form, VK_RETURN);
  EXPECT_EQ(memo->Text(), u"ab\r\nX\r\n\r\nef");
  int32_t start = 0, end = 0;
  memo->Perform(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 7);
  PressKey(*form, VK_BACK);  // the break goes whole
  EXPECT_EQ(memo->Text(), u"ab\r\nX\r\nef");
  PressKey(*form, VK_DOWN);
  memo->Perform(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(memo->Perform(EM_LINEFROMCHAR, static_cast<WPARAM>(start)), 2);
}

TEST_F(Memos, WrappedLinesCountAsLinesWithoutBreaks) {
  memo->SetScrollBars(ssNone);  // made anew: word wrap, no bars
  String words;
  for (int32_t i = 0; i < 30; ++i) words += u"word ";
  memo->SetText(words + u"\r\nlast");
  ProcessPending();
  const int32_t lines = memo->LineCount();
  ASSERT_GT(lines, 2);
  EXPECT_EQ(memo->Line(lines - 1), u"last");
  String joined;
  for (int32_t i = 0; i + 1 < lines; ++i) {
    const auto first = static_cast<int32_t>(memo->Perform(EM_LINEINDEX, static_cast<WPARAM>(i)));
    const auto next = static_cast<int32_t>(memo->Perform(EM_LINEINDEX, static_cast<WPARAM>(i + 1)));
    EXPECT_EQ(memo->Perform(EM_LINELENGTH, static_cast<WPARAM>(first)),
              next - first - (i + 2 == lines ? 2 : 0));
    joined += memo->Line(i);
  }
  EXPECT_EQ(joined, words);
}

}  // namespace

// Keys as keyboards deliver them: modifiers never stay down after they were let go elsewhere,
// letter and digit keys by their place whatever the layout types there, the numeric pad's keys.
#include <gtest/gtest.h>

#include "ui/Clipboard.h"
#include "ui/Edits.h"
#include "ui/qt/QtInput.h"
#include "ui_helpers.h"

using namespace vantrel;
using namespace vantrel::uitest;

namespace {

// Logs "KEYDOWN VK_A [Ctrl]", "CHAR U+0001" and the mouse presses with their shift state.
class TKeyProbe : public TCustomControl {
 public:
  explicit TKeyProbe(TLog* log) : FLog(log) { SetTabStop(true); }
  void WndProc(TMessage& m) override {
    switch (m.Msg) {
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        FLog->push_back(std::string(m.Msg == WM_KEYDOWN ? "KEYDOWN " : "SYSKEYDOWN ") +
                        StringToUtf8(VirtualKeyName(static_cast<uint16_t>(m.WParam))) + " " +
                        ShiftText(KeyDataToShiftState(m.LParam)));
        break;
      case WM_CHAR: FLog->push_back("CHAR " + Hex4(static_cast<uint32_t>(m.WParam))); break;
      case WM_SYSCHAR: FLog->push_back("SYSCHAR " + Hex4(static_cast<uint32_t>(m.WParam))); break;
      case WM_LBUTTONDOWN:
        FLog->push_back("LBUTTONDOWN " + ShiftText(MouseFlagsToShiftState(m.WParam)));
        break;
      case WM_GETDLGCODE: m.Result = DLGC_WANTALLKEYS | DLGC_WANTCHARS; return;
      default: break;
    }
    TCustomControl::WndProc(m);
  }

 private:
  TLog* FLog;
};

class KeyInput : public testing::Test {
 protected:
  void SetUp() override {
    ClearKeyboardState();
    form = ShownForm();
    probe = NewComponent<TKeyProbe>(*form, &log);
    probe->SetName(u"Probe");
    probe->SetParent(form.get());
    probe->SetBounds(10, 10, 100, 50);
    probe->SetFocus();
    ProcessPending();
    log.clear();
  }
  void TearDown() override {
    QtSetApplicationActive(true);
    ClearKeyboardState();
    ProcessPending();
  }
  TLog log;
  Owned<TCustomForm> form;
  TKeyProbe* probe = nullptr;
};

TEST_F(KeyInput, AModifierLetGoOutsideOurWindowsIsUpAgainWithTheNextEvent) {
  // Alt goes down here and comes up in another program (Alt+Tab): we never see it come up.
  QtKeyPress(*form, VK_MENU);
  ASSERT_TRUE(IsKeyDown(VK_MENU));
  log.clear();
  // The next key says no modifier is held: a plain key and a plain character.
  QtTypeText(*form, u"a");
  EXPECT_FALSE(IsKeyDown(VK_MENU));
  EXPECT_EQ(log, (TLog{"KEYDOWN VK_A []", "CHAR U+0061"}));

  // Shift held over a click, let go elsewhere: the next click arrives without it.
  QtKeyPress(*form, VK_SHIFT);
  ASSERT_TRUE(IsKeyDown(VK_SHIFT));
  log.clear();
  ClickClient(*probe, 5, 5);
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
  EXPECT_EQ(log, (TLog{"LBUTTONDOWN []"}));

  // A modifier held while the mouse moves in stays down; its own release takes it up.
  QtKeyPress(*form, VK_CONTROL);
  QtMousePress(*probe, {5, 5}, mbLeft, {ssCtrl});
  QtMouseRelease(*probe, {5, 5}, mbLeft, {ssCtrl});
  EXPECT_TRUE(IsKeyDown(VK_CONTROL));
  QtKeyRelease(*form, VK_CONTROL);
  EXPECT_FALSE(IsKeyDown(VK_CONTROL));
}

TEST_F(KeyInput, TheKeyTableIsClearedWhenTheApplicationDeactivates) {
  QtKeyPress(*form, VK_CONTROL);
  QtKeyPress(*form, VK_SHIFT, {ssCtrl});
  ASSERT_TRUE(IsKeyDown(VK_CONTROL));
  ASSERT_TRUE(IsKeyDown(VK_SHIFT));
  QtSetApplicationActive(false);
  EXPECT_FALSE(IsKeyDown(VK_CONTROL));
  EXPECT_FALSE(IsKeyDown(VK_SHIFT));
  EXPECT_EQ(KeyboardStateToShiftState(), TShiftState());
}

// XKB keycodes of a few places on a PC keyboard.
constexpr uint32_t kKeyA = 38, kKeyQ = 24, kKeyX = 53, kKey1 = 10, kKeyMinus = 20;
constexpr uint32_t kPad0 = 90, kPad1 = 87, kPad5 = 84, kPadPlus = 86, kPadMinus = 82, kPadStar = 63,
                   kPadSlash = 106, kPadDecimal = 91;

TEST_F(KeyInput, LettersAndDigitsByTheirPlaceTheNumericPadByItsOwnKeys) {
  struct Case {
    uint32_t scanCode;
    const char16_t* text;
    bool keypad;
    const char* expected;  // the WM_KEYDOWN line
  };
  const Case cases[] = {
      {kKeyA, u"ش", false, "KEYDOWN VK_A []"},  // Arabic layout: the A key types sheen
      {kKeyX, u"ء", false, "KEYDOWN VK_X []"},
      {kKey1, u"1", false, "KEYDOWN VK_1 []"},
      {kKey1, u"&", false, "KEYDOWN VK_1 []"},  // French layout: the 1 key types "&"
      {kKeyQ, u"a", false, "KEYDOWN VK_A []"},  // French layout: its A sits on the US Q
      {kKeyMinus, u"-", false, "KEYDOWN VK_OEM_MINUS []"},
      {kPad0, u"0", true, "KEYDOWN VK_NUMPAD0 []"},
      {kPad5, u"5", true, "KEYDOWN VK_NUMPAD5 []"},
      {kPad1, u"١", true, "KEYDOWN VK_NUMPAD1 []"},  // a pad typing Arabic-Indic digits
      {kPadPlus, u"+", true, "KEYDOWN VK_ADD []"},
      {kPadMinus, u"-", true, "KEYDOWN VK_SUBTRACT []"},
      {kPadStar, u"*", true, "KEYDOWN VK_MULTIPLY []"},
      {kPadSlash, u"/", true, "KEYDOWN VK_DIVIDE []"},
      {kPadDecimal, u".", true, "KEYDOWN VK_DECIMAL []"},
      {kPadDecimal, u",", true, "KEYDOWN VK_DECIMAL []"},  // a comma as the decimal sign
  };
  for (const Case& c : cases) {
    log.clear();
    QtLayoutKeyClick(*form, c.scanCode, c.text, {}, c.keypad);
    ASSERT_EQ(log.size(), 2u) << c.expected;
    EXPECT_EQ(log[0], c.expected);
    // The text is the layout's.
    EXPECT_EQ(log[1], "CHAR " + Hex4(c.text[0])) << c.expected;
  }
  // Ctrl with a letter of another script: the control character of the key's place.
  log.clear();
  QtLayoutKeyClick(*form, kKeyA, u"ش", {ssCtrl});
  EXPECT_EQ(log, (TLog{"KEYDOWN VK_A [Ctrl]", "CHAR U+0001"}));
}

TEST_F(KeyInput, CtrlLetterCommandsOfAnEditWorkOnAnArabicLayout) {
  auto* edit = NewComponent<TEdit>(*form);
  edit->SetParent(form.get());
  edit->SetBounds(10, 100, 200, 23);
  edit->SetFocus();
  ProcessPending();
  QtLayoutKeyClick(*form, kKeyA, u"ش");
  QtLayoutKeyClick(*form, kKeyX, u"ء");
  EXPECT_EQ(edit->Text(), u"شء");
  // Ctrl+A selects all, Ctrl+X cuts: nothing Arabic is typed.
  QtLayoutKeyClick(*form, kKeyA, u"ش", {ssCtrl});
  EXPECT_EQ(edit->SelLength(), 2);
  QtLayoutKeyClick(*form, kKeyX, u"ء", {ssCtrl});
  EXPECT_EQ(edit->Text(), u"");
  EXPECT_EQ(Clipboard().AsText(), u"شء");
}

}  // namespace

// The desktop half of the utilities over the window layer (offscreen Qt, 1024x768 at 96 dpi):
// drop-down placement, the clipboard's retries, the folder dialog, resolution, keys, bitmaps.
#include <gtest/gtest.h>

#include <memory>

#include "framework/desktop/zelUtilsDesktop.h"
#include "framework/zelClasses.h"
#include "ui/Clipboard.h"
#include "ui/Controls.h"
#include "ui/Dialogs.h"
#include "ui/Graphics.h"
#include "ui/Keys.h"
#include "ui/WidgetSet.h"

using namespace vantrel;

namespace {

// The installed widget set with a clipboard that fails its first `FailuresLeft` writes.
class TFlakyClipboardWidgetSet : public TWidgetSet {
 public:
  // Every member except SetClipboard passes straight to the wrapped set, so the tests keep the
  // real screen, canvases, timers and message loop, and only clipboard writes can fail.
  explicit TFlakyClipboardWidgetSet(TWidgetSet& inner) : FInner(inner) {}
  std::unique_ptr<TWindowPeer> CreatePeer(TWinControl& c) override { return FInner.CreatePeer(c); }
  std::unique_ptr<TCanvas> CreateBitmapCanvas(TBitmap& b) override { return FInner.CreateBitmapCanvas(b); }
  std::unique_ptr<TCanvas> CreateScreenCanvas() override { return FInner.CreateScreenCanvas(); }
  TTimerHost& DefaultTimerHost() override { return FInner.DefaultTimerHost(); }
  TRect ScreenRect() override { return FInner.ScreenRect(); }
  TRect WorkAreaRect() override { return FInner.WorkAreaRect(); }
  TPoint CursorPos() override { return FInner.CursorPos(); }
  void SetClipboard(const std::vector<std::pair<std::string, TBytes>>& items) override {
    // Each write is counted, including the ones that throw, so a test can read how many tries the
    // caller made.
    ++Attempts;
    if (FailuresLeft > 0) {
      --FailuresLeft;
      // While FailuresLeft is above zero, the write throws before reaching the wrapped set, so the
      // clipboard keeps its old content.
      throw EInvalidOperation(u"Cannot open clipboard: Access is denied");
    }
    FInner.SetClipboard(items);
  }
  bool ClipboardHas(const std::string& m) override { return FInner.ClipboardHas(m); }
  TBytes ClipboardData(const std::string& m) override { return FInner.ClipboardData(m); }
  void Run() override { FInner.Run(); }
  void Quit() override { FInner.Quit(); }
  void ProcessMessages() override { FInner.ProcessMessages(); }
  void RunModal(const std::function<bool()>& done) override { FInner.RunModal(done); }

  int FailuresLeft = 0;
  int Attempts = 0;

 private:
  // This is a reference to the set that was installed before; that set must outlive the wrapper.
  TWidgetSet& FInner;
};

class DesktopClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The installed set is saved before the wrapper replaces it, and TearDown puts it back so
    // later tests see the real set again.
    FInner = CurrentWidgetSet();
    FFlaky = std::make_unique<TFlakyClipboardWidgetSet>(*FInner);
    SetWidgetSet(FFlaky.get());
  }
  void TearDown() override { SetWidgetSet(FInner); }
  TWidgetSet* FInner = nullptr;
  std::unique_ptr<TFlakyClipboardWidgetSet> FFlaky;
};

}  // namespace

TEST(DesktopDropDown, PlacementTable) {
  const TRect screen = WidgetSet().ScreenRect();
  ASSERT_EQ(screen.Width(), 1024);
  ASSERT_EQ(screen.Height(), 768);
  // The drop-down is 200 by 150. The expected rectangles are 204 wide and 151 tall, and they start
  // one pixel left of and one pixel above the edit's bottom. The first case gives 99 and 120.
  const TRect drop{0, 0, 200, 150};
  const struct {
    TRect edit;
    bool rtl;
    TRect expected;
  } cases[] = {
      {{100, 100, 300, 121}, false, {99, 120, 303, 271}},     // under, left edges aligned
      {{100, 700, 300, 721}, false, {99, 549, 303, 700}},     // over: no room below
      {{900, 100, 1000, 121}, true, {797, 120, 1001, 271}},   // right-to-left: right edges aligned
      {{900, 100, 1000, 121}, false, {823, 120, 1027, 271}},  // pushed back from the right
      {{0, 100, 100, 121}, true, {-3, 120, 201, 271}},        // pushed back from the left
      {{100, 660, 300, 681}, false, {99, 509, 303, 660}},     // 87 below, 660 above: over
  };
  for (const auto& c : cases) {
    auto edit = New<TWinControl>();
    edit->SetBiDiMode(c.rtl ? bdRightToLeft : bdLeftToRight);
    // The edit's corner is printed so a failing row of the table can be identified.
    EXPECT_EQ(CalcDropDownRect(*edit, c.edit, drop), c.expected) << c.edit.Left << "," << c.edit.Top;
  }
  // Little room either way: the side with more room.
  auto edit = New<TWinControl>();
  const TRect tall{0, 0, 200, 700};
  // With a 700-tall drop-down, an edit at 300..321 has 448 pixels below and 300 above, so the list
  // opens below at 320. An edit at 500..521 has 247 below and 500 above, so the list opens above
  // and ends at 500.
  EXPECT_EQ(CalcDropDownRect(*edit, {100, 300, 300, 321}, tall).Top, 320);
  EXPECT_EQ(CalcDropDownRect(*edit, {100, 500, 300, 521}, tall).Top, 500 - 700 - 1);
}

TEST(DesktopDropDown, EditRectangleGoesThroughItsParent) {
  auto parent = New<TWinControl>();
  parent->SetBounds(40, 30, 500, 400);
  auto edit = New<TWinControl>();
  edit->SetParent(parent.get());
  const TPoint origin = parent->ClientToScreen({10, 20});
  // The edit rectangle is given in the parent's client coordinates. The result is in screen
  // coordinates, so it is compared against the parent's ClientToScreen of the same point.
  const TRect r = CalcDropDownRect(*edit, {10, 20, 110, 41}, {0, 0, 100, 50});
  EXPECT_EQ(r.Left, origin.X - 1);
  EXPECT_EQ(r.Top, origin.Y + 21 - 1);
  // The edit is detached from the parent before either object is freed at the end of the test.
  edit->SetParent(nullptr);
}

TEST_F(DesktopClipboardTest, ThirdAttemptSucceedsAndThirdFailureRaises) {
  const uint32_t format = RegisterClipboardFormat(u"Vantrel Grid Rows");
  // Two failures followed by a success must cost exactly three writes, and the text must still
  // arrive intact.
  FFlaky->FailuresLeft = 2;
  PutClipboardText(format, u"row 1\tx\u00e9");
  EXPECT_EQ(FFlaky->Attempts, 3);
  EXPECT_EQ(GetClipboardText(format), u"row 1\tx\u00e9");
  PutClipboardText(CF_UNICODETEXT, u"plain \u0627");
  EXPECT_EQ(GetClipboardText(CF_UNICODETEXT), u"plain \u0627");
  // A format with no data gives the plain text.
  EXPECT_EQ(GetClipboardText(RegisterClipboardFormat(u"Vantrel Nothing")), u"plain \u0627");

  FFlaky->Attempts = 0;
  // Empty text makes no write at all, which is why the count stays at zero.
  PutClipboardText(format, u"");  // nothing at all
  EXPECT_EQ(FFlaky->Attempts, 0);

  // With more failures queued than retries allowed, the put gives up after three attempts and
  // raises the clipboard's own message.
  FFlaky->FailuresLeft = 100;
  try {
    PutClipboardText(format, u"lost");
    ADD_FAILURE() << "no exception";
  } catch (const EzelException& e) {
    EXPECT_EQ(e.Message(), u"Cannot open clipboard: Access is denied");
  }
  EXPECT_EQ(FFlaky->Attempts, 3);
  FFlaky->FailuresLeft = 0;
  EXPECT_EQ(GetClipboardText(CF_UNICODETEXT), u"plain \u0627");  // the old content stays
}

TEST(DesktopFolders, BrowseForFolderThroughTheDialogHook) {
  String seen, seenTitle;
  // The hook stands in for the real dialog. It records the folder and title the dialog was opened
  // with, picks a folder, and returns the dialog's result.
  SetDialogHook([&](TCommonDialog& d) {
    auto& folder = static_cast<TFolderDialog&>(d);
    seen = folder.Folder();
    seenTitle = folder.Title();
    folder.SetFolder(u"/srv/chosen");
    return true;
  });
  String folder = u"/tmp";
  EXPECT_TRUE(BrowseForFolder(u"Pick", folder));
  EXPECT_EQ(folder, u"/srv/chosen");
  EXPECT_EQ(seen, u"/tmp");
  EXPECT_EQ(seenTitle, u"Pick");
  // A start folder that does not exist is not preselected, so the hook sees an empty folder.
  folder = u"/no/such/folder";
  EXPECT_TRUE(BrowseForFolder(u"Pick", folder));
  EXPECT_EQ(seen, u"");  // a missing folder is not preselected
  // A cancelled dialog returns false and empties the caller's folder.
  SetDialogHook([](TCommonDialog&) { return false; });
  EXPECT_FALSE(BrowseForFolder(u"Pick", folder));
  EXPECT_EQ(folder, u"");
  SetDialogHook(nullptr);
}

TEST(DesktopScreenAndKeys, ResolutionKeysAndLayouts) {
  EXPECT_EQ(ScreenPixelsPerInch(), 96);
  // At 96 dpi, points convert as pt × 96 / 72: 12 points is exactly 16 pixels, and 10 points is
  // 13.33, which gives 13.
  EXPECT_EQ(PointsToPixels(12), 16);
  EXPECT_EQ(PointsToPixels(10), 13);
  EXPECT_EQ(SwitchKeyboardLayout(0x0401), 0);

  // The keyboard state is shared by the key calls, so it is cleared before and after the test to
  // keep shift or control from leaking between steps and tests.
  ClearKeyboardState();
  EXPECT_EQ(VirtualKeyToText('A'), u"a");
  EXPECT_EQ(VirtualKeyToText('7'), u"7");
  EXPECT_EQ(VirtualKeyToText(VK_OEM_2), u"/");
  EXPECT_EQ(VirtualKeyToText(VK_F5), u"");
  SetKeyDown(VK_LSHIFT, true);
  EXPECT_EQ(VirtualKeyToText('A'), u"A");
  EXPECT_EQ(VirtualKeyToText('7'), u"&");
  EXPECT_EQ(VirtualKeyToText(VK_OEM_2), u"?");
  ClearKeyboardState();
  SetKeyDown(VK_LCONTROL, true);
  // With control held, a letter key gives no text.
  EXPECT_EQ(VirtualKeyToText('A'), u"");
  ClearKeyboardState();
}

TEST(DesktopImages, ImageCopiesIntoABitmap) {
  auto image = New<TzelImage>(3, 2);
  image->SetPixel(0, 0, 0xFF102030);
  image->SetPixel(2, 1, 0xFFABCDEF);
  // Setting full alpha on every pixel makes the first copy produce 24 bits per pixel.
  for (auto& p : image->Pixels()) p |= 0xFF000000u;
  TBitmap bitmap;
  ImageToBitmap(*image, bitmap);
  EXPECT_EQ(bitmap.Width(), 3);
  EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
  EXPECT_EQ(bitmap.RawPixel(2, 1), 0xFFABCDEFu);
  // One half-transparent pixel makes the next copy produce 32 bits per pixel, and that pixel's
  // alpha is kept.
  image->SetPixel(1, 1, 0x80FFFFFF);
  ImageToBitmap(*image, bitmap);
  EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
  EXPECT_EQ(bitmap.RawPixel(1, 1), 0x80FFFFFFu);
  // Through the image text as the designs keep it.
  auto back = GraphicFromText(EncodeGraphicText(image.get(), u"png"));
  // The image survives the round trip through its text encoding, which is checked by decoding the
  // text back and comparing a pixel.
  ASSERT_NE(back, nullptr);
  ImageToBitmap(*back, bitmap);
  EXPECT_EQ(bitmap.RawPixel(0, 0), 0xFF102030u);
}

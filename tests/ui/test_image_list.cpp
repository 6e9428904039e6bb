// The image list: strips cut into square images, drawing plain, centred and greyed, the change
// links in either order of freeing, sizes that do not fit.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Exceptions.h"
#include "ui/ImageList.h"
#include "ui/testing/RecordingCanvas.h"

using namespace vantrel;

namespace {

// A strip of `count` 16-px images, image i filled with `colours[i]` (0xAARRGGBB).
TBitmap& FillStrip(TBitmap& strip, const std::vector<uint32_t>& colours) {
  for (int32_t y = 0; y < strip.Height(); ++y)
    for (int32_t x = 0; x < strip.Width(); ++x)
      strip.Bits()[static_cast<size_t>(y) * strip.Width() + x] = colours[static_cast<size_t>(x / 16)];
  return strip;
}

TEST(ImageList, DrawsCentredAndGreyed) {
  auto images = New<TImageList>();
  EXPECT_EQ(images->Size(), 16);
  TBitmap strip(32, 16, pf32bit);
  EXPECT_EQ(images->Add(FillStrip(strip, {0xFFFF0000u, 0x800000FFu})), 0);
  EXPECT_EQ(images->Count(), 2);
  EXPECT_EQ(images->Image(1)->RawPixel(15, 15), 0x800000FFu);  // alpha kept

  TRecordingCanvas canvas(60, 40);
  canvas.Brush().SetColor(clWhite);
  canvas.FillRect({0, 0, 60, 40});
  canvas.ClearLog();
  images->DrawCentered(canvas, {0, 0, 40, 30}, 0);
  images->DrawCentered(canvas, {40, 0, 60, 20}, 0, false);
  images->Draw(canvas, 0, 0, 2);   // outside the list: nothing
  images->Draw(canvas, 0, 0, -1);  // nothing
  EXPECT_EQ(canvas.LogText(),
            u"Draw(12,7,28,23,bitmap=16x16,opacity=255)\nDraw(42,2,58,18,bitmap=16x16,opacity=128)");
  EXPECT_EQ(canvas.Pixel(20, 15), clRed);
  // greyed: red at brightness 76 over white at half opacity, the same in every channel
  const TColor grey = canvas.Pixel(50, 10);
  EXPECT_EQ(grey & 0xFF, (grey >> 8) & 0xFF);
  EXPECT_EQ(grey & 0xFF, (grey >> 16) & 0xFF);
  EXPECT_LT(grey & 0xFF, 0xFF);
}

TEST(ImageList, StripsThatDoNotFitAddNothing) {
  auto images = New<TImageList>(16);
  for (auto [w, h] : {std::pair{15, 16}, std::pair{16, 15}, std::pair{24, 16}, std::pair{0, 0}}) {
    TBitmap bad(w, h, pf32bit);
    EXPECT_THROW(images->Add(bad), EInvalidOperation) << w << "x" << h;
  }
  EXPECT_EQ(images->Count(), 0);
  TBitmap one(16, 16);
  images->Add(one);
  TBitmap big(32, 32);
  EXPECT_THROW(images->Replace(0, big), EInvalidOperation);
  EXPECT_THROW(images->Replace(1, one), EInvalidOperation);
  images->Delete(5);
  EXPECT_EQ(images->Count(), 1);
}

TEST(ImageList, ChangeLinksInEitherOrder) {
  auto images = New<TImageList>();
  int changes = 0;
  auto early = std::make_unique<TChangeLink>();
  TChangeLink late;
  early->OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, images.get());
    ++changes;
  };
  late.OnChange = [&](TObject*) { changes += 10; };
  images->RegisterChanges(*early);
  images->RegisterChanges(late);
  images->RegisterChanges(late);  // once only
  TBitmap one(16, 16);
  images->Add(one);
  EXPECT_EQ(changes, 11);
  early.reset();  // the link goes first
  images->SetSize(24);
  EXPECT_EQ(changes, 21);
  EXPECT_EQ(images->Count(), 0);
  images->SetSize(24);  // unchanged: no notice
  EXPECT_EQ(changes, 21);
  images.reset();  // the list goes first
  EXPECT_EQ(late.Sender(), nullptr);
}

}  // namespace

// A list of square images of one size (TImageList) and the link through which its users hear of
// changes (TChangeLink).
//
// Images are 32-bit bitmaps with alpha (0xAARRGGBB): `Add` takes a copy of a bitmap one image high
// and any number of images wide. Drawing: at a point, centred in a rectangle, or greyed (for a
// disabled control: the grey of each pixel's brightness at half opacity). An index outside the
// list draws nothing. Every change (size, add, replace, delete, clear) runs the OnChange of each
// registered link, in the order they were registered. A link and its list may go in either
// order: each lets go of the other.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Components.h"
#include "ui/Graphics.h"

namespace vantrel {

class TImageList;

class TChangeLink {
 public:
  TChangeLink() = default;
  ~TChangeLink();
  TChangeLink(const TChangeLink&) = delete;
  TChangeLink& operator=(const TChangeLink&) = delete;
  // The list this link is registered with (nullptr: none).
  TImageList* Sender() const { return FSender; }
  TNotifyEvent OnChange;

 private:
  friend class TImageList;
  TImageList* FSender = nullptr;
};

class TImageList : public TComponent {
 public:
  TImageList() = default;
  explicit TImageList(int32_t size) : FSize(size < 1 ? 1 : size) {}
  ~TImageList() override;
  void BeforeDestruction() noexcept override;

  // Width and height of every image (16 unless set); a new size clears the list.
  int32_t Size() const { return FSize; }
  int32_t Width() const { return FSize; }
  int32_t Height() const { return FSize; }
  void SetSize(int32_t size);
  int32_t Count() const { return static_cast<int32_t>(FImages.size()); }

  // Appends the images of a strip `Size` high and a whole number of images wide; answers the
  // index of the first. EInvalidOperation for any other size (nothing is added).
  int32_t Add(const TBitmap& strip);
  // Replaces one image by a `Size` x `Size` bitmap. EInvalidOperation for another size or an
  // index outside the list.
  void Replace(int32_t index, const TBitmap& image);
  void Delete(int32_t index);
  void Clear();
  // The image (nullptr outside the list).
  const TBitmap* Image(int32_t index) const;

  void Draw(TCanvas& canvas, int32_t x, int32_t y, int32_t index, bool enabled = true) const;
  // Centred in `r` (the image keeps its size, also in a smaller rectangle).
  void DrawCentered(TCanvas& canvas, const TRect& r, int32_t index, bool enabled = true) const;

  void RegisterChanges(TChangeLink& link);
  void UnRegisterChanges(TChangeLink& link);

 private:
  void Changed();
  std::unique_ptr<TBitmap> Cut(const TBitmap& strip, int32_t left) const;
  int32_t FSize = 16;
  std::vector<std::unique_ptr<TBitmap>> FImages;
  mutable std::vector<std::unique_ptr<TBitmap>> FGreyed;  // made on first greyed drawing
  std::vector<TChangeLink*> FLinks;
};

}  // namespace vantrel

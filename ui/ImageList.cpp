/*
 * Keeps square images of FSize pixels cut from horizontal strips, greyed copies for disabled
 * drawing, and change links told of each change. Add, Replace, Delete, Clear and SetSize alter the
 * images, drop the greyed cache and call Changed, which runs the OnChange of each link still
 * registered. A link finds its list through FSender; the link's destructor and the list's
 * BeforeDestruction each undo the pairing from their side.
 */
#include "ui/ImageList.h"

#include <algorithm>

#include "platform/Exceptions.h"

namespace vantrel {

TChangeLink::~TChangeLink() {
  if (FSender) FSender->UnRegisterChanges(*this);
}

TImageList::~TImageList() = default;

// Clearing each link's sender first means a link destroyed after the list does not call
// UnRegisterChanges on it.
void TImageList::BeforeDestruction() noexcept {
  for (TChangeLink* link : FLinks) link->FSender = nullptr;
  FLinks.clear();
  TComponent::BeforeDestruction();
}

// Sizes below 1 become 1; a new size drops every image, since they were cut at the old size.
void TImageList::SetSize(int32_t size) {
  size = std::max(size, 1);
  if (size == FSize) return;
  FSize = size;
  FImages.clear();
  FGreyed.clear();
  Changed();
}

// Copies the FSize square starting at column `left` into a new pf32bit bitmap, forcing alpha to
// 0xFF for pf24bit strips.
std::unique_ptr<TBitmap> TImageList::Cut(const TBitmap& strip, int32_t left) const {
  auto image = std::make_unique<TBitmap>(FSize, FSize, pf32bit);
  for (int32_t y = 0; y < FSize; ++y)
    for (int32_t x = 0; x < FSize; ++x) {
      uint32_t pixel = strip.RawPixel(left + x, y);
      if (strip.PixelFormat() == pf24bit) pixel |= 0xFF000000u;
      image->Bits()[static_cast<size_t>(y) * FSize + x] = pixel;
    }
  return image;
}

// With FSize 16, a 48x16 strip adds three images; the answer is the index of the first.
int32_t TImageList::Add(const TBitmap& strip) {
  if (strip.Height() != FSize || strip.Width() < FSize || strip.Width() % FSize != 0)
    throw EInvalidOperation(u"The image does not fit the image list");
  const int32_t first = Count();
  for (int32_t left = 0; left < strip.Width(); left += FSize) FImages.push_back(Cut(strip, left));
  FGreyed.clear();
  Changed();
  return first;
}

void TImageList::Replace(int32_t index, const TBitmap& image) {
  if (index < 0 || index >= Count()) throw EInvalidOperation(u"Image index out of range");
  if (image.Width() != FSize || image.Height() != FSize)
    throw EInvalidOperation(u"The image does not fit the image list");
  FImages[static_cast<size_t>(index)] = Cut(image, 0);
  FGreyed.clear();
  Changed();
}

void TImageList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) return;
  FImages.erase(FImages.begin() + index);
  FGreyed.clear();
  Changed();
}

void TImageList::Clear() {
  if (FImages.empty()) return;
  FImages.clear();
  FGreyed.clear();
  Changed();
}

const TBitmap* TImageList::Image(int32_t index) const {
  return index >= 0 && index < Count() ? FImages[static_cast<size_t>(index)].get() : nullptr;
}

void TImageList::Draw(TCanvas& canvas, int32_t x, int32_t y, int32_t index, bool enabled) const {
  const TBitmap* image = Image(index);
  if (!image) return;
  if (enabled) {
    canvas.Draw(x, y, *image);
    return;
  }
  // The cache, emptied by each change, regrows here to one slot per image; a slot is filled on its
  // first disabled draw.
  if (FGreyed.size() != FImages.size()) FGreyed.resize(FImages.size());
  std::unique_ptr<TBitmap>& grey = FGreyed[static_cast<size_t>(index)];
  if (!grey) {
    grey = std::make_unique<TBitmap>(FSize, FSize, pf32bit);
    for (size_t i = 0; i < static_cast<size_t>(FSize) * FSize; ++i) {
      const uint32_t p = image->Bits()[i];
      // The weights 77, 151 and 28 sum to 256, so the shift keeps the level within 0..255; pure
      // red gives 255*77>>8 = 76. Alpha is kept.
      const uint32_t level = (((p >> 16) & 0xFF) * 77 + ((p >> 8) & 0xFF) * 151 + (p & 0xFF) * 28) >> 8;
      grey->Bits()[i] = (p & 0xFF000000u) | (level << 16) | (level << 8) | level;
    }
  }
  canvas.Draw(x, y, *grey, 128);
}

void TImageList::DrawCentered(TCanvas& canvas, const TRect& r, int32_t index, bool enabled) const {
  // A rectangle 20 wide with FSize 16 puts the image 2 pixels in; a smaller rectangle gives a
  // negative offset.
  Draw(canvas, r.Left + (r.Width() - FSize) / 2, r.Top + (r.Height() - FSize) / 2, index, enabled);
}

void TImageList::RegisterChanges(TChangeLink& link) {
  // A link registered here again is ignored; one held by another list moves over, so it has one
  // sender and appears once in FLinks.
  if (link.FSender == this) return;
  if (link.FSender) link.FSender->UnRegisterChanges(link);
  link.FSender = this;
  FLinks.push_back(&link);
}

void TImageList::UnRegisterChanges(TChangeLink& link) {
  if (link.FSender != this) return;
  link.FSender = nullptr;
  FLinks.erase(std::remove(FLinks.begin(), FLinks.end(), &link), FLinks.end());
}

void TImageList::Changed() {
  // a handler may unregister links (or free them): run over a copy, skipping those gone
  const std::vector<TChangeLink*> links = FLinks;
  for (TChangeLink* link : links)
    if (std::find(FLinks.begin(), FLinks.end(), link) != FLinks.end() && link->OnChange) link->OnChange(this);
}

}  // namespace vantrel

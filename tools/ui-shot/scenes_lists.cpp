// The list scenes of ui-shot: the owner-drawn list box and the tray's log list.
#include <cstdint>

#include "controls/edits/zelListBox.h"
#include "platform/MainQueue.h"
#include "scenes.h"
#include "tray/forms/zelLogList.h"
#include "ui/Forms.h"
#include "ui/ImageList.h"

namespace vantrel {

namespace {

// A strip of `count` 16-px squares: a coloured disc with a dark ring each.
void FillDiscStrip(TBitmap& strip, const uint32_t* colours, int32_t count) {
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16 * count; ++x) {
      const int32_t cx = x % 16 - 8, cy = y - 8;
      const int32_t d = cx * cx + cy * cy;
      uint32_t pixel = 0x00000000u;  // transparent
      if (d < 36)
        pixel = 0xFF000000u | colours[x / 16];
      else if (d < 56)
        pixel = 0xFF303030u;
      strip.Bits()[y * 16 * count + x] = pixel;
    }
}

void Live(TCustomForm& form, bool live, uint32_t holdMs) {
  form.Show();
  Application().ProcessMessages();
  if (!live) return;
  ForceQueue([] { Application().Terminate(); }, nullptr, holdMs);
  Application().Run();
}

}  // namespace

int32_t RenderListBoxDemo(TSize size, bool live, uint32_t holdMs, TBitmap& out) {
  if (size.cx == 0) size = {520, 240};
  auto form = New<TCustomForm>();
  form->SetText(u"ui-shot listbox");
  form->SetBounds(100, 100, size.cx, size.cy);
  auto* images = NewComponent<TImageList>(*form, 16);
  const uint32_t colours[] = {0x2E8B57, 0x4682B4, 0xDAA520, 0xB22222};
  TBitmap strip(64, 16, pf32bit);
  FillDiscStrip(strip, colours, 4);
  images->Add(strip);

  // Left to right: check boxes, images, a disabled item, the current item focused, a hover row.
  auto* ltr = NewComponent<TzelListBox>(*form);
  ltr->SetParent(form.get());
  ltr->SetBounds(10, 10, size.cx / 2 - 15, size.cy - 20);
  ltr->SetShowCheckBoxes(true);
  ltr->SetImages(images);
  const char16_t* names[] = {u"Ali Hassan", u"Ann Smith",   u"Badr Saleh", u"Carla Diaz",
                             u"Dana Omar",  u"Elias Nader", u"Farah Aziz", u"Georg Veit",
                             u"Hana Said",  u"Ivo Kral",    u"Jana Lind",  u"Karim Haddad"};
  int32_t i = 0;
  for (const char16_t* name : names) {
    TzelListItem* item = ltr->Items().Add(name, String(), i, nullptr, i % 4);
    item->SetChecked(i % 3 == 0);
    if (i == 4) item->SetEnabled(false);
    ++i;
  }
  ltr->SetItemIndex(2);
  ltr->SetAlwaysSelect(true);

  // Right to left: Arabic items over two paint columns, a header strip, the current item.
  auto* rtl = NewComponent<TzelListBox>(*form);
  rtl->SetParent(form.get());
  rtl->SetBiDiMode(bdRightToLeft);
  rtl->SetBounds(size.cx / 2 + 5, 10, size.cx / 2 - 15, size.cy - 20);
  rtl->SetShowHeader(true);
  rtl->Columns().Add(u"name", 60);
  rtl->Columns().Add(u"time", 40);
  rtl->Items().Add(u"أحمد صالح;08:02");
  rtl->Items().Add(u"سارة علي;08:15");
  rtl->Items().Add(u"محمد حسن;08:31");
  rtl->Items().Add(u"ليلى يوسف;09:07");
  rtl->Items().Add(u"Ann;09:12");
  rtl->SetItemIndex(1);
  rtl->SetAlwaysSelect(true);

  Live(*form, live, holdMs);
  out.SetSize(size.cx, size.cy);
  form->PaintTo(out.Canvas(), 0, 0);
  out.ReleaseCanvas();
  return 0;
}

int32_t RenderTrayLog(TSize size, bool live, uint32_t holdMs, TBitmap& out) {
  if (size.cx == 0) size = {520, 240};
  // Lines written before the list exists are handed over when its window is made.
  GetLogger()->WriteLn(u"VantrelTray started");
  GetLogger()->WriteLn(u"Service state: running");
  auto form = New<TCustomForm>();
  form->SetText(u"ui-shot tray-log");
  form->SetBounds(100, 100, size.cx, size.cy);
  auto* list = NewComponent<TzelLogListBox>(*form);
  list->SetParent(form.get());
  list->SetAlign(alClient);
  list->HandleNeeded();
  list->LogWriteLn(u"Polling 127.0.0.1:980 every 2 s", clNavy);
  list->LogWriteLn(u"ReadLastAttc", clGreen);
  list->LogWrite(u" ..... OK", clBlue);  // continues the line, in its first colour
  list->LogWriteLn(u"", clNone);
  list->LogWriteLn(u"Service unreachable: connection refused\r\nPolling goes on", clRed);
  list->LogWriteLn(u"سطر عربي في السجل", 0x8B4513);
  String longLine = u"A long line: ";
  while (longLine.size() < 600) longLine += u"0123456789";
  list->LogWriteLn(longLine, clPurple);
  GetLogger()->WriteLn(u"Service reachable again", clTeal);
  Application().ProcessMessages();
  Live(*form, live, holdMs);
  out.SetSize(size.cx, size.cy);
  form->PaintTo(out.Canvas(), 0, 0);
  out.ReleaseCanvas();
  return 0;
}

}  // namespace vantrel

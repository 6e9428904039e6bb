// The scenes ui-shot renders.
#include "scenes.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "controls/base/zelControls.h"
#include "controls/base/zelGraphics.h"
#include "controls/base/zelTextUtils.h"
#include "platform/MainQueue.h"
#include "ui/Controls.h"
#include "ui/Edits.h"
#include "ui/Forms.h"
#include "ui/Menus.h"
#include "ui/Printers.h"
#include "ui/ScrollBars.h"
#include "ui/TrayIcon.h"
#include "ui/WidgetSet.h"
#include "ui/qt/QtApplication.h"
#include "ui/qt/QtMenus.h"

// The process environment, passed to posix_spawnp in RunProgram so the spawned program sees the
// same variables as ui-shot.
extern char** environ;

namespace vantrel {

namespace {

// ---- canvas-selftest -------------------------------------------------------------------------

void PaintCanvasSelfTest(TCanvas& c, TSize size) {
  // Only the background, the three lines, the teal band and the right-aligned Arabic text follow
  // the size; every other shape sits at fixed coordinates, reaching x 434 and y 230, so a smaller
  // size cuts them off.
  const int32_t w = size.cx;
  const int32_t h = size.cy;
  // The white fill comes first so that every test shape below is judged against a known
  // background.
  c.Brush().SetColor(clWhite);
  c.FillRect(Rect(0, 0, w, h));
  // Fill rules: 10x10 squares side by side touch without overlapping.
  const TColor colours[] = {clRed, clLime, clBlue, clYellow, clFuchsia, clAqua};
  // Square i covers x from 10+10i up to but not including 20+10i. For example, i=2 spans 30..39
  // and i=3 starts at 40, so neighbours share an edge but no pixel.
  for (int32_t i = 0; i < 6; ++i) {
    c.Brush().SetColor(colours[i]);
    c.FillRect(Bounds(10 + i * 10, 10, 10, 10));
  }
  // Rectangle, frame, round rectangle, ellipse, polygon with its even-odd hole.
  c.Pen().SetColor(clNavy);
  c.Brush().SetColor(clInfoBk);
  // The brush colour changes before each shape, so each shape can be told apart in the picture by
  // its fill or frame colour; the navy pen stays for the outlines.
  c.Rectangle(90, 10, 150, 50);
  c.Brush().SetColor(clMaroon);
  c.FrameRect(Rect(160, 10, 220, 50));
  c.Brush().SetColor(RGB(185, 209, 234));
  c.RoundRect(230, 10, 300, 50, 12, 12);
  c.Brush().SetColor(clLime);
  c.Ellipse(310, 10, 370, 50);
  c.Brush().SetColor(clYellow);
  // The five points are visited in star order, so the edges cross and enclose a centre pentagon,
  // which even-odd filling leaves unfilled.
  c.Polygon({{410, 8}, {424, 52}, {386, 24}, {434, 24}, {396, 52}});
  // Lines: solid, dashed, dotted, and an inverting line drawn across a filled band.
  c.MoveTo(10, 64);
  c.LineTo(w - 10, 64);
  c.Pen().SetStyle(psDash);
  c.MoveTo(10, 70);
  c.LineTo(w - 10, 70);
  c.Pen().SetStyle(psDot);
  c.MoveTo(10, 76);
  c.LineTo(w - 10, 76);
  // The solid style is restored before the inverting line, which is drawn with the current pen
  // style.
  c.Pen().SetStyle(psSolid);
  c.Brush().SetColor(clTeal);
  c.FillRect(Rect(10, 84, w - 10, 100));
  // Under R2_NOT the line inverts whatever lies beneath it instead of using the pen colour. It
  // runs corner to corner across the teal band, so nearly every pixel it sets becomes teal's
  // inverse. R2_COPYPEN must come back before anything else is drawn.
  c.SetROP2(R2_NOT);
  c.MoveTo(10, 100);
  c.LineTo(w - 10, 84);
  c.SetROP2(R2_COPYPEN);
  // Clipping: a filled band with an excluded hole.
  c.SaveDC();
  // The hole of 40x12 pixels at 40..80, 112..124 lies wholly inside the gray band of 10..110,
  // 108..128, so it stays white and is framed by gray on all four sides.
  c.ExcludeClipRect(40, 112, 80, 124);
  c.Brush().SetColor(clGray);
  c.FillRect(Rect(10, 108, 110, 128));
  c.RestoreDC(-1);
  // Text: left to right, opaque background; Arabic right to left ending at a marked edge.
  c.Font().SetName(u"Tahoma");
  // A negative height asks for a character height in pixels, following the GDI convention.
  c.Font().SetHeight(-13);
  c.Font().SetColor(clBlack);
  // The background mode is still opaque here, so this text gets a background box, and the brush
  // colour is set for it first; SetBkMode(TRANSPARENT) right after makes the Arabic text draw
  // without one.
  c.Brush().SetColor(clInfoBk);
  c.TextOut(120, 110, u"Vantrel canvas 123");
  c.SetBkMode(TRANSPARENT);
  c.Font().SetName(u"Sakkal Majalla");
  c.Font().SetHeight(-22);
  c.Font().SetColor(clNavy);
  // With TA_RIGHT, x is where the text ends. The red line at this same x, from y 136 to 176, shows
  // in the picture whether the text ends at the edge; with the default width of 480 the edge is at
  // 470.
  const int32_t right = w - 10;
  c.SetTextAlign(TA_RIGHT | TA_TOP);
  c.ExtTextOut(right, 140, ETO_RTLREADING, nullptr, u"مرحبا بالعالم 2026");
  // The alignment goes back to left/top so that later drawing is not right-aligned.
  c.SetTextAlign(TA_LEFT | TA_TOP);
  c.Pen().SetColor(clRed);
  c.MoveTo(right, 136);
  c.LineTo(right, 176);
  // A picture drawn at constant opacity over a striped band.
  TBitmap picture(16, 16);
  picture.Canvas().Brush().SetColor(clRed);
  picture.Canvas().FillRect(Rect(0, 0, 16, 16));
  picture.Canvas().Brush().SetColor(clWhite);
  picture.Canvas().FillRect(Rect(4, 4, 12, 12));
  picture.ReleaseCanvas();
  // x runs 10, 30, ..., 190, giving ten blue bars 10 wide with gaps of 10; the last bar ends at
  // 200, the right edge of the stretched picture.
  for (int32_t x = 10; x < 200; x += 20) {
    c.Brush().SetColor(clBlue);
    c.FillRect(Rect(x, 190, x + 10, 230));
  }
  // The last argument is the opacity. The stretched copy covers the whole striped band so the
  // stripes show through it; the two Draw calls at the same size, one without and one with an
  // opacity, sit beside it for comparison.
  c.StretchDraw(Rect(10, 190, 200, 230), picture, 128);
  c.Draw(220, 200, picture);
  c.Draw(250, 200, picture, 180);
}

// ---- ncframe-demo ----------------------------------------------------------------------------

// A control that computes and paints its own frame: a border, a caption band with three
// caption buttons, a side label and a side button; right to left swaps the sides.
class TFrameDemo : public TCustomControl {
 public:
  TFrameDemo(const String& label, const String& body) : FLabel(label), FBody(body) {}

  void WndProc(TMessage& m) override {
    switch (m.Msg) {
      // The window rectangle is reduced to the client rectangle and returned without calling the
      // base, so the default calculation cannot undo it. For a 400x60 control it becomes 1 pixel
      // of border, 95 of label, 16 of button and 20 of caption, giving the client 96..383 by
      // 21..59. The button side follows reading order and the label side follows alignment, and
      // PaintFrame uses the same split.
      case WM_NCCALCSIZE: {
        TRect& r = reinterpret_cast<TNCCalcSizeParams*>(m.LParam)->Rgrc[0];
        r = InflateRect(r, -1, -1);
        if (UseRightToLeftReading())
          r.Left += 16;  // the button
        else
          r.Right -= 16;
        if (UseRightToLeftAlignment())
          r.Right -= 95;  // the label
        else
          r.Left += 95;
        r.Top += 20;
        return;
      }
      // Returning here skips the default non-client painting; when WindowCanvas gives no canvas,
      // the frame is simply not painted.
      case WM_NCPAINT:
        if (TCanvas* c = WindowCanvas()) PaintFrame(*c);
        return;
      default: break;
    }
    TCustomControl::WndProc(m);
  }

 protected:
  // In right-to-left reading the body is right-aligned 6 pixels from the client's right edge;
  // otherwise it starts 6 pixels from the left.
  void Paint() override {
    TCanvas& c = Canvas();
    c.Brush().SetColor(clWindow);
    c.FillRect(ClientRect());
    c.Font().SetName(u"Tahoma");
    c.Font().SetHeight(-13);
    c.SetBkMode(TRANSPARENT);
    if (UseRightToLeftReading()) {
      c.SetTextAlign(TA_RIGHT);
      c.ExtTextOut(ClientWidth() - 6, 8, ETO_RTLREADING, nullptr, FBody);
    } else {
      c.TextOut(6, 8, FBody);
    }
  }

 private:
  // The frame is drawn in window coordinates around the client rectangle that WM_NCCALCSIZE
  // produced. The clear brush makes the border Rectangle an outline only.
  void PaintFrame(TCanvas& c) {
    const TRect client = ClientRectInWindow();
    const bool rtl = UseRightToLeftAlignment();
    c.Pen().SetColor(RGB(135, 206, 235));  // $EBCE87
    c.Brush().SetStyle(bsClear);
    c.Rectangle(0, 0, Width(), Height());
    c.Brush().SetStyle(bsSolid);
    // Caption band and its buttons.
    const TRect band{client.Left, 1, client.Right, client.Top};
    c.Brush().SetColor(clNavy);
    c.FillRect(band);
    for (int32_t i = 0; i < 3; ++i) {
      // Each caption button gets a 20-pixel cell with a 12-pixel circle inset by 4. Left to right,
      // the cells run from band.Left; right to left, they run from band.Right, so for a right edge
      // of 383 the first circle sits at 367..379.
      const int32_t left = rtl ? band.Right - 20 * (i + 1) : band.Left + 20 * i;
      c.Brush().SetColor(i == 0 ? clRed : i == 1 ? clYellow : clLime);
      c.Ellipse(left + 4, band.Top + 4, left + 16, band.Top + 16);
    }
    c.Font().SetName(u"Tahoma");
    c.Font().SetHeight(-12);
    c.Font().SetColor(clWhite);
    c.SetBkMode(TRANSPARENT);
    c.SetTextAlign(rtl ? TA_RIGHT : TA_LEFT);
    // The caption text starts 66 pixels in, past the three 20-pixel button cells plus 6 pixels.
    c.ExtTextOut(rtl ? band.Right - 66 : band.Left + 66, band.Top + 3, rtl ? ETO_RTLREADING : 0, nullptr,
                 rtl ? u"عنوان" : u"Caption");
    c.SetTextAlign(TA_LEFT);
    // Side label.
    const TRect label = rtl ? Rect(client.Right, client.Top, client.Right + 95, client.Bottom)
                            : Rect(client.Left - 95, client.Top, client.Left, client.Bottom);
    c.Brush().SetColor(0xFFFFF0);
    c.FillRect(label);
    c.Font().SetColor(clBlack);
    c.Font().SetName(u"Sakkal Majalla");
    c.Font().SetHeight(-16);
    // TextRect clips the label text to the label column.
    c.TextRect(label, label.Left + 4, label.Top + 2, FLabel);
    // Side button with an arrow.
    const TRect button = UseRightToLeftReading()
                             ? Rect(client.Left - 16, client.Top, client.Left, client.Bottom)
                             : Rect(client.Right, client.Top, client.Right + 16, client.Bottom);
    c.Brush().SetColor(clBtnFace);
    c.FillRect(button);
    // The centre of the button anchors a downward triangle 8 pixels wide and 4 pixels tall.
    const int32_t cx = (button.Left + button.Right) / 2;
    const int32_t cy = (button.Top + button.Bottom) / 2;
    c.Brush().SetColor(clBlack);
    c.Pen().SetColor(clBlack);
    c.Polygon({{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}});
  }
  String FLabel;
  String FBody;
};

// ---- popup-demo ------------------------------------------------------------------------------

// A pop-up that never takes the focus (a greeting at the bottom right of the screen).
class TPopupDemo : public TCustomControl {
 public:
  TPopupDemo() {
    // The pop-up stays hidden until a scene shows it with SW_SHOWNOACTIVATE.
    SetVisible(false);
    SetText(u"ui-shot popup");
  }
  void WndProc(TMessage& m) override {
    // MA_NOACTIVATE lets a click reach the pop-up without activating it, so the focus stays where
    // it was.
    if (m.Msg == WM_MOUSEACTIVATE) {
      m.Result = MA_NOACTIVATE;
      return;
    }
    TCustomControl::WndProc(m);
  }

 protected:
  void CreateParams(TCreateParams& params) override {
    TCustomControl::CreateParams(params);
    // The style is assigned, not combined, so none of the base styles remain. WS_EX_TOOLWINDOW
    // keeps the window off the taskbar, and WS_EX_TOPMOST keeps it above normal windows.
    params.Style = WS_POPUP;
    params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  }
  void Paint() override {
    TCanvas& c = Canvas();
    const TRect r = ClientRect();
    c.Brush().SetColor(RGB(70, 130, 180));  // $B48246
    c.Pen().SetColor(clBlue);
    // Rectangle fills the client area with the steel-blue brush and outlines it with the blue pen.
    c.Rectangle(r);
    c.SetBkMode(TRANSPARENT);
    c.Font().SetName(u"Sakkal Majalla");
    c.Font().SetHeight(-28);
    c.Font().SetColor(clWhite);
    c.SetTextAlign(TA_RIGHT);
    // The Arabic greeting is right-aligned 12 pixels from the right edge, and the English line
    // sits 24 pixels above the bottom.
    c.ExtTextOut(r.Right - 12, 8, ETO_RTLREADING, nullptr, u"أهلا وسهلا، أحمد");
    c.SetTextAlign(TA_LEFT);
    c.Font().SetName(u"Tahoma");
    c.Font().SetHeight(-13);
    c.TextOut(12, r.Bottom - 24, u"Attendance recorded 08:02");
  }
};

// ---- printed-page ----------------------------------------------------------------------------

// One A5 page of a report as the print job draws it (device units at 600 per inch).
void PrintSamplePage(TPrintJob& job) {
  TCanvas& c = job.Canvas();
  // Every measure is derived from LOGPIXELSX. At 600 per inch, inch is 600, so the margins are 300
  // and the header box runs from y 300 to 750.
  const int32_t inch = job.GetDeviceCaps(LOGPIXELSX);
  const int32_t width = job.GetDeviceCaps(HORZRES);
  const int32_t height = job.GetDeviceCaps(VERTRES);
  const int32_t left = inch / 2, right = width - inch / 2;
  c.Pen().SetColor(clNavy);
  c.Pen().SetWidth(6);
  c.Brush().SetColor(RGB(185, 209, 234));
  c.Rectangle(left, inch / 2, right, inch + inch / 4);
  c.SetBkMode(TRANSPARENT);
  c.Font().SetName(u"Sakkal Majalla");
  // SetSize takes points, so the text keeps its printed size whatever the device resolution.
  c.Font().SetSize(20);
  c.Font().SetColor(clNavy);
  c.SetTextAlign(TA_RIGHT | TA_TOP);
  c.ExtTextOut(right - inch / 8, inch / 2 + inch / 16, ETO_RTLREADING, nullptr, u"تقرير الحضور اليومي");
  c.SetTextAlign(TA_LEFT | TA_TOP);
  c.Font().SetName(u"Tahoma");
  c.Font().SetSize(11);
  c.Font().SetColor(clBlack);
  c.TextOut(left + inch / 8, inch / 2 + inch / 6, u"Daily attendance 2024-03-05");
  // A table: a header band, rows and their lines.
  const int32_t top = inch + inch / 2, row = inch / 3;
  const int32_t columns[] = {left, left + inch, left + 3 * inch, right};
  const char16_t* header[] = {u"Barcode", u"Name", u"Time"};
  const char16_t* rows[][3] = {
      {u"123", u"Ann", u"09:07"}, {u"124", u"أحمد", u"09:12"}, {u"131", u"Bob", u"09:30"}};
  // The silver header band is filled before the grid lines so the lines are drawn over it.
  c.Brush().SetColor(clSilver);
  c.FillRect(Rect(left, top, right, top + row));
  c.Pen().SetWidth(2);
  c.Pen().SetColor(clBlack);
  for (int32_t r = 0; r <= 4; ++r) {
    c.MoveTo(left, top + r * row);
    c.LineTo(right, top + r * row);
  }
  for (int32_t x : columns) {
    c.MoveTo(x, top);
    c.LineTo(x, top + 4 * row);
  }
  // Bold applies only to the header, and the style is cleared before the rows.
  c.Font().SetStyle(TFontStyles{fsBold});
  for (int32_t i = 0; i < 3; ++i) c.TextOut(columns[i] + inch / 16, top + inch / 16, header[i]);
  c.Font().SetStyle({});
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t i = 0; i < 3; ++i) {
      // Only the cell at row 1, column 1 holds Arabic text; it switches to Sakkal Majalla at 14,
      // and every other cell uses Tahoma at 11.
      c.Font().SetName(i == 1 && r == 1 ? u"Sakkal Majalla" : u"Tahoma");
      c.Font().SetSize(i == 1 && r == 1 ? 14 : 11);
      c.TextOut(columns[i] + inch / 16, top + (r + 1) * row + inch / 16, rows[r][i]);
    }
  c.Font().SetName(u"Tahoma");
  c.Font().SetSize(9);
  // TA_BOTTOM makes y the bottom of the footer text, placing it a third of an inch above the
  // page's bottom edge, centred on the page width.
  c.SetTextAlign(TA_CENTER | TA_BOTTOM);
  c.TextOut(width / 2, height - inch / 3, u"Page 1 of 1");
  c.SetTextAlign(TA_LEFT | TA_TOP);
}

// Runs a program with its arguments; its exit status (-1 when it could not start).
int32_t RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers come from the caller's strings, which live until the call returns and
  // posix_spawnp has copied them.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp looks argv[0] up on PATH, and any failure to start gives -1.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  // A child that ends by a signal also gives -1. Callers only test for 0, so all failures look
  // alike to them.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The page printed into a PDF file, then rasterised by poppler's pdftoppm.
int32_t RenderPrintedPage(TSize size, TBitmap& out) {
  // mkdtemp rewrites the XXXXXX in place, which is why the pattern is a writable array; on success
  // the directory is removed at the end.
  char pattern[] = "/tmp/vantrel-shot-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string dir = pattern;
  int32_t result = 0;
  // The print job and the conversion share one try block, so a thrown Exception becomes result 1
  // and the temporary directory is still removed.
  try {
    TPrintJob job;
    TDeviceMode mode;
    mode.PaperSize = DMPAPER_A5;
    mode.PaperWidth = 0;
    mode.PaperLength = 0;
    mode.Orientation = DMORIENT_LANDSCAPE;
    job.SetDeviceMode(mode);
    job.SetTitle(u"ui-shot printed page");
    job.SetOutputFile(Utf8ToString(dir + "/page.pdf"));
    job.BeginDoc();
    PrintSamplePage(job);
    job.EndDoc();
    // With -singlefile, pdftoppm writes <root>.png with no page number, which is why page.png is
    // read back.
    std::vector<std::string> args = {"pdftoppm", "-png", "-singlefile"};
    // With --size, the page is scaled to exactly WxH. Otherwise -r 72 gives one pixel per point,
    // so an A5 landscape page comes out about 595x420.
    if (size.cx > 0)
      args.insert(args.end(),
                  {"-scale-to-x", std::to_string(size.cx), "-scale-to-y", std::to_string(size.cy)});
    else
      args.insert(args.end(), {"-r", "72"});
    args.insert(args.end(), {dir + "/page.pdf", dir + "/page"});
    // A missing pdftoppm gives -1 from RunProgram, so that case reports the same message as a
    // failed conversion.
    if (RunProgram(args) != 0) {
      std::fprintf(stderr, "ui-shot: pdftoppm (poppler-utils) could not render the printed page\n");
      result = 1;
    } else if (!LoadBitmapPng(out, dir + "/page.png")) {
      std::fprintf(stderr, "ui-shot: cannot read the rendered page\n");
      result = 1;
    }
  } catch (const Exception& e) {
    std::fprintf(stderr, "ui-shot: %s\n", e.what());
    result = 1;
  }
  // The error_code overload of remove_all does not throw, so cleanup cannot replace the result.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return result;
}

// ---- tray-popup ------------------------------------------------------------------------------

// The icon's colour ($RRGGBB as the screen holds it), looked for in screenshots.
constexpr uint32_t kTrayColour = 0x20B060;

// Popup only prints where it was asked to open and returns no item, so a right click on the tray
// icon shows up on stdout instead of as a menu.
class TMenuEcho : public TPopupMenu {
 public:
  TMenuItem* Popup(int32_t x, int32_t y) override {
    std::printf("tray menu at %d,%d\n", x, y);
    std::fflush(stdout);
    return nullptr;
  }
};

// The pixels of the icon's colour in a screenshot and the centre of their box.
int32_t FindTrayColour(const TBitmap& shot, TPoint& centre) {
  // The box starts inverted so the first match sets it, and right and bottom are exclusive. For
  // example, matches at x 10..41 give a box of 10..42 and a centre x of 26. With no match, centre
  // is left untouched.
  int32_t count = 0;
  TRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int32_t y = 0; y < shot.Height(); ++y)
    for (int32_t x = 0; x < shot.Width(); ++x)
      if ((shot.RawPixel(x, y) & 0xFFFFFF) == kTrayColour) {
        ++count;
        box = {std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1),
               std::max(box.Bottom, y + 1)};
      }
  if (count) centre = {(box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2};
  return count;
}

// ---- edit-demo -------------------------------------------------------------------------------

// An edit with a label in its frame (left, or right when right to left) and a 1-pixel border,
// as the framework's edits draw it.
class TLabelEdit : public TEdit {
 public:
  explicit TLabelEdit(const String& label) : FLabel(label) {}
  void WndProc(TMessage& m) override {
    switch (m.Msg) {
      // The edit's own calculation runs first; the 2-pixel border and the 95-pixel label column
      // are then taken from its result.
      case WM_NCCALCSIZE: {
        TEdit::WndProc(m);
        TRect& r = reinterpret_cast<TNCCalcSizeParams*>(m.LParam)->Rgrc[0];
        r = InflateRect(r, -2, -2);
        if (UseRightToLeftAlignment())
          r.Right -= 95;
        else
          r.Left += 95;
        return;
      }
      case WM_NCPAINT:
        if (TCanvas* c = WindowCanvas()) PaintFrame(*c);
        return;
      default: break;
    }
    TEdit::WndProc(m);
  }

 private:
  // The whole window is filled in the control's colour first. The label column lies between the
  // border and 2 pixels short of the client, and a separator line is drawn at its inner edge.
  void PaintFrame(TCanvas& c) {
    const TRect client = ClientRectInWindow();
    const bool rtl = UseRightToLeftAlignment();
    c.Brush().SetColor(Color());
    c.FillRect(Rect(0, 0, Width(), Height()));
    const TRect label = rtl ? Rect(client.Right + 2, 1, Width() - 1, Height() - 1)
                            : Rect(1, 1, client.Left - 2, Height() - 1);
    c.Brush().SetColor(0xFFFFF0);
    c.FillRect(label);
    c.Pen().SetColor(RGB(135, 206, 235));  // $EBCE87
    c.Brush().SetStyle(bsClear);
    c.Rectangle(0, 0, Width(), Height());
    c.MoveTo(rtl ? label.Left - 1 : label.Right, 1);
    c.LineTo(rtl ? label.Left - 1 : label.Right, Height() - 1);
    c.Brush().SetStyle(bsSolid);
    c.Font().SetName(rtl ? u"Sakkal Majalla" : u"Tahoma");
    c.Font().SetHeight(rtl ? -17 : -13);
    c.Font().SetColor(clBlack);
    c.SetBkMode(TRANSPARENT);
    const TSize extent = c.TextExtent(FLabel);
    // The label is centred vertically from its measured height; a 25-pixel edit with 16-pixel text
    // gives y = 4.
    const int32_t y = (Height() - extent.cy) / 2;
    if (rtl) {
      c.SetTextAlign(TA_RIGHT);
      c.ExtTextOut(label.Right - 4, y, ETO_RTLREADING, nullptr, FLabel);
      c.SetTextAlign(TA_LEFT);
    } else {
      c.TextOut(label.Left + 4, y, FLabel);
    }
  }
  String FLabel;
};

// ---- menu-demo -------------------------------------------------------------------------------

TMenuItem* AddMenuItem(TMenuItem& parent, const String& caption, const String& shortCut = String()) {
  // The shortcut is parsed only when one is given. The item is moved into parent, so the returned
  // pointer belongs to the parent.
  auto item = New<TMenuItem>();
  item->SetCaption(caption);
  if (!shortCut.empty()) item->SetShortCut(TextToShortCut(shortCut));
  return parent.Add(std::move(item));
}

void BuildDemoMenu(TMenuItem& root) {
  AddMenuItem(root, u"&Copy", u"CTRL+C");
  AddMenuItem(root, u"Copy &all");
  AddMenuItem(root, u"&Paste", u"CTRL+V")->SetEnabled(false);
  AddMenuItem(root, u"-");
  AddMenuItem(root, u"&Wrap lines")->SetChecked(true);
  for (const char16_t* caption : {u"Align &left", u"Align &right"}) {
    TMenuItem* item = AddMenuItem(root, caption);
    item->SetRadioItem(true);
    item->SetGroupIndex(1);
  }
  // Items(5) is "Align left", counting Copy, Copy all, Paste, "-" and Wrap lines before it; it
  // starts checked within radio group 1.
  root.Items(5)->SetChecked(true);
  AddMenuItem(root, u"-");
  // "تحرير" gets two child items, so it opens a submenu.
  TMenuItem* edit = AddMenuItem(root, u"تحرير");
  AddMenuItem(*edit, u"اضافة", u"Alt+INS");
  AddMenuItem(*edit, u"حذف", u"ALT+DEL");
  AddMenuItem(root, u"&Find", u"CTRL+F3");
}

// A control with the framework's self-painted frame: caption band, side label, arrow button and
// border, painted by PaintNCBorderInfo; the client area holds a line of text.
class TFrameSample : public TCustomControl {
 public:
  // LabelWidth 70, ButtonWidth 13 and CaptionHeight 20 are read again by WM_NCCALCSIZE, so the
  // client area always matches what PaintNCBorderInfo paints.
  TFrameSample(const String& label, const String& caption, const String& body) : FBody(body) {
    FInfo.LabelStyle = elsLabel;
    FInfo.LabelWidth = 70;
    FInfo.LabelMargin = 4;
    FInfo.LabelText = label;
    FInfo.LabelColor = 0xFFFFF0;
    FInfo.BorderColor = kCaptionFrameColor;
    FInfo.ButtonStyle = ebsArrow;
    FInfo.ButtonWidth = 13;
    FInfo.Caption = caption;
    FInfo.CaptionHeight = 20;
    FInfo.LabelTextColor = clBlack;
  }

  void WndProc(TMessage& m) override {
    switch (m.Msg) {
      // The caption height comes off the top first, then the skin border off every side, then the
      // label and button off the sides. For a 440-wide control with border b, the client runs from
      // b+70 to 427-b.
      case WM_NCCALCSIZE: {
        TRect& r = reinterpret_cast<TNCCalcSizeParams*>(m.LParam)->Rgrc[0];
        const int32_t border = SkinBorderWidth(FInfo.SkinStyle);
        r.Top += FInfo.CaptionHeight;
        r = InflateRect(r, -border, -border);
        if (UseRightToLeftAlignment()) {  // the label right, the button left
          r.Right -= FInfo.LabelWidth;
          r.Left += FInfo.ButtonWidth;
        } else {
          r.Left += FInfo.LabelWidth;
          r.Right -= FInfo.ButtonWidth;
        }
        return;
      }
      case WM_NCPAINT:
        // RTL is refreshed at every paint because the scenes call SetBiDiMode after the
        // constructor has filled FInfo.
        FInfo.RTL = UseRightToLeftAlignment();
        PaintNCBorderInfo(*this, FInfo);
        return;
      default: break;
    }
    TCustomControl::WndProc(m);
  }

 protected:
  void Paint() override {
    TCanvas& c = Canvas();
    c.Brush().SetColor(clWindow);
    c.FillRect(ClientRect());
    // Single line, centred vertically, with an ellipsis; the sample bodies are longer than the
    // client area, so the ellipsis shows.
    TTextFlags flags{txtMiddle, txtSingleLine, txtEndEllipsis};
    if (UseRightToLeftReading()) flags += TTextFlags{txtRtlReading, txtRight};
    DrawTextRect(c, FBody, InflateRect(ClientRect(), -4, 0), flags);
  }

 private:
  TNCBorderInfo FInfo;
  String FBody;
};

// The base control in an update block: the status band over the bottom of its client area,
// on top of the client text.
class TBandSample : public TzelCustomControl {
 public:
  explicit TBandSample(const String& body) : FBody(body) {}

 protected:
  // Only the client text is painted here; the text wraps at word breaks within a 4-pixel
  // horizontal and 2-pixel vertical inset.
  void Paint() override {
    TCanvas& c = Canvas();
    c.Brush().SetColor(clWindow);
    c.FillRect(ClientRect());
    TTextFlags flags{txtTop, txtWordBreak};
    if (UseRightToLeftReading()) flags += TTextFlags{txtRtlReading, txtRight};
    DrawTextRect(c, FBody, InflateRect(ClientRect(), -4, -2), flags);
  }

 private:
  String FBody;
};

// The bitmap is resized to the scene size and returned so callers can chain ->Canvas().
TBitmap* Target(TBitmap& out, TSize size) {
  out.SetSize(size.cx, size.cy);
  return &out;
}

int32_t RunLive(uint32_t holdMs) {
  // Terminate is queued holdMs ahead, and Run returns once it has run; the result is always 0.
  ForceQueue([] { Application().Terminate(); }, nullptr, holdMs);
  Application().Run();
  return 0;
}

}  // namespace

std::vector<std::string> SceneNames() {
  // RenderScene has a branch for each of these names; main also accepts the names from
  // TraySceneNames.
  return {"canvas-selftest", "ncframe-demo", "controls-frames", "popup-demo",   "edit-demo", "memo-demo",
          "menu-demo",       "printed-page", "tray-popup",      "listbox-demo", "tray-log"};
}

// A size.cx of 0 means no --size was given, so each scene picks its own default. When live, the
// windows are shown and the event loop runs for the hold before out is painted. The result is 0 on
// success, 1 on failure and 2 for a name with no branch.
int32_t RenderScene(const std::string& name, TSize size, bool live, uint32_t holdMs, TBitmap& out) {
  if (name == "canvas-selftest") {
    if (size.cx == 0) size = {480, 260};
    PaintCanvasSelfTest(Target(out, size)->Canvas(), size);
    out.ReleaseCanvas();
    return 0;
  }
  if (name == "ncframe-demo") {
    if (size.cx == 0) size = {420, 180};
    auto form = New<TCustomForm>();
    form->SetText(u"ui-shot ncframe");
    form->SetBounds(100, 100, size.cx, size.cy);
    // The form is the owner of each component, and SetParent places it on the form.
    auto* ltr = NewComponent<TFrameDemo>(*form, u"الاسم", u"Client area");
    ltr->SetParent(form.get());
    ltr->SetBounds(10, 10, size.cx - 20, 60);
    auto* rtl = NewComponent<TFrameDemo>(*form, u"العنوان", u"منطقة العميل");
    rtl->SetParent(form.get());
    rtl->SetBiDiMode(bdRightToLeft);
    rtl->SetBounds(10, 90, size.cx - 20, 60);
    // Live or not, the picture comes from PaintTo below; the live run only shows the windows on
    // the display.
    if (live) {
      form->Show();
      RunLive(holdMs);
    }
    form->PaintTo(Target(out, size)->Canvas(), 0, 0);
    out.ReleaseCanvas();
    return 0;
  }
  if (name == "controls-frames") {
    if (size.cx == 0) size = {460, 300};
    auto form = New<TCustomForm>();
    form->SetText(u"ui-shot controls-frames");
    form->SetBounds(100, 100, size.cx, size.cy);
    auto* ltr =
        NewComponent<TFrameSample>(*form, u"&Name", u"Caption band", u"Client text that is too long to fit");
    ltr->SetParent(form.get());
    ltr->SetBounds(10, 10, size.cx - 20, 50);
    auto* rtl =
        NewComponent<TFrameSample>(*form, u"الا&سم", u"شريط العنوان", u"نص العميل الطويل الذي لا يتسع هنا");
    rtl->SetParent(form.get());
    rtl->SetBiDiMode(bdRightToLeft);
    rtl->SetBounds(10, 80, size.cx - 20, 50);
    auto* band = NewComponent<TBandSample>(
        *form, u"Rows of the list under the status band, which the update block paints.");
    band->SetParent(form.get());
    band->SetBounds(10, 150, size.cx - 20, 66);
    band->SetLabelStyle(elsLabel);
    band->SetLabelText(u"Status");
    auto* bandRtl =
        NewComponent<TBandSample>(*form, u"صفوف القائمة تحت شريط الحالة الذي ترسمه كتلة التحديث.");
    bandRtl->SetParent(form.get());
    bandRtl->SetBiDiMode(bdRightToLeft);
    bandRtl->SetBounds(10, 226, size.cx - 20, 66);
    bandRtl->SetLabelStyle(elsLabel);
    bandRtl->SetLabelText(u"الحالة");
    // BeginUpdate is given the band text and no EndUpdate follows, so the status band stays in the
    // picture.
    band->BeginUpdate(u"Loading 120 rows");
    bandRtl->BeginUpdate(u"جار التحميل");
    if (live) {
      form->Show();
      RunLive(holdMs);
    }
    form->PaintTo(Target(out, size)->Canvas(), 0, 0);
    out.ReleaseCanvas();
    return 0;
  }
  if (name == "popup-demo") {
    if (size.cx == 0) size = {480, 100};
    Owned<TCustomForm> mainForm;
    auto popup = New<TPopupDemo>();
    const TRect work = Screen().WorkAreaRect();
    // The pop-up sits 5 pixels inside the work area's bottom-right corner; a work area ending at
    // 1024,768 with the default 480x100 puts it at 539,663.
    popup->SetBounds(work.Right - 5 - size.cx, work.Bottom - 5 - size.cy, size.cx, size.cy);
    if (live) {
      // A main form takes the focus first; the pop-up must leave it there.
      mainForm = New<TCustomForm>();
      mainForm->SetText(u"ui-shot main");
      mainForm->SetBounds(50, 50, 300, 200);
      mainForm->Show();
      mainForm->Activate();
      // Both lambdas capture popup by reference and run inside the RunLive loop, before this
      // branch returns. The pop-up shows after 300 ms and its geometry is printed after 600 ms.
      ForceQueue([&] { popup->ShowWindow(SW_SHOWNOACTIVATE); }, nullptr, 300);
      ForceQueue(
          [&] {
            // Without a peer the printed origin is 0,0.
            const TPoint p = popup->Peer() ? popup->Peer()->ScreenOrigin() : TPoint{};
            std::printf("popup %dx%d at %d,%d\n", popup->Width(), popup->Height(), p.X, p.Y);
            std::fflush(stdout);
          },
          nullptr, 600);
      RunLive(holdMs);
    }
    popup->PaintTo(Target(out, size)->Canvas(), 0, 0);
    out.ReleaseCanvas();
    return 0;
  }
  if (name == "printed-page") return RenderPrintedPage(size, out);
  if (name == "listbox-demo") return RenderListBoxDemo(size, live, holdMs, out);
  if (name == "tray-log") return RenderTrayLog(size, live, holdMs, out);
  if (name == "tray-popup") {
    // The tray program's start: its icon (or a log line when the desktop has no notification
    // area), then a greeting pop-up. Live, the picture is a screenshot taken once the icon shows
    // (or when the hold ends), and the icon's menu answers a right click for the hold after that.
    if (size.cx == 0) size = {480, 100};
    // The 32x32 icon has a 2-pixel dark border around 28x28 = 784 pixels of kTrayColour, all with
    // alpha 0xFF; the pixels are stored row by row at index y*32+x.
    TBitmap image(32, 32);
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 32; ++x)
        image.Bits()[y * 32 + x] =
            (x < 2 || y < 2 || x > 29 || y > 29) ? 0xFF0A2A50u : (0xFF000000u | kTrayColour);
    // menu is declared before icon, so it is destroyed after the icon that points to it.
    Scoped<TMenuEcho> menu;
    auto icon = New<TTrayIcon>();
    icon->SetIcon(image);
    icon->SetHint(u"Vantrel");
    icon->SetPopupMenu(&menu);
    const bool available = icon->Show();
    if (available) {
      std::printf("tray icon: available\n");
    } else {
      std::printf("tray icon: unavailable\n");
      std::fprintf(stderr, "ui-shot: the desktop has no notification area; going on without the tray icon\n");
    }
    std::fflush(stdout);
    auto popup = New<TPopupDemo>();
    const TRect work = Screen().WorkAreaRect();
    popup->SetBounds(work.Right - 5 - size.cx, work.Bottom - 5 - size.cy, size.cx, size.cy);
    // Offscreen, only the pop-up is painted; the tray icon is not part of the picture.
    if (!live) {
      popup->PaintTo(Target(out, size)->Canvas(), 0, 0);
      out.ReleaseCanvas();
      return 0;
    }
    popup->ShowWindow(SW_SHOWNOACTIVATE);
    // Screenshots every 200 ms until the icon shows (20 s at most; without a notification area,
    // three), then the windows stay `holdMs` more.
    const int32_t maxPolls = available ? 100 : 3;
    int32_t polls = 0;
    bool found = false;
    // poll re-queues itself through its own reference, which is why it is a std::function. Each
    // grab overwrites out, so the last screenshot becomes the picture. Once the poll stops,
    // Terminate is queued holdMs later, and the result is 0 whether or not the icon was found.
    std::function<void()> poll = [&] {
      TPoint centre;
      const bool grabbed = GrabScreen(out);
      const int32_t count = grabbed ? FindTrayColour(out, centre) : 0;
      // polls is counted only when no pixel matched, because || stops at a found icon.
      if (count > 0 || ++polls >= maxPolls) {
        found = count > 0;
        std::printf("tray icon on screen: %d pixels", count);
        if (found) std::printf(" around %d,%d", centre.X, centre.Y);
        std::printf("\n");
        std::fflush(stdout);
        ForceQueue([] { Application().Terminate(); }, nullptr, holdMs);
        return;
      }
      ForceQueue(poll, nullptr, 200);
    };
    ForceQueue(poll, nullptr, 200);
    // Run is called directly instead of RunLive because poll queues the Terminate itself.
    Application().Run();
    return 0;
  }
  if (name == "edit-demo") {
    if (size.cx == 0) size = {360, 110};
    auto form = New<TCustomForm>();
    form->SetText(u"ui-shot edit");
    form->SetBounds(100, 100, size.cx, size.cy);
    auto* ltr = NewComponent<TLabelEdit>(*form, u"Name");
    ltr->SetParent(form.get());
    ltr->SetBounds(10, 10, size.cx - 20, 25);
    ltr->SetText(u"Ahmad Saleh");
    auto* rtl = NewComponent<TLabelEdit>(*form, u"الاسم");
    rtl->SetParent(form.get());
    rtl->SetBiDiMode(bdRightToLeft);
    rtl->SetBounds(10, 42, size.cx - 20, 25);
    rtl->Font().SetName(u"Sakkal Majalla");
    rtl->Font().SetHeight(-17);
    rtl->SetText(u"أحمد صالح 2026");
    auto* password = NewComponent<TLabelEdit>(*form, u"Password");
    password->SetParent(form.get());
    password->SetBounds(10, 74, size.cx - 20, 25);
    password->SetPasswordChar(u'*');
    password->SetText(u"secret");
    // Showing the form and processing messages comes before PaintTo even offscreen, so the queued
    // messages, including the frame calculation, are handled first.
    form->Show();
    Application().ProcessMessages();
    if (live) RunLive(holdMs);
    form->PaintTo(Target(out, size)->Canvas(), 0, 0);
    out.ReleaseCanvas();
    return 0;
  }
  if (name == "memo-demo") {
    if (size.cx == 0) size = {360, 200};
    auto form = New<TCustomForm>();
    form->SetText(u"ui-shot memo");
    form->SetBounds(100, 100, size.cx, size.cy);
    auto* memo = NewComponent<TMemo>(*form);
    memo->SetParent(form.get());
    memo->SetBounds(10, 10, size.cx - 20, size.cy - 20);
    memo->SetScrollBars(ssBoth);
    memo->SetWordWrap(false);
    memo->Font().SetName(u"Tahoma");
    memo->Font().SetHeight(-13);
    String text;
    for (int32_t i = 1; i <= 40; ++i) {
      text += Utf8ToString("Attendance line " + std::to_string(i) + ": 08:0" + std::to_string(i % 10) +
                           " in, 16:3" + std::to_string(i % 10) + " out, device 1, reader 2");
      if (i == 8) text += u"  حضور أحمد";
      text += u"\r\n";
    }
    memo->SetText(text);
    form->Show();
    Application().ProcessMessages();
    // The view scrolls to line position 5 and then one step right, and the following
    // ProcessMessages lets the scrolled view settle before the picture is taken.
    memo->Perform(WM_VSCROLL, MakeScrollWParam(SB_THUMBPOSITION, 5));
    memo->Perform(WM_HSCROLL, MakeScrollWParam(SB_LINERIGHT));
    Application().ProcessMessages();
    if (live) RunLive(holdMs);
    form->PaintTo(Target(out, size)->Canvas(), 0, 0);
    out.ReleaseCanvas();
    return 0;
  }
  if (name == "menu-demo") {
    // The menu picture keeps the menu's own size. When live, the close is queued holdMs ahead
    // before Popup is called.
    auto menu = New<TPopupMenu>();
    BuildDemoMenu(menu->Items());
    if (live) {
      ForceQueue([] { QtCloseOpenMenus(); }, nullptr, holdMs);
      menu->Popup(200, 150);
    }
    // A failed menu rendering gives 1.
    if (!RenderPopupMenu(menu->Items(), false, 0, out)) return 1;
    if (size.cx != 0) {
      // A menu has its own size: the picture keeps it.
      std::fprintf(stderr, "ui-shot: menu-demo keeps the menu's own size\n");
    }
    return 0;
  }
  // A name with no branch above gives 2.
  return 2;
}

}  // namespace vantrel

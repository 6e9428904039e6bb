// Printing: jobs drawn through the canvas into PDF files, read back with poppler's tools
// (pdfinfo for the pages and their sizes, pdftotext for the text), the sheet geometry a job
// reports, the printer list without a print service, and the job's misuse and failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Strings.h"
#include "tests/support/ChildProcess.h"
#include "ui/Printers.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

bool HaveTool(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::string Run(const std::string& command) { return vantrel::test_support::RunCommand(command).Out; }

// "Page    2 size: 595.276 x 841.89 pts (A4)" -> "595.276 x 841.89"; the page count too.
struct TPdfPages {
  int count = 0;
  std::vector<std::string> sizes;
  std::string title;
};

TPdfPages PdfPages(const std::string& file) {
  TPdfPages pages;
  std::istringstream info(Run("pdfinfo -f 1 -l 99 '" + file + "' 2>&1"));
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("Pages:", 0) == 0) pages.count = std::stoi(line.substr(6));
    if (line.rfind("Title:", 0) == 0 && line.find_first_not_of(' ', 6) != std::string::npos)
      pages.title = line.substr(line.find_first_not_of(' ', 6));
    const auto size = line.find(" size: ");
    if (line.rfind("Page ", 0) == 0 && size != std::string::npos) {
      std::string rest = line.substr(size + 7);
      rest = rest.substr(rest.find_first_not_of(' '));
      pages.sizes.push_back(rest.substr(0, rest.find(" pts")));
    }
  }
  return pages;
}

// The text of a page as pdftotext reads it, without the bidirectional embedding marks it puts
// around right-to-left runs (U+202A to U+202E).
std::string PageText(const std::string& file, int page) {
  const std::string n = std::to_string(page);
  const std::string text = Run("pdftotext -enc UTF-8 -f " + n + " -l " + n + " '" + file + "' - 2>&1");
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i + 2 < text.size() && text.compare(i, 2, "\xE2\x80") == 0 &&
        static_cast<unsigned char>(text[i + 2]) >= 0xAA && static_cast<unsigned char>(text[i + 2]) <= 0xAE) {
      i += 2;
      continue;
    }
    plain += text[i];
  }
  return plain;
}

// The box of the dark pixels of a page rasterised at 72 dots per inch (one pixel a point).
TRect InkBox(const std::string& file, int page, const std::string& prefix) {
  const std::string n = std::to_string(page);
  Run("pdftoppm -gray -r 72 -singlefile -f " + n + " -l " + n + " '" + file + "' '" + prefix + "'");
  std::ifstream in(prefix + ".pgm", std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  in.get();
  if (magic != "P5" || width <= 0 || height <= 0) return {};
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height);
  in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  TRect box{width, height, 0, 0};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (pixels[static_cast<size_t>(y) * width + x] < 128)
        box = {std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1),
               std::max(box.Bottom, y + 1)};
  return box;
}

class PrintToPdf : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("pdfinfo") || !HaveTool("pdftotext"))
      GTEST_SKIP() << "poppler-utils (pdfinfo, pdftotext) is not installed; scripts/setup installs it";
    char pattern[] = "/tmp/vantrel-print-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    FDir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!FDir.empty()) fs::remove_all(FDir, ignored);
  }
  std::string Path(const char* name) const { return FDir + "/" + name; }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(FDir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string FDir;
};

// A page with one line of text, the way a report prints it: the font sized in points at the
// job's resolution, Arabic right-aligned and read right to left.
void PrintLine(TPrintJob& job, const String& text, bool arabic) {
  TCanvas& c = job.Canvas();
  c.Font().SetName(arabic ? u"Sakkal Majalla" : u"Tahoma");
  c.Font().SetSize(16);
  c.Font().SetColor(clBlack);
  c.SetBkMode(TRANSPARENT);
  const int32_t inch = job.GetDeviceCaps(LOGPIXELSX);
  if (arabic) {
    c.SetTextAlign(TA_RIGHT | TA_TOP);
    c.ExtTextOut(job.GetDeviceCaps(HORZRES) - inch, inch, ETO_RTLREADING, nullptr, text);
    c.SetTextAlign(TA_LEFT | TA_TOP);
  } else {
    c.TextOut(inch, inch, text);
  }
}

// The measured width of a line in points (1/72 inch).
int32_t WidthInPoints(TPrintJob& job, const String& text, bool arabic) {
  TCanvas& c = job.Canvas();
  c.Font().SetName(arabic ? u"Sakkal Majalla" : u"Tahoma");
  c.Font().SetSize(16);
  return c.TextWidth(text) * 72 / job.GetDeviceCaps(LOGPIXELSX);
}

TEST_F(PrintToPdf, TwoPagesKeepTheirSizeAndTheirTextOnTheRightPage) {
  const std::string file = Path("two pages.pdf");
  TPrintJob job;
  job.SetOutputFile(Utf8ToString(file));
  job.SetTitle(u"Attendance");
  job.BeginDoc();
  EXPECT_EQ(job.PageNumber(), 1);
  const int32_t arabicWidth = WidthInPoints(job, u"تقرير الحضور اليومي", true);
  PrintLine(job, u"تقرير الحضور اليومي", true);
  job.NewPage();
  EXPECT_EQ(job.PageNumber(), 2);
  const int32_t latinWidth = WidthInPoints(job, u"Daily attendance report", false);
  PrintLine(job, u"Daily attendance report", false);
  job.EndDoc();
  EXPECT_FALSE(job.Printing());
  EXPECT_EQ(job.PageNumber(), 0);

  const TPdfPages pages = PdfPages(file);
  EXPECT_EQ(pages.count, 2);
  EXPECT_EQ(pages.title, "Attendance");
  EXPECT_EQ(pages.sizes, (std::vector<std::string>{"595 x 842", "595 x 842"}));
  EXPECT_EQ(PageText(file, 1), "تقرير الحضور اليومي\n\n\f");
  EXPECT_EQ(PageText(file, 2), "Daily attendance report\n\n\f");
  EXPECT_EQ(Files(), std::vector<std::string>{"two pages.pdf"});  // no part file left over

  // The ink where the canvas put it, as wide as it measured: the Arabic line ends an inch from
  // the right edge (595 - 72), the Latin one starts an inch from the left; both start below the
  // inch from the top and stay within a line (a few points of side bearing either way).
  const TRect arabic = InkBox(file, 1, Path("page1"));
  const TRect latin = InkBox(file, 2, Path("page2"));
  EXPECT_NEAR(arabic.Right, 523, 3);
  EXPECT_NEAR(arabic.Width(), arabicWidth, 4);
  EXPECT_NEAR(latin.Left, 72, 3);
  EXPECT_NEAR(latin.Width(), latinWidth, 4);
  for (const TRect& ink : {arabic, latin}) {
    EXPECT_GE(ink.Top, 72);
    EXPECT_LE(ink.Bottom, 72 + 40);
  }
}

// The sheet of a device mode: the job's device units at 600 per inch (the canvas covers them
// all, from the sheet's corner) and the PDF page in points. Qt gives its pages whole points
// (A4 is 595 x 842), and the device units follow from those.
struct TSheetCase {
  const char* name;
  int16_t paper, width, length, orientation;
  int32_t horzres, vertres, horzsize, vertsize;
  const char* points;
};

const TSheetCase kSheets[] = {
    {"A4 portrait", DMPAPER_A4, 0, 0, DMORIENT_PORTRAIT, 4958, 7017, 210, 297, "595 x 842"},
    {"A5 landscape", DMPAPER_A5, 0, 0, DMORIENT_LANDSCAPE, 4958, 3500, 210, 148, "595 x 420"},
    {"Letter portrait", DMPAPER_LETTER, 0, 0, DMORIENT_PORTRAIT, 5100, 6600, 216, 279, "612 x 792"},
    {"own size 100x150 mm", 0, 1000, 1500, DMORIENT_PORTRAIT, 2358, 3542, 100, 150, "283 x 425"},
    {"own size wins over the code", DMPAPER_A4, 1000, 1500, DMORIENT_LANDSCAPE, 3542, 2358, 150, 100,
     "425 x 283"},
};

TEST_F(PrintToPdf, SheetOfTheDeviceModeInDeviceUnitsAndInTheFile) {
  for (const TSheetCase& sheet : kSheets) {
    SCOPED_TRACE(sheet.name);
    TPrintJob job;
    TDeviceMode mode;
    mode.PaperSize = sheet.paper;
    mode.PaperWidth = sheet.width;
    mode.PaperLength = sheet.length;
    mode.Orientation = sheet.orientation;
    job.SetDeviceMode(mode);
    const std::string file = Path("sheet.pdf");
    job.SetOutputFile(Utf8ToString(file));
    EXPECT_EQ(job.GetDeviceCaps(HORZRES), sheet.horzres);
    EXPECT_EQ(job.GetDeviceCaps(VERTRES), sheet.vertres);
    EXPECT_EQ(job.GetDeviceCaps(PHYSICALWIDTH), sheet.horzres);
    EXPECT_EQ(job.GetDeviceCaps(PHYSICALHEIGHT), sheet.vertres);
    EXPECT_EQ(job.GetDeviceCaps(PHYSICALOFFSETX), 0);
    EXPECT_EQ(job.GetDeviceCaps(PHYSICALOFFSETY), 0);
    EXPECT_EQ(job.GetDeviceCaps(HORZSIZE), sheet.horzsize);
    EXPECT_EQ(job.GetDeviceCaps(VERTSIZE), sheet.vertsize);
    EXPECT_EQ(job.GetDeviceCaps(LOGPIXELSY), 600);
    job.BeginDoc();
    EXPECT_EQ(job.Canvas().SurfaceRect(), Rect(0, 0, sheet.horzres, sheet.vertres));
    EXPECT_EQ(job.Canvas().Font().PixelsPerInch(), 600);
    job.EndDoc();
    const TPdfPages pages = PdfPages(file);
    EXPECT_EQ(pages.count, 1);
    EXPECT_EQ(pages.sizes, std::vector<std::string>{sheet.points});
  }
}

TEST_F(PrintToPdf, AbortedOrFailedJobsLeaveNoFileAndKeepTheOldOne) {
  const std::string file = Path("report.pdf");
  {
    std::ofstream old(file);
    old << "older report";
  }
  {
    TPrintJob job;
    job.SetOutputFile(Utf8ToString(file));
    job.BeginDoc();
    PrintLine(job, u"thrown away", false);
    job.Abort();
    EXPECT_FALSE(job.Printing());
  }
  {
    TPrintJob job;  // freed while printing: aborted
    job.SetOutputFile(Utf8ToString(file));
    job.BeginDoc();
    PrintLine(job, u"thrown away too", false);
  }
  EXPECT_EQ(Files(), std::vector<std::string>{"report.pdf"});
  std::ifstream in(file);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "older report");

  TPrintJob job;
  const std::string missing = Path("no such folder/report.pdf");
  job.SetOutputFile(Utf8ToString(missing));
  try {
    job.BeginDoc();
    FAIL() << "a PDF in a missing folder started";
  } catch (const EPrinter& e) {
    EXPECT_EQ(StringToUtf8(e.Message()), "Cannot write the PDF file '" + missing + "'");
  }
  EXPECT_FALSE(job.Printing());
  EXPECT_EQ(Files(), std::vector<std::string>{"report.pdf"});
}

TEST(PrintJob, MisuseRaisesTheFixedTexts) {
  TPrintJob job;
  auto message = [](auto&& call) {
    try {
      call();
    } catch (const EPrinter& e) {
      return StringToUtf8(e.Message());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { job.Canvas(); }), "Printer is not currently printing");
  EXPECT_EQ(message([&] { job.NewPage(); }), "Printer is not currently printing");
  EXPECT_EQ(message([&] { job.EndDoc(); }), "Printer is not currently printing");
  EXPECT_EQ(message([&] { job.Abort(); }), "Printer is not currently printing");
  EXPECT_EQ(message([&] { job.SetResolution(50); }), "Print resolution 50 is out of range (72 to 2400)");
  TDeviceMode unknown;
  unknown.PaperSize = 9999;
  unknown.PaperWidth = 0;
  unknown.PaperLength = 0;
  job.SetDeviceMode(unknown);
  EXPECT_EQ(message([&] { job.GetDeviceCaps(HORZRES); }),
            "Paper size 9999 is not known and no width and length are given");
  job.SetDeviceMode(TDeviceMode());

  char pattern[] = "/tmp/vantrel-print-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string file = std::string(pattern) + "/misuse.pdf";
  job.SetOutputFile(Utf8ToString(file));
  job.BeginDoc();
  EXPECT_EQ(message([&] { job.BeginDoc(); }), "Printing in progress");
  EXPECT_EQ(message([&] { job.SetOrientation(DMORIENT_LANDSCAPE); }), "Printing in progress");
  EXPECT_EQ(message([&] { job.SetCopies(2); }), "Printing in progress");
  EXPECT_EQ(message([&] { job.SetPrinterName(u"Other"); }), "Printing in progress");
  EXPECT_EQ(job.DeviceMode().Orientation, DMORIENT_PORTRAIT);
  job.EndDoc();
  std::error_code ignored;
  fs::remove_all(pattern, ignored);
}

// The test environment points the print service at a socket that does not exist, so the
// desktop's printers never reach the tests: no printers, no default printer.
TEST(PrintJob, WithoutAPrintServiceThereAreNoPrintersAndPrintingRaises) {
  EXPECT_TRUE(PrinterNames().empty());
  EXPECT_EQ(DefaultPrinterName(), u"");
  TDeviceMode mode;
  EXPECT_FALSE(PrinterDeviceMode(u"", mode));
  EXPECT_FALSE(PrinterDeviceMode(u"Office", mode));

  TPrintJob job;
  try {
    job.BeginDoc();
    FAIL() << "printed without a default printer";
  } catch (const EPrinter& e) {
    EXPECT_EQ(e.Message(), u"There is no default printer currently selected");
  }
  job.SetPrinterName(u"Office");
  try {
    job.BeginDoc();
    FAIL() << "printed on an unknown printer";
  } catch (const EPrinter& e) {
    EXPECT_EQ(e.Message(), u"Printer 'Office' is not known to the print service");
  }
  EXPECT_FALSE(job.Printing());
}

}  // namespace
}  // namespace vantrel

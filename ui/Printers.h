// Printers and print jobs: the printer list and the default printer of the system's print
// service, and a job that draws its pages through the same TCanvas the windows paint with, on a
// printer or into a PDF file.
//
// Device values keep the Windows numbering the report engine reads and writes: a device mode's
// orientation (DMORIENT_), paper-size codes (DMPAPER_, lengths in tenths of a millimetre) and
// copies, and the device capability indexes of GetDeviceCaps (HORZRES, LOGPIXELSX, ...).
//
// The page: a job draws on the whole sheet. The canvas's (0, 0) is the sheet's top-left corner,
// one canvas unit is 1/Resolution inch (600 unless set), HORZRES/VERTRES are the sheet in those
// units (orientation applied) and the physical offsets are 0; what a printer cannot reach of the
// sheet's edge it leaves blank. The canvas's font measures points at the job's resolution.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Strings.h"
#include "ui/Graphics.h"

namespace vantrel {

// ---- device modes and capabilities ------------------------------------------------------------
inline constexpr int16_t DMORIENT_PORTRAIT = 1;
inline constexpr int16_t DMORIENT_LANDSCAPE = 2;

inline constexpr int16_t DMPAPER_LETTER = 1;
inline constexpr int16_t DMPAPER_LEGAL = 5;
inline constexpr int16_t DMPAPER_A3 = 8;
inline constexpr int16_t DMPAPER_A4 = 9;
inline constexpr int16_t DMPAPER_A5 = 11;
inline constexpr int16_t DMPAPER_USER = 256;

inline constexpr int16_t DMCOLLATE_FALSE = 0;
inline constexpr int16_t DMCOLLATE_TRUE = 1;

// The fields of a device mode a printer honours.
inline constexpr uint32_t DM_ORIENTATION = 0x00000001;
inline constexpr uint32_t DM_PAPERSIZE = 0x00000002;
inline constexpr uint32_t DM_PAPERLENGTH = 0x00000004;
inline constexpr uint32_t DM_PAPERWIDTH = 0x00000008;
inline constexpr uint32_t DM_COPIES = 0x00000100;
inline constexpr uint32_t DM_COLLATE = 0x00008000;

// What a job prints with. The sheet is PaperWidth x PaperLength (tenths of a millimetre, the
// portrait sizes) when both are above 0, else the standard size of PaperSize; Orientation turns
// it. Copies below 1 count as 1.
struct TDeviceMode {
  uint32_t Fields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES | DM_COLLATE;
  int16_t Orientation = DMORIENT_PORTRAIT;
  int16_t PaperSize = DMPAPER_A4;
  int16_t PaperLength = 2970;
  int16_t PaperWidth = 2100;
  int16_t Copies = 1;
  int16_t Collate = DMCOLLATE_FALSE;
};

// GetDeviceCaps indexes.
inline constexpr int32_t HORZSIZE = 4;  // millimetres
inline constexpr int32_t VERTSIZE = 6;
inline constexpr int32_t HORZRES = 8;  // device units
inline constexpr int32_t VERTRES = 10;
inline constexpr int32_t LOGPIXELSX = 88;  // device units per inch
inline constexpr int32_t LOGPIXELSY = 90;
inline constexpr int32_t PHYSICALWIDTH = 110;  // device units
inline constexpr int32_t PHYSICALHEIGHT = 111;
inline constexpr int32_t PHYSICALOFFSETX = 112;
inline constexpr int32_t PHYSICALOFFSETY = 113;

// ---- errors ------------------------------------------------------------------------------------
VANTREL_EXCEPTION(EPrinter, Exception);

namespace msg {
inline constexpr const char16_t* SPrinting = u"Printing in progress";
inline constexpr const char16_t* SNotPrinting = u"Printer is not currently printing";
inline constexpr const char16_t* SNoDefaultPrinter = u"There is no default printer currently selected";
inline constexpr const char16_t* SUnknownPrinter = u"Printer '%s' is not known to the print service";
inline constexpr const char16_t* SCannotPrintTo = u"Cannot print to '%s'";
inline constexpr const char16_t* SCannotWritePdf = u"Cannot write the PDF file '%s'";
inline constexpr const char16_t* SBadResolution = u"Print resolution %d is out of range (72 to 2400)";
inline constexpr const char16_t* SBadPaper = u"Paper size %d is not known and no width and length are given";
}  // namespace msg

// ---- the printer list --------------------------------------------------------------------------
// The printers of the print service, by name, in its order; empty without a service or printers.
std::vector<String> PrinterNames();
// The service's default printer; empty when it names none.
String DefaultPrinterName();
// The device mode a printer starts with (its default sheet and orientation); false when the
// service does not know the name (an empty name: the default printer).
bool PrinterDeviceMode(const String& printerName, TDeviceMode& mode);

// ---- the toolkit side --------------------------------------------------------------------------
struct TPrintTarget {
  String PrinterName;  // empty: the default printer
  String OutputFile;   // not empty: a PDF file instead of a printer
  String Title;        // the document's name
  TDeviceMode Mode;
  int32_t Resolution = 600;
};

// One running job of the toolkit (made by TPrintSystem::StartJob with its first page open).
class TPrintJobPeer {
 public:
  virtual ~TPrintJobPeer() = default;
  virtual TCanvas& Canvas() = 0;
  // Ends the page and starts the next; false when the device refuses.
  virtual bool NewPage() = 0;
  // Ends the document; false when it could not be finished.
  virtual bool Finish() = 0;
  // Throws the document away.
  virtual void Abort() = 0;
};

// What the layer needs of a toolkit's printing (TWidgetSet::Printing).
class TPrintSystem {
 public:
  virtual ~TPrintSystem() = default;
  virtual std::vector<String> PrinterNames() = 0;
  virtual String DefaultPrinterName() = 0;
  virtual bool PrinterDeviceMode(const String& printerName, TDeviceMode& mode) = 0;
  // The sheet in device units and millimetres for a target (no job started).
  virtual void PageGeometry(const TPrintTarget& target, int32_t& width, int32_t& height, double& widthMm,
                            double& heightMm) = 0;
  // Starts a job with its first page open; raises EPrinter when it cannot.
  virtual std::unique_ptr<TPrintJobPeer> StartJob(const TPrintTarget& target) = 0;
};

// The installed toolkit's printing; raises EPrinter when the toolkit has none.
TPrintSystem& PrintSystem();

// ---- a print job -------------------------------------------------------------------------------
// Set the target and the device mode, then BeginDoc, draw on Canvas(), NewPage between pages,
// EndDoc. A PDF file is written under a temporary name beside it and takes its name only when
// EndDoc succeeds: an aborted or failed job leaves no file and keeps an older file of that name.
// A job freed while printing is aborted.
class TPrintJob {
 public:
  TPrintJob();
  ~TPrintJob();
  TPrintJob(const TPrintJob&) = delete;
  TPrintJob& operator=(const TPrintJob&) = delete;

  // A printer by name (empty: the default printer); clears the output file.
  void SetPrinterName(const String& name);
  const String& PrinterName() const { return FTarget.PrinterName; }
  // A PDF file as the target (empty: back to the printer).
  void SetOutputFile(const String& path);
  const String& OutputFile() const { return FTarget.OutputFile; }
  void SetTitle(const String& title);
  const String& Title() const { return FTarget.Title; }
  // The device mode of the next job; changing it while printing raises "Printing in progress".
  const TDeviceMode& DeviceMode() const { return FTarget.Mode; }
  void SetDeviceMode(const TDeviceMode& mode);
  void SetOrientation(int16_t orientation);
  void SetCopies(int16_t copies);
  // Device units per inch, 72 to 2400.
  int32_t Resolution() const { return FTarget.Resolution; }
  void SetResolution(int32_t dpi);

  // The device capability for the current target and device mode (0 for an unknown index).
  int32_t GetDeviceCaps(int32_t index);

  void BeginDoc();
  // The page being printed; raises "Printer is not currently printing" outside a job.
  TCanvas& Canvas();
  void NewPage();
  void EndDoc();
  void Abort();
  bool Printing() const { return FPeer != nullptr; }
  // 1-based number of the page being printed; 0 outside a job.
  int32_t PageNumber() const { return FPageNumber; }

 private:
  void CheckIdle() const;
  void CheckPrinting() const;
  TPrintTarget FTarget;
  std::unique_ptr<TPrintJobPeer> FPeer;
  std::string FPartFile;  // the PDF being written, renamed at EndDoc
  int32_t FPageNumber = 0;
};

}  // namespace vantrel

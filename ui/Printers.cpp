/*
 * Printer queries are forwarded to the print system of the installed widget set, and TPrintJob
 * runs one job through the peer that system starts. A job is idle while FPeer is empty: the
 * setters and BeginDoc need it idle, while Canvas, NewPage, EndDoc and Abort need it printing. For
 * a PDF target, BeginDoc creates a part file beside the output path and hands that name to the
 * peer. EndDoc renames it to the output path only when the peer finished; a failure or Abort
 * deletes it instead.
 */
#include "ui/Printers.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/Format.h"
#include "ui/WidgetSet.h"

namespace vantrel {

VANTREL_EXCEPTION_DEFINE(EPrinter);

TPrintSystem& PrintSystem() {
  // Every printer function goes through here, so each one throws EPrinter when the toolkit offers
  // no printing.
  TPrintSystem* printing = WidgetSet().Printing();
  if (!printing) throw EPrinter(u"The window toolkit cannot print");
  return *printing;
}

std::vector<String> PrinterNames() { return PrintSystem().PrinterNames(); }

String DefaultPrinterName() { return PrintSystem().DefaultPrinterName(); }

bool PrinterDeviceMode(const String& printerName, TDeviceMode& mode) {
  return PrintSystem().PrinterDeviceMode(printerName, mode);
}

// ---- TPrintJob ---------------------------------------------------------------------------------

namespace {

// A fresh file beside `path` for the job to write (made with the permissions a new file gets);
// its name, or empty when none can be made.
std::string MakePartFile(const std::string& path) {
  static std::atomic<uint32_t> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The process id and a process-wide counter keep names from colliding, for example
    // "out.pdf.part-4211-3".
    const std::string name = path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    // O_EXCL fails on an existing name, so a file left by another job or process is never taken
    // over.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    // Only a name clash is worth another try with the next counter; any other error, such as a
    // missing directory, gives up at once.
    if (errno != EEXIST) return {};
  }
  return {};
}

}  // namespace

TPrintJob::TPrintJob() = default;

TPrintJob::~TPrintJob() {
  if (!FPeer) return;
  // A destructor must not throw, so a failing Abort is swallowed.
  try {
    Abort();
  } catch (...) {
    // The document is thrown away either way.
  }
}

void TPrintJob::CheckIdle() const {
  if (FPeer) throw EPrinter(msg::SPrinting);
}

void TPrintJob::CheckPrinting() const {
  if (!FPeer) throw EPrinter(msg::SNotPrinting);
}

void TPrintJob::SetPrinterName(const String& name) {
  CheckIdle();
  // Choosing a printer drops the PDF target.
  FTarget.PrinterName = name;
  FTarget.OutputFile.clear();
}

void TPrintJob::SetOutputFile(const String& path) {
  CheckIdle();
  FTarget.OutputFile = path;
}

void TPrintJob::SetTitle(const String& title) {
  CheckIdle();
  FTarget.Title = title;
}

void TPrintJob::SetDeviceMode(const TDeviceMode& mode) {
  CheckIdle();
  FTarget.Mode = mode;
}

void TPrintJob::SetOrientation(int16_t orientation) {
  CheckIdle();
  // Any value other than landscape, 0 included, becomes portrait.
  FTarget.Mode.Orientation = orientation == DMORIENT_LANDSCAPE ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
}

void TPrintJob::SetCopies(int16_t copies) {
  CheckIdle();
  FTarget.Mode.Copies = copies < 1 ? 1 : copies;
}

void TPrintJob::SetResolution(int32_t dpi) {
  CheckIdle();
  // For example 600 is kept, while 50 or 4800 throws without changing the resolution.
  if (dpi < 72 || dpi > 2400) throw EPrinter(Format(msg::SBadResolution, {dpi}));
  FTarget.Resolution = dpi;
}

int32_t TPrintJob::GetDeviceCaps(int32_t index) {
  int32_t width = 0, height = 0;
  double widthMm = 0, heightMm = 0;
  // The geometry is asked for afresh on each call from the current target, so it follows any
  // setter call made since.
  PrintSystem().PageGeometry(FTarget, width, height, widthMm, heightMm);
  switch (index) {
    case HORZSIZE: return static_cast<int32_t>(std::lround(widthMm));
    case VERTSIZE: return static_cast<int32_t>(std::lround(heightMm));
    // The canvas covers the whole sheet, so the printable size and the physical size are the same
    // value.
    case HORZRES:
    case PHYSICALWIDTH: return width;
    case VERTRES:
    case PHYSICALHEIGHT: return height;
    case LOGPIXELSX:
    case LOGPIXELSY: return FTarget.Resolution;
    default: return 0;  // the physical offsets included: the canvas starts at the sheet's corner
  }
}

void TPrintJob::BeginDoc() {
  CheckIdle();
  // The peer works on a copy that names the part file, while FTarget keeps the user's path for the
  // final rename and for messages.
  TPrintTarget target = FTarget;
  std::string part;
  if (!target.OutputFile.empty()) {
    part = MakePartFile(StringToUtf8(target.OutputFile));
    if (part.empty()) throw EPrinter(Format(msg::SCannotWritePdf, {target.OutputFile}));
    target.OutputFile = Utf8ToString(part);
  }
  try {
    FPeer = PrintSystem().StartJob(target);
  } catch (const EPrinter&) {
    // A printer failure passes through unchanged; for a PDF the part file is removed and the error
    // names the user's file.
    if (part.empty()) throw;
    ::unlink(part.c_str());
    throw EPrinter(Format(msg::SCannotWritePdf, {FTarget.OutputFile}));
  } catch (...) {
    if (!part.empty()) ::unlink(part.c_str());
    throw;
  }
  // The part name and the page number are stored only once StartJob has succeeded, so a failed
  // start leaves the job idle.
  FPartFile = part;
  // The peer starts with its first page open.
  FPageNumber = 1;
}

TCanvas& TPrintJob::Canvas() {
  CheckPrinting();
  return FPeer->Canvas();
}

void TPrintJob::NewPage() {
  CheckPrinting();
  if (!FPeer->NewPage()) {
    const String target = FTarget.OutputFile.empty() ? FTarget.PrinterName : FTarget.OutputFile;
    // Abort ends the job and deletes any part file, so the job is idle again before the error is
    // raised.
    Abort();
    throw EPrinter(Format(msg::SCannotPrintTo, {target}));
  }
  ++FPageNumber;
}

void TPrintJob::EndDoc() {
  CheckPrinting();
  const bool finished = FPeer->Finish();
  // The job becomes idle before any error below is thrown, so a failed EndDoc needs no Abort.
  FPeer.reset();
  FPageNumber = 0;
  // A moved-from string holds no guaranteed value, so it is cleared explicitly.
  const std::string part = std::move(FPartFile);
  FPartFile.clear();
  if (part.empty()) {
    if (!finished) throw EPrinter(Format(msg::SCannotPrintTo, {FTarget.PrinterName}));
    return;
  }
  // The old file of that name is replaced only when the document is complete and the rename works;
  // otherwise it stays as it was.
  if (finished && std::rename(part.c_str(), StringToUtf8(FTarget.OutputFile).c_str()) == 0) return;
  ::unlink(part.c_str());
  throw EPrinter(Format(msg::SCannotWritePdf, {FTarget.OutputFile}));
}

void TPrintJob::Abort() {
  CheckPrinting();
  FPeer->Abort();
  FPeer.reset();
  FPageNumber = 0;
  // Removes the part PDF so an aborted job leaves no file behind.
  if (!FPartFile.empty()) ::unlink(FPartFile.c_str());
  FPartFile.clear();
}

}  // namespace vantrel

/*
 * Runs the tray's poll thread and the helpers it uses to log and greet. The constructor fills in
 * the default ServiceState and ReadRow when they are empty. Execute waits for a running service,
 * takes a baseline row, then loops: it reads a row and hands it to CheckLastData on the UI thread.
 * FFailing is used on the poll thread, while FData and FWatching are written inside Synchronize.
 */
#include "tray/trayCheck.h"

#include <exception>

#include "base/tavLogs.h"
#include "framework/zelClasses_logger.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "tray/trayServices.h"
#include "tray/wynClients.h"

namespace vantrel {

namespace {

// A failure's text for the file log, cut to a line's worth.
String TrayFailureText(const std::exception& e) {
  constexpr size_t kMaxLength = 200;
  String text = Utf8ToString(e.what());
  // Example: a 250-character message keeps 200 characters and gains "...", 203 in all.
  if (text.size() > kMaxLength) text = text.substr(0, kMaxLength) + u"...";
  return text;
}

}  // namespace

void TrayLog(const String& text) {
  LogToFile(text);
  if (TLogger* logger = GetLogger()) logger->WriteLn(text);
}

String GreetingText(const TwynLastData& row) {
  return Format(msg::STrayGreeting,
                {row.Barcode, row.Name, FormatDateTime(msg::STrayGreetingDate, row.Date)});
}

TCheckThread::TCheckThread(TCheckSettings settings, TCheckEvents events)
    : TThread(false), FSettings(std::move(settings)), FEvents(std::move(events)), FWake(true, false) {
  if (!FSettings.ServiceState) {
    const String service = FSettings.ServiceName;
    // The name is copied into the lambda, so the default asks for the name as it was at
    // construction.
    FSettings.ServiceState = [service] { return GetServiceState(String(), service); };
  }
  if (!FSettings.ReadRow) {
    const String host = FSettings.Host, port = FSettings.Port;
    FSettings.ReadRow = [this, host, port] {
      // The cancel check reads Terminated, so an exchange under way can end when the thread is
      // stopped.
      return ReadLastAttcClient(host, port, [this] { return Terminated(); });
    };
  }
}

TCheckThread::~TCheckThread() = default;

void TCheckThread::CheckLastData(const TwynLastData& row) {
  // ID 0 is the cleared record a failed read answers, so failures never greet; a repeated ID is
  // the row already seen.
  if (row.ID == 0 || row.ID == FData.ID) return;
  FData = row;
  if (FEvents.OnNewRow) FEvents.OnNewRow(row);
}

// Setting the wake event on termination ends the period's wait at once.
void TCheckThread::TerminatedSet() { FWake.SetEvent(); }

// The wait is signalled only by termination. A time-out with the thread still running answers
// true, so polling goes on.
bool TCheckThread::WaitPeriod() { return FWake.WaitFor(FSettings.PeriodMs) != wrSignaled && !Terminated(); }

bool TCheckThread::WaitForRunningService() {
  for (;;) {
    if (Terminated()) return false;
    const uint32_t state = FSettings.ServiceState();
    if (state == SERVICE_RUNNING) return true;
    // Any state other than running or start-pending counts as not working.
    if (state != SERVICE_START_PENDING) {
      if (FEvents.OnNotWorking) Synchronize([this] { FEvents.OnNotWorking(); });
      return false;
    }
    if (!WaitPeriod()) return false;
  }
}

TwynLastData TCheckThread::ReadRow() {
  try {
    TwynLastData row = FSettings.ReadRow();
    // The recovery line is logged once, on the first success after failures.
    if (FFailing) TrayLog(msg::STrayReadAgain);
    FFailing = false;
    return row;
  } catch (const std::exception& e) {
    // Checked first, so an exchange cut short by the thread's end neither logs nor marks the reads
    // as failing.
    if (Terminated()) return TwynLastData();  // an exchange cut short by the thread's end
    if (!FFailing) TrayLog(Format(msg::STrayReadFailed, {TrayFailureText(e)}));
    FFailing = true;
    return TwynLastData();
  }
}

void TCheckThread::Execute() {
  if (!WaitForRunningService()) return;
  const TwynLastData baseline = ReadRow();
  // The baseline is recorded without a greeting, even when it is the cleared record of a failed
  // read.
  Synchronize([this, &baseline] {
    FData = baseline;
    FWatching = true;
  });
  while (!Terminated()) {
    const TwynLastData row = ReadRow();
    try {
      // CheckLastData sets FData before calling OnNewRow, so a greeting that raises here leaves
      // its row recorded.
      Synchronize([this, &row] { CheckLastData(row); });
    } catch (const std::exception& e) {
      // A greeting that failed on the UI thread: that row is not greeted again; polling goes on.
      TrayLog(Format(msg::STrayGreetFailed, {TrayFailureText(e)}));
    }
    // The loop ends when termination cut the wait short.
    if (!WaitPeriod()) break;
  }
}

}  // namespace vantrel

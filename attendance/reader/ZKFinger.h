// The fingerprint reader and its capture thread.
//
// TZKFinger is the abstract reader, TZKFP the reader on the reader library (zkfpLibrary.h).
// TZKThread polls a reader on its own thread: once per Interval it asks for a finger and hands a
// captured image and template to the main thread. TInternalZKThread is the process's one capture
// thread, driven by StartCapture / StopCapture / IsCapturing / CaptureMatch.
//
// The reader lock (ZKReaderLock) serialises every call into the reader library: the capture
// thread's initialisation, connection, acquisition and closing, the matches of CaptureMatch (any
// thread), and each light and beeper call of Light and Beep (main thread). Nothing waits for
// another thread while holding it.
//
// Life of the capture thread:
// - Terminating it (Terminate, StopCapture) only sets the flag and wakes its pause; the thread
//   itself closes the device after its loop, under the reader lock.
// - When it ends by itself (no library, no reader, a failed initialisation) it asks the main
//   thread to free it; until then IsCapturing stays true, and the next StartCapture replaces it.
// - StopCapture terminates, joins and frees it, from any thread.
// - Reader failures (load errors, "Init ZKFPM fail", "Can not open device", "Can not open
//   DBCache", a failed image-size read) go to the file log as well as to the log delivery.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Objects.h"
#include "platform/Sets.h"
#include "platform/Strings.h"
#include "platform/Threads.h"

namespace vantrel {

enum TZKStatus { zksInitialized, zksError, zksFingerIn, zksEmpty };
enum TZKLight { zlWhite, zlRed, zlGreen };
enum TZKOption { zkoAutoGetProperty };
using TZKOptions = TSet<TZKOption>;

// Every captured finger is reported with this quality.
inline constexpr int32_t ZKFingerQuality = 80;
// Template buffer handed to the library, in bytes.
inline constexpr uint32_t ZKTemplateSize = 2048;
// A score above this is a match.
inline constexpr int32_t ZKMatchThreshold = 60;

namespace msg {
inline constexpr const char16_t* SZKInitFail = u"Init ZKFPM fail %d";
inline constexpr const char16_t* SZKOpenDeviceFail = u"Can not open device";
inline constexpr const char16_t* SZKOpenDBCacheFail = u"Can not open DBCache";
inline constexpr const char16_t* SZKImageWidthFail = u"Error GetImage Width";
inline constexpr const char16_t* SZKImageHeightFail = u"Error GetImage Height";
inline constexpr const char16_t* SZKAcquireFail = u"Error %d in AcquireFingerprintImage";
inline constexpr const char16_t* SZKMatchFail = u"Error in Match";
inline constexpr const char16_t* SZKThreadInitializing = u"ZKThread Initializing...";
inline constexpr const char16_t* SZKThreadInitialized = u"ZKThread Initialized";
inline constexpr const char16_t* SZKThreadStopped = u"ZKThread Stopped";
// File-log entries of reader failures and of an error that ends the capture thread.
inline constexpr const char16_t* SZKFailureEntry = u"ZKFP: %s [%d]";
inline constexpr const char16_t* SZKThreadErrorEntry = u"ZKThread: %s";
}  // namespace msg
// The code logged with "Can not open device" and "Can not open DBCache".
inline constexpr int32_t ZKOpenFailCode = -6;

// Pauses of the reader (milliseconds). The defaults are the service's; tests shorten them.
struct TZKTimings {
  uint32_t Interval = 1000;     // between polls of a capture thread (taken when it is created)
  uint32_t BeepMs = 100;        // beeper on
  uint32_t LightPauseMs = 100;  // before each blink
  uint32_t LightOnMs = 200;     // light on
};
TZKTimings ZKTimings();
void SetZKTimings(const TZKTimings& timings);

// An 8-bit grey bitmap: a palette of 256 grey entries (entry i has red, green and blue i) and
// Height rows of Width bytes, row r holding bytes r * Width .. r * Width + Width - 1 of the image.
struct TRGBEntry {
  uint8_t Red, Green, Blue;
  bool operator==(const TRGBEntry&) const = default;
};
class TGreyBitmap : public TObject {
 public:
  TGreyBitmap(int32_t width, int32_t height);
  ~TGreyBitmap() override;
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  int32_t BitsPerPixel() const { return 8; }
  const std::vector<TRGBEntry>& Palette() const { return FPalette; }
  uint8_t* ScanLine(int32_t row) { return FPixels.data() + size_t(row) * size_t(FWidth); }
  const uint8_t* ScanLine(int32_t row) const { return FPixels.data() + size_t(row) * size_t(FWidth); }

 private:
  int32_t FWidth;
  int32_t FHeight;
  std::vector<TRGBEntry> FPalette;
  std::vector<uint8_t> FPixels;
};
using TGreyBitmapPtr = Owned<TGreyBitmap>;

class TZKFinger;
class TZKThread;
using TZKFingerPtr = Owned<TZKFinger>;
// A reader class: makes a new reader.
using TZKFingerClass = TZKFingerPtr (*)();
template <class T>
TZKFingerPtr ZKFingerClass() {
  return New<T>();
}

using TOnLog = std::function<void(int32_t code, const String& text)>;
// The handler may take the image over by moving it out of `image`.
using TOnDataAvailable = std::function<void(TZKFinger* reader, TGreyBitmapPtr& image, const TBytes& templ)>;

// The abstract reader. Every slot does nothing (or answers false, 0, none) here.
class TZKFinger : public TObject {
 public:
  // The first call loads the reader library when it is not loaded yet (a missing library or entry
  // point raises), runs DoInit and marks the reader initialised whatever the outcome; later
  // calls answer true.
  bool Initialize();
  bool Initialized() const { return FInitialized; }
  void Connect(int32_t index) { DoConnect(index); }
  void Disconnect() { DoDisconnect(); }
  bool Connected() { return DoGetConnected(); }
  // Connects reader 0 or disconnects, when that changes anything.
  void SetConnected(bool value);
  bool AcquireImage(TBytes& image, TBytes& templ) { return DoAcquireImage(image, templ); }
  // The stored template first, the new one second.
  bool MatchTemplate(const TBytes& stored, const TBytes& fresh) { return DoMatchTemplate(stored, fresh); }
  TGreyBitmapPtr CreateImage(const TBytes& image) { return DoCreateImage(image); }
  void Beep() { DoBeep(); }
  // One beep, then `count` times (once for 0): a pause, then DoLight with the colour.
  void Light(TZKLight color, int32_t count);
  virtual int32_t DevicesCount() { return 0; }
  virtual int32_t EnumDevices() { return 0; }

  TZKOptions Options() const { return FOptions; }
  void SetOptions(const TZKOptions& value) { FOptions = value; }
  // When the finger being handed on was captured (local date-time, taken as the capture thread's
  // acquisition returned); set on the main thread before the data handler runs, 0 before any.
  TDateTime CapturedAt() const { return FCapturedAt; }
  TOnLog OnLog;

 protected:
  friend class TZKThread;
  virtual bool DoInit() { return false; }
  virtual void DoTerminate() {}
  virtual bool DoGetConnected() { return false; }
  virtual bool DoMatchTemplate(const TBytes& stored, const TBytes& fresh);
  virtual bool DoAcquireImage(TBytes& image, TBytes& templ);
  virtual void DoConnect(int32_t index);
  virtual void DoDisconnect() {}
  virtual TGreyBitmapPtr DoCreateImage(const TBytes& image);
  virtual void DoLight(TZKLight color);
  virtual void DoBeep() {}
  void Log(int32_t code, const String& text);
  // Log, and a reader failure the service must be able to see: also to the file log.
  void LogFailure(int32_t code, const String& text);

 private:
  bool FInitialized = false;
  TZKOptions FOptions;
  TDateTime FCapturedAt = 0;
};

// The reader on the reader library.
class TZKFP : public TZKFinger {
 public:
  int32_t DevicesCount() override;
  int32_t ImageWidth() const { return FImageWidth.load(); }
  int32_t ImageHeight() const { return FImageHeight.load(); }

 protected:
  bool DoInit() override;
  bool DoGetConnected() override { return FDevice != nullptr; }
  bool DoMatchTemplate(const TBytes& stored, const TBytes& fresh) override;
  bool DoAcquireImage(TBytes& image, TBytes& templ) override;
  void DoConnect(int32_t index) override;
  void DoDisconnect() override;
  TGreyBitmapPtr DoCreateImage(const TBytes& image) override;
  void DoLight(TZKLight color) override;
  void DoBeep() override;

 private:
  void GetImageSize();
  // One light or beeper switch, under the reader lock; nothing without an open device.
  void SetSignal(int32_t code, bool on);

  void* FDevice = nullptr;
  void* FDBCache = nullptr;
  std::atomic<int32_t> FImageWidth{0};  // read by the main thread when it builds a bitmap
  std::atomic<int32_t> FImageHeight{0};
  bool FSizeFailureLogged = false;  // a failing size read reaches the file log once
};

// The capture thread: polls its reader every Interval milliseconds while the reader is connected.
class TZKThread : public TThread {
 public:
  // Suspended; Interval from ZKTimings(); the options go to the reader, whose log is routed to
  // this thread's log delivery.
  TZKThread(TZKFingerPtr reader, const TZKOptions& options);
  // Closes down in an order that is safe against CaptureMatch on other threads: unhooks the
  // reader's log, terminates and joins the thread, frees the reader under the reader lock.
  void BeforeDestruction() noexcept override;

  TZKFinger* Reader() const { return FReader.get(); }
  uint32_t Interval() const { return FInterval.load(); }
  void SetInterval(uint32_t value) { FInterval.store(value); }
  // True once the thread body has closed the reader and is about to end.
  bool Ended() const { return FEnded.load(); }

 protected:
  void Execute() override;
  void TerminatedSet() override;

  virtual void DoDataAvailable(TZKFinger* reader, TGreyBitmapPtr& image, const TBytes& templ);
  virtual void DoLog(int32_t code, const String& text);
  virtual void DoChanged(TZKStatus status);

  // Synchronised with the main thread; skipped when terminated.
  void DeliverStatus(TZKStatus status);
  // Queued to the main thread; skipped when terminated.
  void DeliverLog(int32_t code, const String& text);
  // Queued to the main thread: builds the bitmap, sets the reader's CapturedAt and calls
  // DoDataAvailable.
  void DeliverData(TBytes image, TBytes templ, TDateTime capturedAt);

 private:
  void WaitInterval();

  TZKFingerPtr FReader;
  std::atomic<uint32_t> FInterval;
  std::atomic<bool> FEnded{false};
  std::mutex FWaitLock;
  std::condition_variable FWake;
};

// The process's capture thread.
class TInternalZKThread : public TZKThread {
 public:
  using TZKThread::TZKThread;

  void SetOnDataAvailable(TOnDataAvailable handler);

 protected:
  void Execute() override;
  void TerminatedSet() override;
  void DoDataAvailable(TZKFinger* reader, TGreyBitmapPtr& image, const TBytes& templ) override;

 private:
  std::mutex FHandlerLock;
  TOnDataAvailable FOnDataAvailable;
};

// The lock around every reader library call.
std::mutex& ZKReaderLock();

// Starts the capture thread with a new reader of `readerClass` and the handler, unless one runs
// (a thread that has ended by itself is replaced).
void StartCapture(TZKFingerClass readerClass, TOnDataAvailable handler, const TZKOptions& options);
// Terminates the capture thread, waits for it and frees it; nothing without one.
void StopCapture();
// A capture thread exists (it may have ended by itself and wait to be freed).
bool IsCapturing();
// Under the reader lock, the capture thread's reader matches the templates (stored first);
// false without a capture thread.
bool CaptureMatch(const TBytes& stored, const TBytes& fresh);

}  // namespace vantrel

#include "attendance/reader/ZKFinger.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "attendance/reader/zkfpLibrary.h"
#include "base/quLibraries.h"
#include "base/tavLogs.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/ProcessObject.h"

namespace vantrel {

namespace {

// Larger images than this are taken for a broken size read (16 MiB).
constexpr int64_t kMaxImageBytes = int64_t(16) << 20;

constexpr int32_t kParamWidth = 1;
constexpr int32_t kParamHeight = 2;
constexpr int32_t kParamWhiteLight = 101;
constexpr int32_t kParamGreenLight = 102;
constexpr int32_t kParamRedLight = 103;
constexpr int32_t kParamBeeper = 104;

std::mutex gTimingsLock;
TZKTimings gTimings;

// Every entry point is bound, or none is.
bool LibraryBound() { return ZKFPM_Init != nullptr; }

void FileLog(const String& text) {
  try {
    LogToFile(text);
  } catch (...) {
    // The file log must never take the reader down with it.
  }
}

}  // namespace

TZKTimings ZKTimings() {
  std::lock_guard<std::mutex> guard(gTimingsLock);
  return gTimings;
}

void SetZKTimings(const TZKTimings& timings) {
  std::lock_guard<std::mutex> guard(gTimingsLock);
  gTimings = timings;
}

std::mutex& ZKReaderLock() {
  static std::mutex* lock = new std::mutex;  // lives for the process: threads may use it during exit
  return *lock;
}

// ---- TGreyBitmap ----------------------------------------------------------------------------------

TGreyBitmap::TGreyBitmap(int32_t width, int32_t height)
    : FWidth(std::max(width, 0)),
      FHeight(std::max(height, 0)),
      FPalette(256),
      FPixels(size_t(FWidth) * size_t(FHeight), 0) {
  for (size_t i = 0; i < FPalette.size(); ++i) {
    const auto grey = static_cast<uint8_t>(i);
    FPalette[i] = TRGBEntry{grey, grey, grey};
  }
}

// ---- TZKFinger ------------------------------------------------------------------------------------

bool TZKFinger::Initialize() {
  if (FInitialized) return true;
  if (TzkfpLibrary* library = ZkfpLibrary(); library && !library->IsLoaded()) library->Load();
  const bool result = DoInit();
  FInitialized = true;
  return result;
}

void TZKFinger::SetConnected(bool value) {
  if (value == DoGetConnected()) return;
  if (value)
    Connect(0);
  else
    Disconnect();
}

void TZKFinger::Light(TZKLight color, int32_t count) {
  const uint32_t pause = ZKTimings().LightPauseMs;
  Beep();
  for (int32_t i = 0; i < std::max(count, 1); ++i) {
    Sleep(pause);
    DoLight(color);
  }
}

bool TZKFinger::DoMatchTemplate(const TBytes&, const TBytes&) { return false; }
bool TZKFinger::DoAcquireImage(TBytes&, TBytes&) { return false; }
void TZKFinger::DoConnect(int32_t) { Initialize(); }
TGreyBitmapPtr TZKFinger::DoCreateImage(const TBytes&) { return nullptr; }
void TZKFinger::DoLight(TZKLight) {}

void TZKFinger::Log(int32_t code, const String& text) {
  if (OnLog) OnLog(code, text);
}

void TZKFinger::LogFailure(int32_t code, const String& text) {
  FileLog(Format(msg::SZKFailureEntry, {text, code}));
  Log(code, text);
}

// ---- TZKFP ----------------------------------------------------------------------------------------
// The slots that reach the library expect the caller to hold the reader lock, except DoLight,
// DoBeep and DevicesCount, which take it for each call themselves.

int32_t TZKFP::DevicesCount() {
  std::lock_guard<std::mutex> guard(ZKReaderLock());
  return LibraryBound() ? ZKFPM_GetDeviceCount() : 0;
}

bool TZKFP::DoInit() {
  if (!LibraryBound()) return false;
  const int32_t code = ZKFPM_Init();
  if (code != 0) {
    LogFailure(code, Format(msg::SZKInitFail, {code}));
    return false;
  }
  return true;
}

void TZKFP::DoConnect(int32_t) {
  if (!LibraryBound()) return;
  FDevice = ZKFPM_OpenDevice(0);
  if (FDevice == nullptr) {
    LogFailure(ZKOpenFailCode, msg::SZKOpenDeviceFail);
    return;
  }
  FDBCache = ZKFPM_DBInit();
  if (FDBCache == nullptr) LogFailure(ZKOpenFailCode, msg::SZKOpenDBCacheFail);
}

void TZKFP::DoDisconnect() {
  if (FDevice != nullptr && LibraryBound()) ZKFPM_CloseDevice(FDevice);
  FDevice = nullptr;
  if (FDBCache != nullptr && LibraryBound()) ZKFPM_CloseDBCache(FDBCache);
  FDBCache = nullptr;
}

void TZKFP::GetImageSize() {
  bool failed = false;
  const auto read = [&](int32_t code, std::atomic<int32_t>& target, const char16_t* failure) {
    uint8_t value[4] = {0, 0, 0, 0};
    uint32_t size = sizeof(value);
    const int32_t result = ZKFPM_GetParameters(FDevice, code, value, &size);
    if (result == 0) {
      target.store(static_cast<int32_t>(uint32_t(value[0]) | uint32_t(value[1]) << 8 |
                                        uint32_t(value[2]) << 16 | uint32_t(value[3]) << 24));
      return;
    }
    failed = true;
    // Read before every poll: a lasting failure reaches the file log once, not once a second.
    if (FSizeFailureLogged) {
      Log(result, failure);
    } else {
      LogFailure(result, failure);
    }
  };
  read(kParamWidth, FImageWidth, msg::SZKImageWidthFail);
  read(kParamHeight, FImageHeight, msg::SZKImageHeightFail);
  FSizeFailureLogged = failed;
}

bool TZKFP::DoAcquireImage(TBytes& image, TBytes& templ) {
  if (FDevice == nullptr || !LibraryBound()) return false;
  GetImageSize();
  const int32_t width = FImageWidth.load();
  const int32_t height = FImageHeight.load();
  if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxImageBytes) return false;
  image.assign(size_t(width) * size_t(height), 0);
  templ.assign(ZKTemplateSize, 0);
  uint32_t templSize = ZKTemplateSize;
  const int32_t code = ZKFPM_AcquireFingerprint(FDevice, image.data(), static_cast<uint32_t>(image.size()),
                                                templ.data(), &templSize);
  if (code != 0) {
    Log(code, Format(msg::SZKAcquireFail, {code}));
    return false;
  }
  // A length beyond the buffer cannot be a template the library wrote: no capture.
  if (templSize > ZKTemplateSize) return false;
  templ.resize(templSize);
  return true;
}

bool TZKFP::DoMatchTemplate(const TBytes& stored, const TBytes& fresh) {
  int32_t score = 0;
  if (FDBCache != nullptr && LibraryBound() && !stored.empty() && !fresh.empty()) {
    try {
      // The library only reads the templates. The new one goes first.
      score =
          ZKFPM_MatchFinger(FDBCache, const_cast<uint8_t*>(fresh.data()), static_cast<uint32_t>(fresh.size()),
                            const_cast<uint8_t*>(stored.data()), static_cast<uint32_t>(stored.size()));
    } catch (...) {
      score = 0;
    }
  }
  if (score > ZKMatchThreshold) return true;
  // An ordinary outcome for every enrolled template but one: not a failure for the file log.
  Log(score, msg::SZKMatchFail);
  return false;
}

TGreyBitmapPtr TZKFP::DoCreateImage(const TBytes& image) {
  auto bitmap = New<TGreyBitmap>(FImageWidth.load(), FImageHeight.load());
  const size_t width = size_t(bitmap->Width());
  for (int32_t row = 0; row < bitmap->Height(); ++row) {
    const size_t start = size_t(row) * width;
    if (start >= image.size()) break;
    const size_t count = std::min(width, image.size() - start);
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(start), count, bitmap->ScanLine(row));
  }
  return bitmap;
}

void TZKFP::SetSignal(int32_t code, bool on) {
  std::lock_guard<std::mutex> guard(ZKReaderLock());
  if (FDevice == nullptr || !LibraryBound()) return;
  uint8_t value[4] = {static_cast<uint8_t>(on ? 1 : 0), 0, 0, 0};  // 32-bit little-endian
  ZKFPM_SetParameters(FDevice, code, value, sizeof(value));
}

void TZKFP::DoBeep() {
  SetSignal(kParamBeeper, true);
  Sleep(ZKTimings().BeepMs);
  SetSignal(kParamBeeper, false);
}

void TZKFP::DoLight(TZKLight color) {
  const int32_t code = color == zlWhite ? kParamWhiteLight
                       : color == zlRed ? kParamRedLight
                                        : kParamGreenLight;
  SetSignal(code, true);
  Sleep(ZKTimings().LightOnMs);
  SetSignal(code, false);
}

// ---- TZKThread ------------------------------------------------------------------------------------

TZKThread::TZKThread(TZKFingerPtr reader, const TZKOptions& options)
    : TThread(true), FReader(std::move(reader)), FInterval(ZKTimings().Interval) {
  FReader->SetOptions(options);
  FReader->OnLog = [this](int32_t code, const String& text) { DeliverLog(code, text); };
}

void TZKThread::BeforeDestruction() noexcept {
  {
    // Every reader log call happens under the reader lock: after this none reaches this thread.
    std::lock_guard<std::mutex> guard(ZKReaderLock());
    if (FReader) FReader->OnLog = nullptr;
  }
  TerminateAndWait();
  {
    std::lock_guard<std::mutex> guard(ZKReaderLock());  // a CaptureMatch may still use the reader
    FReader.reset();
  }
  TThread::BeforeDestruction();
}

void TZKThread::Execute() {
  DeliverLog(0, msg::SZKThreadInitializing);
  try {
    {
      std::lock_guard<std::mutex> guard(ZKReaderLock());
      if (FReader->Initialize()) FReader->Connect(0);
    }
    // Handed over only now that the reader lock is free: a handler may match templates.
    DeliverStatus(zksInitialized);
    DeliverLog(0, msg::SZKThreadInitialized);
    while (!Terminated()) {
      if (!FReader->Connected()) break;
      TBytes image;
      TBytes templ;
      bool captured;
      {
        std::lock_guard<std::mutex> guard(ZKReaderLock());
        captured = FReader->AcquireImage(image, templ);
      }
      if (captured) {
        // The touch's time: a backlog on the main thread must not move it.
        const TDateTime capturedAt = Now();
        DeliverStatus(zksFingerIn);
        DeliverData(std::move(image), std::move(templ), capturedAt);
      } else {
        DeliverStatus(zksEmpty);
      }
      WaitInterval();
    }
  } catch (const ELibraryLoadError& e) {
    // The reader library cannot be loaded: the line that says so, then the file tried and the
    // loader's reason.
    FileLog(Format(msg::SZKThreadErrorEntry, {e.Line()}));
    FileLog(Format(msg::SZKThreadErrorEntry, {e.ReasonLine()}));
    DeliverLog(0, e.Message());
  } catch (...) {
    // A missing entry point, or a raising status handler: the thread ends, and says why where a
    // service without a working reader can be found out.
    const String text = ExceptionText(std::current_exception());
    FileLog(Format(msg::SZKThreadErrorEntry, {text}));
    DeliverLog(0, text);
  }
  {
    // The device is closed here, by this thread, never while another thread is inside the library.
    std::lock_guard<std::mutex> guard(ZKReaderLock());
    FReader->Disconnect();
    FReader->DoTerminate();
  }
  DeliverLog(0, msg::SZKThreadStopped);
  FEnded.store(true);
}

void TZKThread::TerminatedSet() {
  { std::lock_guard<std::mutex> guard(FWaitLock); }
  FWake.notify_all();
}

void TZKThread::WaitInterval() {
  std::unique_lock<std::mutex> guard(FWaitLock);
  FWake.wait_for(guard, std::chrono::milliseconds(FInterval.load()), [this] { return Terminated(); });
}

void TZKThread::DoDataAvailable(TZKFinger*, TGreyBitmapPtr&, const TBytes&) {}
void TZKThread::DoLog(int32_t, const String&) {}
void TZKThread::DoChanged(TZKStatus) {}

void TZKThread::DeliverStatus(TZKStatus status) {
  if (Terminated()) return;
  Synchronize([this, status] { DoChanged(status); });
}

void TZKThread::DeliverLog(int32_t code, const String& text) {
  if (Terminated()) return;
  Queue([this, code, text] { DoLog(code, text); });
}

void TZKThread::DeliverData(TBytes image, TBytes templ, TDateTime capturedAt) {
  Queue([this, image = std::move(image), templ = std::move(templ), capturedAt] {
    try {
      FReader->FCapturedAt = capturedAt;
      TGreyBitmapPtr bitmap = FReader->CreateImage(image);
      DoDataAvailable(FReader.get(), bitmap, templ);
    } catch (...) {
      FileLog(Format(msg::SZKThreadErrorEntry, {ExceptionText(std::current_exception())}));
    }
  });
}

// ---- the process's capture thread -----------------------------------------------------------------

namespace {

using TCaptureHolder = Owned<TInternalZKThread>;

// The slot of the capture thread; freed at shutdown (stage rsServices) with the thread in it.
class TCaptureState : public TObject {
 public:
  std::mutex Lock;        // guards Thread; never held while waiting for a thread
  TCaptureHolder Thread;  // the capture thread, or none

  // Terminates the thread, waits for its end and frees it; nothing without one.
  void Stop() {
    TCaptureHolder thread;
    {
      std::lock_guard<std::mutex> guard(Lock);
      thread = std::move(Thread);
    }
    thread.reset();
  }

  void BeforeDestruction() noexcept override {
    Stop();
    // A CaptureMatch that found this state before the holder let it go holds the reader lock
    // until it is done with it.
    { std::lock_guard<std::mutex> reader(ZKReaderLock()); }
    TObject::BeforeDestruction();
  }
};

constinit TProcessObject<TCaptureState> gCapture(rsServices, [] { return New<TCaptureState>(); });

// On the main thread, after `thread` ended by itself: frees it unless it was replaced meanwhile.
void ReapCapture(TInternalZKThread* thread) {
  TCaptureState* capture = gCapture.Peek();
  if (capture == nullptr) return;
  TCaptureHolder ended;  // freed outside the lock
  std::lock_guard<std::mutex> guard(capture->Lock);
  if (capture->Thread.get() == thread) ended = std::move(capture->Thread);
}

}  // namespace

void TInternalZKThread::SetOnDataAvailable(TOnDataAvailable handler) {
  std::lock_guard<std::mutex> guard(FHandlerLock);
  FOnDataAvailable = std::move(handler);
}

void TInternalZKThread::Execute() {
  TZKThread::Execute();
  // Ended by itself (a terminated thread's calls are dropped): the main thread frees it.
  Queue([this] { ReapCapture(this); });
}

void TInternalZKThread::TerminatedSet() {
  TOnDataAvailable dropped;  // released outside the lock
  {
    std::lock_guard<std::mutex> guard(FHandlerLock);
    dropped = std::move(FOnDataAvailable);
    FOnDataAvailable = nullptr;
  }
  TZKThread::TerminatedSet();
}

void TInternalZKThread::DoDataAvailable(TZKFinger* reader, TGreyBitmapPtr& image, const TBytes& templ) {
  TOnDataAvailable handler;
  {
    std::lock_guard<std::mutex> guard(FHandlerLock);
    handler = FOnDataAvailable;
  }
  if (handler) handler(reader, image, templ);
}

void StartCapture(TZKFingerClass readerClass, TOnDataAvailable handler, const TZKOptions& options) {
  if (RuntimeFinalized()) return;
  TCaptureState* capture = gCapture.Get();
  if (capture == nullptr) return;
  TCaptureHolder ended;  // a thread that ended by itself, freed outside the lock
  std::lock_guard<std::mutex> guard(capture->Lock);
  if (capture->Thread && !capture->Thread->Ended()) return;
  ended = std::move(capture->Thread);
  auto thread = New<TInternalZKThread>(readerClass(), options);
  thread->SetOnDataAvailable(std::move(handler));
  thread->Start();
  capture->Thread = std::move(thread);
}

void StopCapture() {
  if (TCaptureState* capture = gCapture.Peek()) capture->Stop();
}

bool IsCapturing() {
  TCaptureState* capture = gCapture.Peek();
  if (capture == nullptr) return false;
  std::lock_guard<std::mutex> guard(capture->Lock);
  return capture->Thread != nullptr;
}

bool CaptureMatch(const TBytes& stored, const TBytes& fresh) {
  // The reader lock first: while it is held the capture thread's reader cannot be freed (nor the
  // capture state: see its BeforeDestruction).
  std::lock_guard<std::mutex> reader(ZKReaderLock());
  TCaptureState* capture = gCapture.Peek();
  if (capture == nullptr) return false;
  TZKFinger* finger = nullptr;
  {
    std::lock_guard<std::mutex> guard(capture->Lock);
    if (capture->Thread) finger = capture->Thread->Reader();
  }
  return finger != nullptr && finger->MatchTemplate(stored, fresh);
}

TGreyBitmap::~TGreyBitmap() = default;

}  // namespace vantrel

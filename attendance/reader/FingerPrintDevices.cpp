/*
 * Implements the attendance reader's fingerprint devices and the process-wide list of device
 * classes that creates them. Public calls on a device (Connect, Verify, RegisterData) run virtual
 * Do hooks and report through the OnImage, OnInfo and OnCheck events. The capture-library device
 * encodes each captured template as Base64, lets OnCheck accept or reject it, and lights the
 * reader by the answer. The list finds a class by name or title, and at most one device is held
 * and connected at a time.
 */
#include "attendance/reader/FingerPrintDevices.h"

#include <exception>
#include <utility>

#include "base/tavLogs.h"
#include "framework/zelClasses.h"
#include "framework/zelClasses_buffer.h"
#include "platform/Exceptions.h"
#include "platform/ProcessObject.h"

namespace vantrel {

namespace {

// ---- dependency points --------------------------------------------------------------------------
// The templates travel as Base64 (standard alphabet, "=" fill; decoding skips other characters).

String EncodeTemplate(const TBytes& bytes) {
  return EncodeBase64(bytes.data(), static_cast<int64_t>(bytes.size()));
}
TBytes DecodeTemplate(const String& text) { return DecodeBase64(text); }

// No translator in the service yet: a title is its name.
String TranslateTitle(const String& name) { return name; }

// Drops the first character of a class name, so "TZKDLLFingerPrintDevice" becomes
// "ZKDLLFingerPrintDevice"; an empty name stays empty.
String WithoutFirstLetter(const String& className) {
  return className.empty() ? className : className.substr(1);
}

}  // namespace

// ---- TCustomFingerPrintDevice ---------------------------------------------------------------------

void TCustomFingerPrintDevice::BeforeDestruction() noexcept {
  // Disconnect runs before the base teardown, so a capturing device is stopped before the object
  // is taken apart.
  Disconnect();
  TObject::BeforeDestruction();
}

bool TCustomFingerPrintDevice::Connect() {
  bool result = false;
  // The result starts false, so a hook that never sets it reports a failed connection; OnInfo
  // hears the outcome either way, with the device name.
  DoConnect(result);
  DoInfo(result ? msg::SFingerPrintConnected : msg::SFingerPrintFail, {Name()});
  return result;
}

bool TCustomFingerPrintDevice::Verify(const String& stored, const String& fresh) {
  // An empty template on either side never matches and never reaches DoVerify, which is why the
  // thread-local cache below is never asked for an empty text.
  if (stored.empty() || fresh.empty()) return false;
  bool result = false;
  DoVerify(stored, fresh, result);
  return result;
}

String TCustomFingerPrintDevice::RegisterData() {
  String data;
  DoRegisterData(data);
  return data;
}

String TCustomFingerPrintDevice::Name() const { return WithoutFirstLetter(ClassName()); }
String TCustomFingerPrintDevice::Title() const { return TranslateTitle(Name()); }

void TCustomFingerPrintDevice::DoImage(TGreyBitmap* image, int32_t quality) {
  if (OnImage) OnImage(this, image, quality);
}

void TCustomFingerPrintDevice::DoInfo(const String& text) {
  if (OnInfo) OnInfo(this, text);
}

void TCustomFingerPrintDevice::DoInfo(StringView format, std::initializer_list<FormatArg> args) {
  DoInfo(Format(format, args));
}

void TCustomFingerPrintDevice::DoCheck(const String& templ, int32_t quality, bool& accept) {
  if (OnCheck) OnCheck(this, templ, quality, accept);
}

// ---- TZKDLLFingerPrintDevice ----------------------------------------------------------------------

bool TZKDLLFingerPrintDevice::DoIsActive() { return IsCapturing(); }

void TZKDLLFingerPrintDevice::DoConnect(bool& result) {
  StartCapture(
      &ZKFingerClass<TZKFP>,
      [this](TZKFinger* reader, TGreyBitmapPtr& image, const TBytes& templ) {
        DataAvailable(reader, image, templ);
      },
      TZKOptions{});
  result = IsCapturing();
}

void TZKDLLFingerPrintDevice::DoDisconnect() { StopCapture(); }

void TZKDLLFingerPrintDevice::DoVerify(const String& stored, const String& fresh, bool& result) {
  // An identification verifies one new template against every enrolled one: the new one is
  // decoded once per thread and text, not once per enrolled template.
  struct TDecoded {
    String Text;
    TBytes Bytes;
  };
  // Each thread keeps its own pair, so identifications running on different threads never share or
  // overwrite one another's decoded template.
  thread_local TDecoded decoded;
  if (decoded.Text != fresh) {
    decoded.Text.clear();  // never a stale pair if decoding fails (an empty text is never asked)
    decoded.Bytes = DecodeTemplate(fresh);
    decoded.Text = fresh;
  }
  // Only the fresh template is cached; the stored one is decoded on every call.
  result = CaptureMatch(DecodeTemplate(stored), decoded.Bytes);
}

void TZKDLLFingerPrintDevice::DoRegisterData(String& data) { data = FData; }

void TZKDLLFingerPrintDevice::DataAvailable(TZKFinger* reader, TGreyBitmapPtr& image, const TBytes& templ) {
  // Starting from false means an OnCheck that leaves the flag alone, or any exception, rejects the
  // touch.
  bool accept = false;
  try {
    FCapturedAt = reader->CapturedAt();
    DoImage(image.get(), ZKFingerQuality);
    // FData keeps the last captured template, which RegisterData hands out afterwards.
    FData = EncodeTemplate(templ);
    DoCheck(FData, ZKFingerQuality, accept);
  } catch (...) {
    // A failed identification (a database error, say) is a rejected touch, never the end of the
    // program.
    accept = false;
    // Logging gets its own guard, so a failing log cannot let an exception out of the capture
    // callback.
    try {
      LogToFile(Format(msg::SFingerPrintCheckError, {Name(), ExceptionText(std::current_exception())}));
    } catch (...) {
    }
  }
  reader->Light(accept ? zlGreen : zlRed, 3);
}

// ---- TFingerPrintDevices --------------------------------------------------------------------------

String TFingerPrintDeviceClass::Name() const { return WithoutFirstLetter(ClassName); }
String TFingerPrintDeviceClass::Title() const { return TranslateTitle(Name()); }

void TFingerPrintDevices::BeforeDestruction() noexcept {
  FDevice.reset();
  TObject::BeforeDestruction();
}

void TFingerPrintDevices::Add(TFingerPrintDeviceClass deviceClass) {
  FItems.push_back(std::move(deviceClass));
}

const TFingerPrintDeviceClass& TFingerPrintDevices::Items(int32_t index) const {
  // Valid indexes run from 0 to Count()-1; with one registered class, index 1 raises EListError.
  if (index < 0 || index >= Count()) throw EListError(Format(msg::SListIndexError, {index}));
  return FItems[size_t(index)];
}

const TFingerPrintDeviceClass* TFingerPrintDevices::Find(const String& name) const {
  for (const TFingerPrintDeviceClass& item : FItems) {
    // Classes are tried in the order they were added, and the first one whose name or title equals
    // the text wins.
    if (item.Name() == name || item.Title() == name) return &item;
  }
  return nullptr;
}

TFingerPrintDevicePtr TFingerPrintDevices::CreateDevice(const String& name) const {
  const TFingerPrintDeviceClass* found = Find(name);
  return found ? found->Create() : nullptr;
}

String TFingerPrintDevices::DeviceName() const { return FDevice ? FDevice->Name() : String(); }

void TFingerPrintDevices::SetDeviceName(const String& name) {
  // Asking for the current name keeps the connected device; an unknown name ends with no device at
  // all.
  if (name == DeviceName()) return;
  // The old device is freed first, so its BeforeDestruction disconnects it before the next one is
  // created and connected.
  FDevice.reset();
  FDevice = CreateDevice(name);
  if (FDevice) FDevice->Connect();
}

bool TFingerPrintDevices::IsActive() const { return FDevice && FDevice->IsActive(); }

namespace {
// The list is built on first access and registers the one capture-library device class.
constinit TProcessObject<TFingerPrintDevices> gDevices(rsServices, [] {
  Owned<TFingerPrintDevices> devices = New<TFingerPrintDevices>();
  devices->Add(
      {u"TZKDLLFingerPrintDevice", [] { return TFingerPrintDevicePtr(New<TZKDLLFingerPrintDevice>()); }});
  return devices;
});
}  // namespace

TFingerPrintDevices* FingerPrintDevices() { return gDevices.Get(); }

}  // namespace vantrel

#include "attendance/reader/FingerPrintDevices.h"

#include <exception>
#include <mutex>
#include <utility>

#include "base/tavLogs.h"
#include "platform/Exceptions.h"
#include "platform/Runtime.h"

namespace vantrel {

namespace {

// ---- dependency point: Base64 and translation -----------------------------------------------------
// The templates travel as Base64 (standard alphabet, "=" fill, no line breaks; decoding skips
// characters outside the alphabet). The framework's codec is not in yet: until it is, this private
// copy follows the same rules, and only these two functions change when it arrives.

constexpr char16_t kBase64Alphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

String EncodeTemplate(const TBytes& bytes) {
  String text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t left = bytes.size() - i;
    const uint32_t group = uint32_t(bytes[i]) << 16 | (left > 1 ? uint32_t(bytes[i + 1]) << 8 : 0) |
                           (left > 2 ? uint32_t(bytes[i + 2]) : 0);
    text += kBase64Alphabet[(group >> 18) & 63];
    text += kBase64Alphabet[(group >> 12) & 63];
    text += left > 1 ? kBase64Alphabet[(group >> 6) & 63] : u'=';
    text += left > 2 ? kBase64Alphabet[group & 63] : u'=';
  }
  return text;
}

int Base64Value(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a' + 26;
  if (c >= u'0' && c <= u'9') return c - u'0' + 52;
  if (c == u'+') return 62;
  if (c == u'/') return 63;
  if (c == u'=') return 0;
  return -1;
}

// Groups of four characters of the alphabet or "=" (others skipped); each character directly
// followed by "=" drops one byte of its group.
TBytes DecodeTemplate(const String& text) {
  TBytes bytes;
  bytes.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    uint32_t values[4] = {0, 0, 0, 0};
    int collected = 0;
    int padding = 0;
    while (collected < 4 && pos < text.size()) {
      const int value = Base64Value(text[pos]);
      if (value >= 0) {
        values[collected++] = static_cast<uint32_t>(value);
        if (pos + 1 < text.size() && text[pos + 1] == u'=') ++padding;
      }
      ++pos;
    }
    if (collected == 0) break;
    const uint32_t group = values[0] << 18 | values[1] << 12 | values[2] << 6 | values[3];
    const uint8_t three[3] = {static_cast<uint8_t>(group >> 16), static_cast<uint8_t>(group >> 8),
                              static_cast<uint8_t>(group)};
    for (int i = 0; i < 3 - padding && i < 3; ++i) bytes.push_back(three[i]);
  }
  return bytes;
}

// No translator in the service yet: a title is its name.
String TranslateTitle(const String& name) { return name; }

// ---------------------------------------------------------------------------------------------------

String ExceptionText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return Utf8ToString(e.what());
  } catch (...) {
    return u"unknown error";
  }
}

String WithoutFirstLetter(const String& className) { return className.empty() ? className : className.substr(1); }

}  // namespace

// ---- TCustomFingerPrintDevice ---------------------------------------------------------------------

TCustomFingerPrintDevice::~TCustomFingerPrintDevice() { Disconnect(); }

bool TCustomFingerPrintDevice::Connect() {
  bool result = false;
  DoConnect(result);
  DoInfo(result ? msg::SFingerPrintConnected : msg::SFingerPrintFail, {Name()});
  return result;
}

bool TCustomFingerPrintDevice::Verify(const String& stored, const String& fresh) {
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

// Disconnecting here, not only in the base destructor, reaches this class's DoDisconnect.
TZKDLLFingerPrintDevice::~TZKDLLFingerPrintDevice() { Disconnect(); }

bool TZKDLLFingerPrintDevice::DoIsActive() { return IsCapturing(); }

void TZKDLLFingerPrintDevice::DoConnect(bool& result) {
  StartCapture(
      &ZKFingerClass<TZKFP>,
      [this](TZKFinger* reader, TGreyBitmapPtr& image, const TBytes& templ) { DataAvailable(reader, image, templ); },
      TZKOptions{});
  result = IsCapturing();
}

void TZKDLLFingerPrintDevice::DoDisconnect() { StopCapture(); }

void TZKDLLFingerPrintDevice::DoVerify(const String& stored, const String& fresh, bool& result) {
  result = CaptureMatch(DecodeTemplate(stored), DecodeTemplate(fresh));
}

void TZKDLLFingerPrintDevice::DoRegisterData(String& data) { data = FData; }

void TZKDLLFingerPrintDevice::DataAvailable(TZKFinger* reader, TGreyBitmapPtr& image, const TBytes& templ) {
  bool accept = false;
  try {
    DoImage(image.get(), ZKFingerQuality);
    FData = EncodeTemplate(templ);
    DoCheck(FData, ZKFingerQuality, accept);
  } catch (...) {
    // A failed identification (a database error, say) is a rejected touch, never the end of the
    // program.
    accept = false;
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

TFingerPrintDevices::~TFingerPrintDevices() { FDevice.reset(); }

void TFingerPrintDevices::Add(TFingerPrintDeviceClass deviceClass) { FItems.push_back(std::move(deviceClass)); }

const TFingerPrintDeviceClass& TFingerPrintDevices::Items(int32_t index) const {
  if (index < 0 || index >= Count()) throw EListError(Format(msg::SListIndexError, {index}));
  return FItems[size_t(index)];
}

const TFingerPrintDeviceClass* TFingerPrintDevices::Find(const String& name) const {
  for (const TFingerPrintDeviceClass& item : FItems) {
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
  if (name == DeviceName()) return;
  FDevice.reset();
  FDevice = CreateDevice(name);
  if (FDevice) FDevice->Connect();
}

bool TFingerPrintDevices::IsActive() const { return FDevice && FDevice->IsActive(); }

namespace {
using TDevicesHolder = decltype(New<TFingerPrintDevices>());
std::mutex gDevicesLock;
TDevicesHolder* gDevices = nullptr;  // the holder lives for the process; the list until shutdown
}  // namespace

TFingerPrintDevices* FingerPrintDevices() {
  std::lock_guard<std::mutex> guard(gDevicesLock);
  if (gDevices) return gDevices->get();
  if (RuntimeFinalized()) return nullptr;
  gDevices = new TDevicesHolder(New<TFingerPrintDevices>());
  (*gDevices)->Add({u"TZKDLLFingerPrintDevice", [] { return TFingerPrintDevicePtr(New<TZKDLLFingerPrintDevice>()); }});
  AddFinalizer(rsServices, [] {
    TDevicesHolder devices;  // freed outside the lock
    {
      std::lock_guard<std::mutex> g(gDevicesLock);
      devices = std::move(*gDevices);
    }
  });
  return gDevices->get();
}

}  // namespace vantrel

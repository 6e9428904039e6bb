// Fingerprint devices: the application-level face of a reader.
//
// TCustomFingerPrintDevice is connected and disconnected, raises OnImage, OnInfo and OnCheck for
// every captured finger (on the main thread) and verifies a stored template against a new one
// (from any thread). TZKDLLFingerPrintDevice implements it on the process's capture thread and
// the reader of ZKFinger.h. TFingerPrintDevices is the process-wide registry of device classes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "attendance/reader/ZKFinger.h"
#include "platform/Format.h"
#include "platform/Objects.h"
#include "platform/Strings.h"

namespace vantrel {

namespace msg {
inline constexpr const char16_t* SFingerPrintConnected = u"[%s] .... Connected";
inline constexpr const char16_t* SFingerPrintFail = u"[%s] .... Fail";
// File-log entry of an error while a captured finger was handled.
inline constexpr const char16_t* SFingerPrintCheckError = u"[%s] Exception: [%s]";
}  // namespace msg

using TFingerPrintImageEvent = std::function<void(TObject* sender, TGreyBitmap* image, int32_t quality)>;
using TFingerPrintInfoEvent = std::function<void(TObject* sender, const String& text)>;
using TFingerPrintCheckEvent =
    std::function<void(TObject* sender, const String& templ, int32_t quality, bool& accept)>;

class TCustomFingerPrintDevice : public TObject {
 public:
  // Disconnects first.
  void BeforeDestruction() noexcept override;

  // DoConnect, then OnInfo "[<Name>] .... Connected" or "[<Name>] .... Fail" by the result.
  bool Connect();
  void Disconnect() { DoDisconnect(); }
  bool IsActive() { return DoIsActive(); }
  // False when either text is empty (the reader is not asked); else DoVerify's answer.
  bool Verify(const String& stored, const String& fresh);
  String RegisterData();
  // When the finger being checked was captured (local date-time); 0 when the device does not say.
  TDateTime CapturedAt() const { return FCapturedAt; }

  // The class name without its first letter ("ZKDLLFingerPrintDevice"), and its title.
  String Name() const;
  String Title() const;

  TFingerPrintImageEvent OnImage;
  TFingerPrintInfoEvent OnInfo;
  TFingerPrintCheckEvent OnCheck;

 protected:
  virtual bool DoIsActive() { return false; }
  virtual void DoConnect(bool& /*result*/) {}
  virtual void DoDisconnect() {}
  virtual void DoVerify(const String& /*stored*/, const String& /*fresh*/, bool& /*result*/) {}
  virtual void DoRegisterData(String& /*data*/) {}

  void DoImage(TGreyBitmap* image, int32_t quality);
  void DoInfo(const String& text);
  void DoInfo(StringView format, std::initializer_list<FormatArg> args);
  // Without a handler the accept flag stays as it was.
  void DoCheck(const String& templ, int32_t quality, bool& accept);

  TDateTime FCapturedAt = 0;
};
using TFingerPrintDevicePtr = Owned<TCustomFingerPrintDevice>;

// The device on the reader library's capture thread.
class TZKDLLFingerPrintDevice : public TCustomFingerPrintDevice {
 protected:
  bool DoIsActive() override;
  // Starts the capture thread (when none runs): true as soon as the thread exists.
  void DoConnect(bool& result) override;
  // Stops the capture thread, whichever device started it.
  void DoDisconnect() override;
  void DoVerify(const String& stored, const String& fresh, bool& result) override;
  void DoRegisterData(String& data) override;

 private:
  // On the main thread, for every captured finger: OnImage, OnCheck with the Base64 template
  // and quality 80, then one beep and three green (accepted) or red blinks. An error raised
  // meanwhile is written to the file log and the touch is signalled red.
  void DataAvailable(TZKFinger* reader, TGreyBitmapPtr& image, const TBytes& templ);

  String FData;  // the Base64 text of the last captured template
};

// A registered device class.
struct TFingerPrintDeviceClass {
  String ClassName;                               // "TZKDLLFingerPrintDevice"
  std::function<TFingerPrintDevicePtr()> Create;  // a new, disconnected device
  String Name() const;                            // the class name without its first letter
  String Title() const;                           // Name, translated
};

// The process-wide list of device classes and the current device (owned; none at first).
class TFingerPrintDevices : public TObject {
 public:
  // Frees the current device first.
  void BeforeDestruction() noexcept override;

  void Add(TFingerPrintDeviceClass deviceClass);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const TFingerPrintDeviceClass& Items(int32_t index) const;
  // The first registered class whose Name or Title equals `name` exactly; nullptr otherwise.
  const TFingerPrintDeviceClass* Find(const String& name) const;
  // A new device of the class found by `name`, else none.
  TFingerPrintDevicePtr CreateDevice(const String& name) const;

  // The current device's Name; "" without one.
  String DeviceName() const;
  // A different name frees the current device, creates one by the new name and connects it.
  void SetDeviceName(const String& name);
  TCustomFingerPrintDevice* Device() const { return FDevice.get(); }
  // There is a current device and it is active.
  bool IsActive() const;

 private:
  std::vector<TFingerPrintDeviceClass> FItems;
  TFingerPrintDevicePtr FDevice;
};

// Created on first use with TZKDLLFingerPrintDevice registered, freed at shutdown; nullptr after.
TFingerPrintDevices* FingerPrintDevices();

}  // namespace vantrel

/*
 * Reads a systemd unit's load, active and sub states over the system bus through the sd-bus
 * library, and maps them to a service state. TryReadUnitState opens one TBusExchange, asks the
 * manager's LoadUnit for the unit's object path, then reads three string properties of that path.
 * Each call is queued asynchronously, and the bus is worked until OnReply marks it done or the
 * exchange's single deadline passes. GetUnitServiceState joins the read and the mapping, answering
 * usNone when the read fails.
 */
#include "tray/UnitStates.h"

#include <chrono>
#include <string>

#include "tray/sdBus.h"

namespace vantrel {

namespace {

using Clock = std::chrono::steady_clock;

// The manager is both the destination of every call and the owner of the unit objects whose
// properties are read.
constexpr const char* kManagerName = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnitInterface = "org.freedesktop.systemd1.Unit";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";

// One call under way: what its reply gave.
struct TPendingCall {
  TsdBusLibrary* Library = nullptr;
  const char* ReplyTypes = nullptr;  // "o" (an object path) or "v" holding "s"
  // OnReply sets Done on any reply, error or not; Failed then says whether Value holds a string.
  bool Done = false;
  bool Failed = false;
  std::string Value;
};

// Done is set first so that WorkUntil stops even on an error reply. An error reply leaves read at
// -1, which makes the call failed.
int OnReply(TsdBusMessage* message, void* userdata, TsdBusError* /*error*/) {
  TPendingCall& call = *static_cast<TPendingCall*>(userdata);
  call.Done = true;
  TsdBusLibrary& bus = *call.Library;
  const char* text = nullptr;
  int read = -1;
  if (bus.sd_bus_message_is_method_error(message, nullptr) <= 0)
    read = call.ReplyTypes[0] == 'o' ? bus.sd_bus_message_read(message, "o", &text)
                                     : bus.sd_bus_message_read(message, "v", "s", &text);
  call.Failed = read <= 0 || text == nullptr;
  if (!call.Failed) call.Value = text;
  return 0;
}

// One bus connection with a deadline for everything done on it.
class TBusExchange {
 public:
  // The deadline is fixed here, so all four calls share one budget: with 500 ms and LoadUnit
  // taking 200, the three property reads get the remaining 300.
  TBusExchange(TsdBusLibrary& library, int32_t timeoutMs)
      : FLibrary(library), FDeadline(Clock::now() + std::chrono::milliseconds(timeoutMs)) {}
  ~TBusExchange() {
    if (!FBus) return;
    FLibrary.sd_bus_close(FBus);
    FLibrary.sd_bus_unref(FBus);
  }
  TBusExchange(const TBusExchange&) = delete;
  TBusExchange& operator=(const TBusExchange&) = delete;

  // Open must succeed before any Call; while FBus stays null, the destructor closes nothing.
  bool Open() { return FLibrary.sd_bus_open_system(&FBus) >= 0 && FBus; }

  // The manager's LoadUnit: the unit's object path.
  bool LoadUnit(const std::string& unit, std::string& path) {
    return Call(kManagerPath, kManagerInterface, "LoadUnit", "o", "s", unit.c_str(), nullptr, path);
  }
  // A string property of the unit's object.
  bool UnitProperty(const std::string& path, const char* property, std::string& value) {
    return Call(path.c_str(), kPropertiesInterface, "Get", "v", "ss", kUnitInterface, property, value);
  }

 private:
  // Queues the call and works the bus until its reply came or the deadline passed. `second` is
  // nullptr for a call of one argument.
  bool Call(const char* path, const char* interface, const char* member, const char* replyTypes,
            const char* types, const char* first, const char* second, std::string& value) {
    TPendingCall call;
    call.Library = &FLibrary;
    call.ReplyTypes = replyTypes;
    TsdBusSlot* slot = nullptr;
    // The variadic call takes as many values as `types` names, hence one branch for "ss" with two
    // and one for "s" with one.
    const int queued = second
                           ? FLibrary.sd_bus_call_method_async(FBus, &slot, kManagerName, path, interface,
                                                               member, &OnReply, &call, types, first, second)
                           : FLibrary.sd_bus_call_method_async(FBus, &slot, kManagerName, path, interface,
                                                               member, &OnReply, &call, types, first);
    if (queued < 0) return false;
    const bool answered = WorkUntil(call.Done);
    FLibrary.sd_bus_slot_unref(slot);  // a call still pending is forgotten with its slot
    if (!answered || call.Failed) return false;
    value = call.Value;
    return true;
  }

  // A positive result of sd_bus_process means it handled something, so it is called again at once.
  // Zero means nothing is ready, so the loop waits for the time left. `done` is read anew each
  // pass because OnReply sets it inside sd_bus_process.
  bool WorkUntil(const bool& done) {
    while (!done) {
      const int worked = FLibrary.sd_bus_process(FBus, nullptr);
      if (worked < 0) return false;
      if (worked > 0) continue;
      // The time left is recomputed on every pass, so repeated waits together never run past the
      // deadline.
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(FDeadline - Clock::now());
      if (left.count() <= 0) return false;
      if (FLibrary.sd_bus_wait(FBus, uint64_t(left.count())) < 0) return false;
    }
    return true;
  }

  TsdBusLibrary& FLibrary;
  Clock::time_point FDeadline;
  TsdBus* FBus = nullptr;
};

}  // namespace

// Answers false when the library is missing or fails to load, the bus does not open, or any of the
// four calls fails or times out. `texts` is written only when all of them succeed.
bool TryReadUnitState(const String& unitName, TUnitStateTexts& texts, int32_t timeoutMs) {
  TsdBusLibrary* library = SdBusLibrary();
  if (!library || !library->EnsureLoaded()) return false;
  TBusExchange bus(*library, timeoutMs);
  std::string path, load, active, sub;
  if (!bus.Open() || !bus.LoadUnit(StringToUtf8(unitName), path) ||
      !bus.UnitProperty(path, "LoadState", load) || !bus.UnitProperty(path, "ActiveState", active) ||
      !bus.UnitProperty(path, "SubState", sub))
    return false;
  texts.LoadState = Utf8ToString(load);
  texts.ActiveState = Utf8ToString(active);
  texts.SubState = Utf8ToString(sub);
  return true;
}

TUnitServiceState UnitServiceState(const TUnitStateTexts& texts) {
  const String& active = texts.ActiveState;
  if (active == u"active" || active == u"reloading") return usRunning;
  if (active == u"activating") return usStarting;
  if (active == u"deactivating") return usStopping;
  // LoadState is checked after the running, starting and stopping states but before inactive and
  // failed. "not-found" with "inactive" therefore gives usNone, not usStopped, and other active
  // texts fall through to usNone.
  if (texts.LoadState == u"not-found") return usNone;
  if (active == u"inactive" || active == u"failed") return usStopped;
  return usNone;
}

// usNone stands both for a failed read and for a unit whose states map to no other value.
TUnitServiceState GetUnitServiceState(const String& unitName, int32_t timeoutMs) {
  TUnitStateTexts texts;
  return TryReadUnitState(unitName, texts, timeoutMs) ? UnitServiceState(texts) : usNone;
}

}  // namespace vantrel

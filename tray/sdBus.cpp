/*
 * Loads libsystemd on demand under a lock and binds its nine sd-bus entry points. One loader is
 * kept for the process and freed at the libraries' shutdown stage.
 */
#include "tray/sdBus.h"

#include "platform/ProcessObject.h"

namespace vantrel {

bool TsdBusLibrary::EnsureLoaded() {
  // The lock makes concurrent first callers load the library once; later callers see IsLoaded.
  std::lock_guard<std::mutex> guard(FLoadLock);
  if (IsLoaded()) return true;
  try {
    return Load(true) != lsFail;
  } catch (const Exception&) {
    return false;  // an entry point missing: an old library is no library
  }
}

void TsdBusLibrary::Link() {
  // With RaiseError set, a missing entry point raises, and EnsureLoaded turns that into false.
  RaiseError = true;
  GetAddress(sd_bus_open_system, u"sd_bus_open_system", true);
  GetAddress(sd_bus_close, u"sd_bus_close", true);
  GetAddress(sd_bus_unref, u"sd_bus_unref", true);
  GetAddress(sd_bus_call_method_async, u"sd_bus_call_method_async", true);
  GetAddress(sd_bus_process, u"sd_bus_process", true);
  GetAddress(sd_bus_wait, u"sd_bus_wait", true);
  GetAddress(sd_bus_message_is_method_error, u"sd_bus_message_is_method_error", true);
  GetAddress(sd_bus_message_read, u"sd_bus_message_read", true);
  GetAddress(sd_bus_slot_unref, u"sd_bus_slot_unref", true);
}

namespace {

constinit TProcessObject<TsdBusLibrary> gSdBusLibrary(rsLibraries, [] { return New<TsdBusLibrary>(); });

}  // namespace

TsdBusLibrary* SdBusLibrary() { return gSdBusLibrary.Get(); }

void FreeSdBusLibrary() { gSdBusLibrary.Free(); }

}  // namespace vantrel

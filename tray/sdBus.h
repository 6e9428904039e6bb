// The D-Bus client calls of libsystemd ("libsystemd" in the library table: libsystemd.so.0), bound
// at run time: the tray starts and runs without the library, and the calls it needs are these few.
// Every Debian system has the library (libsystemd0); no development package is needed.
//
// Prototypes, as the library documents them (sd_bus, sd_bus_message and sd_bus_slot are opaque;
// negative results are -errno):
//   sd_bus_open_system(&bus)                          a new connection to the system bus (the
//                                                     address in DBUS_SYSTEM_BUS_ADDRESS, else the
//                                                     system's socket); it connects and
//                                                     authenticates as sd_bus_process runs
//   sd_bus_close(bus), sd_bus_unref(bus)              never block
//   sd_bus_call_method_async(bus, &slot, destination, path, interface, member, callback,
//                            userdata, types, ...)    queues a call; the callback gets the reply or
//                                                     an error message
//   sd_bus_process(bus, nullptr)                      one step of work: > 0 did something, 0 idle
//   sd_bus_wait(bus, microseconds)                    waits for work, at most that long
//   sd_bus_message_is_method_error(message, nullptr)  > 0 for an error reply
//   sd_bus_message_read(message, types, ...)          reads the next values (strings are views
//                                                     into the message)
//   sd_bus_slot_unref(slot)                           drops a pending call's slot (cancels it)
#pragma once

#include <cstdint>
#include <mutex>

#include "base/quLibraries.h"

namespace vantrel {

struct TsdBus;
struct TsdBusMessage;
struct TsdBusSlot;
struct TsdBusError;

using TsdBusMessageHandler = int (*)(TsdBusMessage* message, void* userdata, TsdBusError* error);

class TsdBusLibrary : public TquLibrary {
 public:
  TsdBusLibrary() : TquLibrary(u"libsystemd") {}

  // Loads the library when it is not loaded yet; false when it cannot be (no exception).
  bool EnsureLoaded();

  int (*sd_bus_open_system)(TsdBus** bus) = nullptr;
  void (*sd_bus_close)(TsdBus* bus) = nullptr;
  TsdBus* (*sd_bus_unref)(TsdBus* bus) = nullptr;
  int (*sd_bus_call_method_async)(TsdBus* bus, TsdBusSlot** slot, const char* destination, const char* path,
                                  const char* interface, const char* member, TsdBusMessageHandler callback,
                                  void* userdata, const char* types, ...) = nullptr;
  int (*sd_bus_process)(TsdBus* bus, TsdBusMessage** message) = nullptr;
  int (*sd_bus_wait)(TsdBus* bus, uint64_t timeoutMicroseconds) = nullptr;
  int (*sd_bus_message_is_method_error)(TsdBusMessage* message, const char* name) = nullptr;
  int (*sd_bus_message_read)(TsdBusMessage* message, const char* types, ...) = nullptr;
  TsdBusSlot* (*sd_bus_slot_unref)(TsdBusSlot* slot) = nullptr;

 protected:
  void Link() override;

 private:
  std::mutex FLoadLock;
};

// The process-wide loader (made on first use, freed at the libraries' shutdown stage); nullptr
// after shutdown. Nothing is loaded until a caller asks EnsureLoaded.
TsdBusLibrary* SdBusLibrary();
// Frees the loader, so that the next SdBusLibrary() makes a new one (tests: another library file).
void FreeSdBusLibrary();

}  // namespace vantrel

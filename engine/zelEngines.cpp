#include "engine/zelEngines.h"

#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/Runtime.h"

namespace vantrel {

namespace {

struct TEngineGlobals {
  std::mutex Lock;
  bool Finalized = false;
  Owned<TzelCore> Core;
  Owned<TStringList> DateFormats;
  Owned<TStringList> CommandParams;
};

TEngineGlobals& Globals() {
  static TEngineGlobals* globals = new TEngineGlobals;  // lives for the process
  return *globals;
}

void EnsureFinalizer() {
  static std::once_flag registered;
  std::call_once(registered, [] { AddFinalizer(rsServices, FinalizeEngine); });
}

// The object of `slot`, made by `make` on first use; nil after shutdown.
template <class T, class Make>
T* Get(Owned<T> TEngineGlobals::*slot, Make make) {
  EnsureFinalizer();
  TEngineGlobals& g = Globals();
  std::lock_guard<std::mutex> lock(g.Lock);
  if (g.Finalized) return nullptr;
  Owned<T>& object = g.*slot;
  if (!object) object = make();
  return object.get();
}

}  // namespace

TzelCore* Core() {
  return Get(&TEngineGlobals::Core, [] { return New<TzelCore>(); });
}

TzelSession* CurrentSession() {
  TzelCore* core = Core();
  return core != nullptr ? core->Sessions()->First() : nullptr;
}

TStringList* DateFormats() {
  return Get(&TEngineGlobals::DateFormats, [] { return New<TStringList>(); });
}

TStringList* CommandParams() {
  return Get(&TEngineGlobals::CommandParams, [] {
    Owned<TStringList> list = New<TStringList>();
    list->SetCaseSensitive(false);
    const std::vector<String> items = ReadCommandLine();
    for (size_t i = 1; i < items.size(); ++i) list->Add(items[i]);
    return list;
  });
}

bool HasConnectionString() {
  TStringList* params = CommandParams();
  return params != nullptr && !params->Values(u"ConnectionString").empty();
}

std::vector<String> ReadCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<String> items;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    items.push_back(Utf8ToString(all.substr(start, end - start)));
    start = end + 1;
  }
  return items;
}

void FinalizeEngine() {
  TEngineGlobals& g = Globals();
  Owned<TzelCore> core;
  Owned<TStringList> dateFormats, commandParams;
  {
    std::lock_guard<std::mutex> lock(g.Lock);
    if (g.Finalized) return;
    g.Finalized = true;
    core = std::move(g.Core);
    dateFormats = std::move(g.DateFormats);
    commandParams = std::move(g.CommandParams);
  }
  // Outside the lock (a session's teardown may ask for the core and gets nil), in the engine's
  // order; teardown raises nothing (BeforeDestruction and destructors are noexcept).
  core.reset();
  dateFormats.reset();
  commandParams.reset();
}

}  // namespace vantrel

#include "base/quLogs.h"

#include <atomic>

#include "platform/Exceptions.h"
#include "platform/Runtime.h"

namespace vantrel {

int32_t TLogDispatcher::Install(TLogLevel level, Owned<TObject> object) {
  if (!object) throw Exception(msg::SLogNotInterfacedPersistent);
  if (!dynamic_cast<ILog*>(object.get())) throw Exception(msg::SLogNoILog);
  return Add(New<TLogDispatcherItem>(level, std::move(object)));
}

int32_t TLogDispatcher::Add(Owned<TLogDispatcherItem> item) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  FItems.push_back(std::move(item));
  return static_cast<int32_t>(FItems.size() - 1);
}

bool TLogDispatcher::Uninstall(const TObject* object) {
  Owned<TLogDispatcherItem> removed;  // freed outside the lock
  std::lock_guard<std::recursive_mutex> guard(FLock);
  for (auto it = FItems.begin(); it != FItems.end(); ++it) {
    if ((*it)->LogObject.get() == object) {
      removed = std::move(*it);
      FItems.erase(it);
      return true;
    }
  }
  return false;
}

int32_t TLogDispatcher::Count() const {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return static_cast<int32_t>(FItems.size());
}

void TLogDispatcher::SetItemEnabled(int32_t index, bool enabled) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (index < 0 || static_cast<size_t>(index) >= FItems.size()) {
    throw EArgumentOutOfRangeException(msg::SArgumentOutOfRange);
  }
  FItems[static_cast<size_t>(index)]->Enabled = enabled;
}

void TLogDispatcher::Write(TLogLevel level, const String& s) {
  if (!FEnabled) return;
  std::lock_guard<std::recursive_mutex> guard(FLock);
  for (const auto& item : FItems) {
    if (item->Enabled && item->LogLevel >= level) {
      if (ILog* log = item->Log()) log->Write(level, s);
    }
  }
}

void TLogDispatcher::WriteLn(TLogLevel level, const String& s) { Write(level, s + u"\r\n"); }

void TLogDispatcher::WriteLn(const String& format, std::initializer_list<FormatArg> args) {
  WriteLn(lglInfo, Format(format, args));
}

void TLogDispatcher::Write(const TRect& r) {
  Write(lglInfo, u"Rect(Left:" + IntToStr(r.Left) + u", Right:" + IntToStr(r.Right) + u", Top:" +
                     IntToStr(r.Top) + u", Bottom:" + IntToStr(r.Bottom) + u")");
}

void TLogDispatcher::Write(int64_t i) { Write(lglInfo, IntToStr(i)); }

void TLogDispatcher::Write(int64_t x, int64_t y) {
  Write(lglInfo, IntToStr(x) + u", " + IntToStr(y));
}

void TLogDispatcher::Write(const String& s, int64_t i) { Write(lglInfo, s + u": " + IntToStr(i)); }

namespace {
std::atomic<TLogDispatcher*> gDispatcher{nullptr};
std::mutex gDispatcherCreate;
}  // namespace

TLogDispatcher* LogDispatcher() {
  if (TLogDispatcher* d = gDispatcher.load(std::memory_order_acquire)) return d;
  if (RuntimeFinalized()) return nullptr;
  std::lock_guard<std::mutex> guard(gDispatcherCreate);
  if (TLogDispatcher* d = gDispatcher.load(std::memory_order_acquire)) return d;
  auto* created = New<TLogDispatcher>().release();  // freed by the finaliser below
  gDispatcher.store(created, std::memory_order_release);
  AddFinalizer(rsLogs, [] {
    std::lock_guard<std::mutex> g(gDispatcherCreate);
    FreeObject(gDispatcher.exchange(nullptr));
  });
  return gDispatcher.load(std::memory_order_acquire);  // nullptr when shutdown came first
}

}  // namespace vantrel

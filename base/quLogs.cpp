/*
 * Fans each log line out to installed log objects, each with its own level and enabled flag,
 * through the process-wide dispatcher that LogDispatcher() returns. A recursive mutex guards the
 * list, so a log's own Write may call back into the dispatcher or uninstall an item. Write works
 * on a snapshot of the list and counts its nesting in FWriteDepth. Items uninstalled meanwhile go
 * to FRetired, are skipped for the rest of the snapshot, and are freed by the outermost Write
 * after the lock is released.
 */
#include "base/quLogs.h"

#include <atomic>

#include "platform/Exceptions.h"
#include "platform/ProcessObject.h"

namespace vantrel {

// The object must exist and implement ILog; the returned index is its place in the list, which
// shifts when an earlier item is uninstalled.
int32_t TLogDispatcher::Install(TLogLevel level, Owned<TObject> object) {
  if (!object) throw Exception(msg::SLogNotInterfacedPersistent);
  if (!dynamic_cast<ILog*>(object.get())) throw Exception(msg::SLogNoILog);
  return Add(New<TLogDispatcherItem>(level, std::move(object)));
}

int32_t TLogDispatcher::Add(Owned<TLogDispatcherItem> item) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  FItems.push_back(std::move(item));
  // The index of the new item is the last slot, e.g. 0 for the first install.
  return static_cast<int32_t>(FItems.size() - 1);
}

bool TLogDispatcher::Uninstall(const TObject* object) {
  Owned<TLogDispatcherItem> removed;  // freed outside the lock
  std::lock_guard<std::recursive_mutex> guard(FLock);
  for (auto it = FItems.begin(); it != FItems.end(); ++it) {
    if ((*it)->LogObject.get() == object) {
      removed = std::move(*it);
      FItems.erase(it);
      // Inside a Write the item may be the one running, or one still to come in its snapshot.
      if (FWriteDepth > 0) FRetired.push_back(std::move(removed));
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
  // The atomic flag is read before locking, so a disabled dispatcher takes no lock.
  if (!FEnabled.load()) return;
  std::vector<Owned<TLogDispatcherItem>> retired;  // freed after the lock is released
  std::lock_guard<std::recursive_mutex> guard(FLock);
  // The items of this line: the list itself may change under a log's Write.
  std::vector<TLogDispatcherItem*> items;
  items.reserve(FItems.size());
  for (const auto& item : FItems) items.push_back(item.get());
  // The outermost Write takes over the items uninstalled meanwhile, also when a log raises.
  struct TWriteDepth {
    TLogDispatcher& Owner;
    std::vector<Owned<TLogDispatcherItem>>& Retired;
    ~TWriteDepth() {
      // The swap moves FRetired's items into the local retired, which was empty, and leaves
      // FRetired empty for the next Write.
      if (--Owner.FWriteDepth == 0) Retired.swap(Owner.FRetired);
    }
  } depth{*this, retired};
  ++FWriteDepth;
  for (TLogDispatcherItem* item : items) {
    // FRetired is non-empty only while some Write is nested, so the linear search runs only then.
    if (!FRetired.empty() && IsRetired(item)) continue;  // uninstalled meanwhile
    // An item receives a line only when its LogLevel is at or above the line's level in the enum's
    // order.
    if (item->Enabled && item->LogLevel >= level) {
      if (ILog* log = item->Log()) log->Write(level, s);
    }
  }
}

bool TLogDispatcher::IsRetired(const TLogDispatcherItem* item) const {
  for (const auto& retired : FRetired)
    if (retired.get() == item) return true;
  return false;
}

// Appends CR LF, then goes through the same filtering as Write.
void TLogDispatcher::WriteLn(TLogLevel level, const String& s) { Write(level, s + u"\r\n"); }

void TLogDispatcher::WriteLn(const String& format, std::initializer_list<FormatArg> args) {
  WriteLn(lglInfo, Format(format, args));
}

void TLogDispatcher::Write(const TRect& r) {
  Write(lglInfo, u"Rect(Left:" + IntToStr(r.Left) + u", Right:" + IntToStr(r.Right) + u", Top:" +
                     IntToStr(r.Top) + u", Bottom:" + IntToStr(r.Bottom) + u")");
}

void TLogDispatcher::Write(int64_t i) { Write(lglInfo, IntToStr(i)); }

void TLogDispatcher::Write(int64_t x, int64_t y) { Write(lglInfo, IntToStr(x) + u", " + IntToStr(y)); }

void TLogDispatcher::Write(const String& s, int64_t i) { Write(lglInfo, s + u": " + IntToStr(i)); }

namespace {
// constinit requires the holder to be constant-initialised, so it is ready before any dynamic
// initialiser runs; the dispatcher itself comes from the lambda.
constinit TProcessObject<TLogDispatcher> gDispatcher(rsLogs, [] { return New<TLogDispatcher>(); });
}  // namespace

TLogDispatcher* LogDispatcher() { return gDispatcher.Get(); }

TLogDispatcherItem::~TLogDispatcherItem() = default;

}  // namespace vantrel

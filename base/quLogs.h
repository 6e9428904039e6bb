// The process-wide log dispatcher: code anywhere writes a line with a level, and every installed
// log object whose level admits it receives the line on the writing thread.
//
// Write hands the line to the items installed when it began, in installation order, under the
// dispatcher's re-entrant lock. A log's Write may install or uninstall logs (itself included): an
// item installed then receives the next line, an item uninstalled then receives nothing more and
// is freed when the outermost Write has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Format.h"
#include "platform/Objects.h"
#include "platform/Strings.h"
#include "platform/Types.h"

namespace vantrel {

// In order of detail: a higher value is more detailed.
enum TLogLevel { lglText, lglError, lglWarning, lgHint, lglInfo, lglDebug };

// What an installed log object implements. Calls come from any thread.
class ILog {
 public:
  virtual ~ILog() = default;
  virtual void Write(TLogLevel level, const String& text) = 0;
};

namespace msg {
inline constexpr const char16_t* SLogNotInterfacedPersistent = u"Object is not InterfacedPersistent";
inline constexpr const char16_t* SLogNoILog = u"Object is no ILog";
}  // namespace msg

class TLogDispatcherItem : public TObject {
 public:
  TLogDispatcherItem(TLogLevel level, Owned<TObject> logObject)
      : LogLevel(level), LogObject(std::move(logObject)) {}
  ~TLogDispatcherItem() override;

  TLogLevel LogLevel;
  Owned<TObject> LogObject;  // implements ILog; freed with the item
  bool Enabled = true;

  ILog* Log() const { return dynamic_cast<ILog*>(LogObject.get()); }
};

class TLogDispatcher : public TObject {
 public:
  // Takes ownership of `object`. Raises when it is nothing or does not implement ILog (and then
  // frees it: nothing is lost to a leak). Answers the new item's index.
  int32_t Install(TLogLevel level, Owned<TObject> object);
  // Appends a ready item; answers its index.
  int32_t Add(Owned<TLogDispatcherItem> item);
  // Removes and frees the item of `object`; answers whether it was installed.
  bool Uninstall(const TObject* object);

  void Write(TLogLevel level, const String& s);
  void WriteLn(TLogLevel level, const String& s);
  void Write(const String& s) { Write(lglInfo, s); }
  void WriteLn(const String& s) { WriteLn(lglInfo, s); }
  void WriteLn(const String& format, std::initializer_list<FormatArg> args);
  void Write(const TRect& r);
  void Write(int64_t i);
  void Write(int64_t x, int64_t y);
  void Write(const String& s, int64_t i);

  bool Enabled() const { return FEnabled.load(); }
  void SetEnabled(bool value) { FEnabled.store(value); }
  int32_t Count() const;
  void SetItemEnabled(int32_t index, bool enabled);

 private:
  // Re-entrant: an installed object may itself write, install or uninstall through the dispatcher.
  mutable std::recursive_mutex FLock;
  std::vector<Owned<TLogDispatcherItem>> FItems;
  // Items uninstalled while a Write runs: freed when the outermost Write ends (a log may remove
  // itself or another log from inside its own Write).
  std::vector<Owned<TLogDispatcherItem>> FRetired;
  int32_t FWriteDepth = 0;  // nested Write calls on the thread that holds FLock
  std::atomic<bool> FEnabled{true};

  bool IsRetired(const TLogDispatcherItem* item) const;
};

// The process-wide dispatcher, created on first use; nullptr once the runtime has shut down.
TLogDispatcher* LogDispatcher();

}  // namespace vantrel

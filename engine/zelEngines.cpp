/*
 * Keeps the engine's process-wide objects in TProcessObject holders, each built by its own factory
 * lambda and handed out by a getter. Every holder is given EnlistEngine, which adds FinalizeEngine
 * to the runtime's rsServices stage once, and FinalizeEngine then frees the objects in its fixed
 * order. The menu holder is a bare pointer instead: the holder clears it through
 * MenuHolderDestroyed when it is freed, and gMenuHolderFinalized stops a new one from being made
 * after teardown. CommandParams is filled from ReadCommandLine, leaving out the program name.
 */
#include "engine/zelEngines.h"

#include <fstream>
#include <iterator>
#include <mutex>

#include "engine/zelEngines_core.h"
#include "engine/zelEngines_defaults.h"
#include "engine/zelEngines_msgs.h"
#include "engine/zelEngines_options.h"
#include "engine/zelEngines_recent.h"
#include "engine/zelMenuHolder.h"
#include "engine/zelPrivileges.h"
#include "engine/zelSMS.h"
#include "engine/zelSeeds.h"
#include "platform/ProcessObject.h"
#include "platform/Runtime.h"

namespace vantrel {

namespace {

// Freed together by FinalizeEngine, in its order, whatever their first use.
void EnlistEngine() {
  // call_once keeps FinalizeEngine from being added more than once, whichever holders or threads
  // call this first and however often.
  static std::once_flag registered;
  std::call_once(registered, [] { AddFinalizer(rsServices, FinalizeEngine); });
}

// constinit makes every holder statically initialized, so a getter called from another file's
// static initializer already finds a valid holder.
constinit TProcessObject<TzelCore> gCore(&EnlistEngine, [] { return New<TzelCore>(); });
constinit TProcessObject<TzelEventer> gEventer(&EnlistEngine, [] { return New<TzelEventer>(); });
constinit TProcessObject<TSeedListItems> gSeedListItems(&EnlistEngine, [] { return New<TSeedListItems>(); });
constinit TProcessObject<TPrivileges> gPrivileges(&EnlistEngine, [] { return New<TPrivileges>(); });
// The holder forgets itself when freed, so it is kept apart from the holders above. Main thread.
constinit TMenuHolder* gMenuHolder = nullptr;
// Set by FinalizeEngine before the holder is freed, so that a later MenuHolder call answers nil
// instead of making a holder that nothing would free.
constinit bool gMenuHolderFinalized = false;
constinit TProcessObject<TStringList> gDateFormats(&EnlistEngine, [] { return New<TStringList>(); });
// The list ignores case, so Values(u"ConnectionString") also finds "connectionstring=x". Starting
// at 1 skips the program: "app", "-v", "a=b" give the lines "-v" and "a=b".
constinit TProcessObject<TStringList> gCommandParams(&EnlistEngine, [] {
  Owned<TStringList> list = New<TStringList>();
  list->SetCaseSensitive(false);
  const std::vector<String> items = ReadCommandLine();
  for (size_t i = 1; i < items.size(); ++i) list->Add(items[i]);
  return list;
});

constinit TProcessObject<TzelSMSSenders> gSMSSenders(&EnlistEngine, [] { return New<TzelSMSSenders>(); });
constinit TProcessObject<TzelOptionManager> gOptionManager(&EnlistEngine,
                                                           [] { return New<TzelOptionManager>(); });
constinit TProcessObject<TzelCaches> gCaches(&EnlistEngine, [] { return New<TzelCaches>(); });
constinit TProcessObject<TzelValidator> gValidator(&EnlistEngine, [] { return New<TzelValidator>(); });
constinit TProcessObject<TzelRecentItems> gRecentItems(&EnlistEngine, [] { return New<TzelRecentItems>(); });
constinit TProcessObject<TzelDefaultSupports> gDefaultSupports(&EnlistEngine,
                                                               [] { return New<TzelDefaultSupports>(); });

}  // namespace

TzelCore* Core() { return gCore.Get(); }

TzelSession* CurrentSession() {
  TzelCore* core = Core();
  return core != nullptr ? core->Sessions()->First() : nullptr;
}

TzelEventer* Eventer() { return gEventer.Get(); }

TSeedListItems* SeedListItems() { return gSeedListItems.Get(); }

TPrivileges* Privileges() { return gPrivileges.Get(); }

TMenuHolder* MenuHolder() {
  // A new holder is made only when none exists, FinalizeEngine has not run and the runtime has not
  // finalized; otherwise nil or the existing holder is answered.
  if (gMenuHolder == nullptr && !gMenuHolderFinalized && !RuntimeFinalized()) {
    EnlistEngine();
    // Freed by FreeMenuHolder or FinalizeEngine (or by whoever frees it); it clears gMenuHolder.
    gMenuHolder = New<TMenuHolder>().release();
  }
  return gMenuHolder;
}

void FreeMenuHolder() {
  if (gMenuHolder != nullptr)
    Owned<TMenuHolder>(gMenuHolder).reset();  // its BeforeDestruction clears the variable
}

// Compares before clearing, so freeing a holder other than the current one leaves gMenuHolder
// pointing at the current one.
void MenuHolderDestroyed(TMenuHolder* holder) {
  if (gMenuHolder == holder) gMenuHolder = nullptr;
}

TStringList* DateFormats() { return gDateFormats.Get(); }

TStringList* CommandParams() { return gCommandParams.Get(); }

bool HasConnectionString() {
  TStringList* params = CommandParams();
  // Both a missing name and "ConnectionString=" give an empty value, so both answer false.
  return params != nullptr && !params->Values(u"ConnectionString").empty();
}

TzelSMSSenders* SMSSenders() { return gSMSSenders.Get(); }

void RegisterSMSSenders(std::initializer_list<const TClassInfo*> senderClasses) {
  for (const TClassInfo* senderClass : senderClasses) {
    // A null class gives an empty pointer, which the cast turns into nullptr and the check below
    // raises on; made frees a created non-sender as the raise unwinds. Senders added for earlier
    // classes stay registered.
    Owned<TObject> made = senderClass ? senderClass->Create() : nullptr;
    auto* sender = dynamic_cast<TzelCustomSMSSender*>(made.get());
    if (!sender) throw EInvalidOperation(u"Not an SMS sender class");
    (void)made.release();  // the registry below owns it
    SMSSenders()->Add(Owned<TzelCustomSMSSender>(sender));
  }
}

TzelCaches* Caches() { return gCaches.Get(); }

void SessionDestroyed(TzelSession* session) noexcept {
  // Returns while the core is destroying, so a session freed by the core's own teardown is not
  // looked up in or taken out of its list.
  TzelCore* core = gCore.Peek();
  if (core == nullptr || core->Destroying()) return;
  TzelSessions* sessions = core->Sessions();
  if (sessions == nullptr || sessions->IndexOf(session) < 0) return;
  Owned<TzelSession> out = sessions->Extract(session);
  // The session's destruction is under way; whoever began it frees it.
  (void)out.release();
}

TzelOptionManager* OptionManager() { return gOptionManager.Get(); }

TzelValidator* Validator() { return gValidator.Get(); }

TzelRecentItems* RecentItems() { return gRecentItems.Get(); }

TzelDefaultSupports* DefaultSupports() { return gDefaultSupports.Get(); }

void RegisterDefaultSupports(std::initializer_list<TzelDefaultSupportClass> supportClasses) {
  TzelDefaultSupports* supports = DefaultSupports();
  // After FinalizeEngine this answers nil and the classes are dropped.
  if (supports == nullptr) return;
  for (const TzelDefaultSupportClass& supportClass : supportClasses) supports->Add(supportClass);
}

std::vector<String> ReadCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  // The kernel separates the arguments with NUL bytes; if the file cannot be read, the string is
  // empty and so is the answer.
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<String> items;
  size_t start = 0;
  // "app\0-v\0" gives "app" and "-v"; the final NUL adds no empty item because start then equals
  // the size, but "a\0\0b\0" keeps the empty argument between them.
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    // The last item may lack a closing NUL; it then runs to the end of the data.
    if (end == std::string::npos) end = all.size();
    items.push_back(Utf8ToString(all.substr(start, end - start)));
    start = end + 1;
  }
  return items;
}

void FinalizeEngine() {
  // Each outside its holder's lock (a session's teardown may ask for the core and gets nil);
  // teardown raises nothing (BeforeDestruction and destructors are noexcept).
  gCore.Finalize();
  gEventer.Finalize();
  gSeedListItems.Finalize();
  gPrivileges.Finalize();
  // The flag is set before FreeMenuHolder so that nothing the holder's teardown calls can make a
  // new holder.
  gMenuHolderFinalized = true;
  FreeMenuHolder();
  gDateFormats.Finalize();
  gCommandParams.Finalize();
  gSMSSenders.Finalize();
  gValidator.Finalize();
  gRecentItems.Finalize();
  gDefaultSupports.Finalize();
  gOptionManager.Finalize();
  gCaches.Finalize();
}

}  // namespace vantrel

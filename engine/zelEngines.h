// zelEngines: the application engine's process-wide objects and the command line.
//
// Each getter creates its object on first use and answers the same object afterwards; the
// engine's shutdown (FinalizeEngine, run by the runtime at stage rsServices) frees them in a fixed
// order (Core, Eventer, SeedListItems, Privileges, MenuHolder, DateFormats, CommandParams,
// SMSSenders, Validator, RecentItems, DefaultSupports, OptionManager, Caches), after
// which the getters answer nil. Callers never
// create or free these objects themselves. The getters are thread-safe; the objects are used from
// the main thread.
#pragma once

#include <initializer_list>
#include <vector>

#include "platform/StringList.h"

namespace vantrel {

class TMenuHolder;
class TPrivileges;
class TSeedListItems;
class TzelCore;
class TzelEventer;
class TzelSession;
class TzelSMSSenders;
class TClassInfo;
class TzelValidator;
class TzelCaches;
class TzelOptionManager;
class TzelRecentItems;
class TzelDefaultSupports;
struct TzelDefaultSupportClass;

// The application core.
TzelCore* Core();
// The first session of Core()->Sessions(); nil while there is none.
TzelSession* CurrentSession();
// The eventer (engine/zelSeeds.h).
TzelEventer* Eventer();
// The seed registry (engine/zelSeeds.h).
TSeedListItems* SeedListItems();
// The application's privilege list (engine/zelPrivileges.h).
TPrivileges* Privileges();
// The context-menu holder (engine/zelMenuHolder.h), without owner. Main thread only. A holder that
// is freed (FreeMenuHolder, or by whoever freed it) is forgotten: the next call makes a new one.
TMenuHolder* MenuHolder();
void FreeMenuHolder();
// The list of date and time format patterns; empty until the engine's start-up fills it.
TStringList* DateFormats();
// The command-line parameters 1 to the last, one a line in order, in a list that looks names up
// without regard to case, so that a parameter written name=value is read by name.
TStringList* CommandParams();
// True when CommandParams holds a non-empty value for the name "ConnectionString".
bool HasConnectionString();

// The registry of SMS senders (zelSMS); empty until RegisterSMSSenders fills it.
TzelSMSSenders* SMSSenders();
// One sender of each class, in order, into SMSSenders (a class that cannot be created, or is no
// sender, raises EInvalidOperation).
void RegisterSMSSenders(std::initializer_list<const TClassInfo*> senderClasses);

// The cache list (engine/zelEngines_core.h), cleared by every session's reload.
TzelCaches* Caches();
// The option manager (engine/zelEngines_options.h).
TzelOptionManager* OptionManager();
// The validator (engine/zelEngines_msgs.h).
TzelValidator* Validator();
// The recent connections (engine/zelEngines_recent.h).
TzelRecentItems* RecentItems();
// The registry of default supports (engine/zelEngines_defaults.h); empty until classes register.
TzelDefaultSupports* DefaultSupports();
// Appends the classes to DefaultSupports, in order.
void RegisterDefaultSupports(std::initializer_list<TzelDefaultSupportClass> supportClasses);

// The items of the process's command line (/proc/self/cmdline), the program first.
std::vector<String> ReadCommandLine();

// Frees the engine's process-wide objects in their order; the second and later calls do nothing.
void FinalizeEngine();

}  // namespace vantrel
